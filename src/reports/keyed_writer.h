/*
 * Turns a report layout into a list of keys, and a row into values in the same order, for writers
 * that pair the two by position. The constructor fixes the keys once; fields() then tests the same
 * layout switches for each row, so a column added to one must be added to the other at the same
 * place.
 */
#ifndef LABDESK_REPORTS_KEYED_WRITER_H_
#define LABDESK_REPORTS_KEYED_WRITER_H_

#include <string>
#include <vector>

#include "platform/encoding.h"
#include "platform/printer.h"
#include "reports/occupancy.h"
#include "reports/writers.h"

namespace labdesk {

// The keys, then each row as UTF-8 fields, for CSV and JSON.
class keyed_writer : public report_writer {
 public:
  keyed_writer(const report_layout& layout, printer& out)
      : layout_(layout), out_(out) {
    for (const report_layout::column& c : layout.labels)
      keys_.emplace_back(c.key);
    if (layout.records) keys_.emplace_back("records");
    keys_.emplace_back("minutes");
    if (layout.fee) keys_.emplace_back("fee");
    if (layout.occupancy) keys_.emplace_back("occupancy");
    if (layout.peak) keys_.emplace_back("peak");
    if (layout.peak_at) keys_.emplace_back("peak_at");
    if (layout.note) keys_.emplace_back("note");
  }

 protected:
  struct field {
    std::string value;  // UTF-8
    bool number;
    bool none = false;  // no value: empty in CSV, null in JSON
  };
  // The row's values, in the order of the keys.
  std::vector<field> fields(const report_row& row) {
    std::vector<field> f;
    // A row must carry as many labels as the layout names, or its later values shift against the
    // keys.
    for (const label& l : row.labels) {
      if (l.what == label::kind::weekday)
        f.push_back({std::to_string(l.value), true});
      else
        f.push_back({codec_.to_utf8(label_text(l)).value_or(""), false});
    }
    if (layout_.records) f.push_back({std::to_string(row.sum.records), true});
    f.push_back({std::to_string(row.sum.minutes), true});
    if (layout_.fee) f.push_back({yuan_text(row.sum.fee), false});
    if (layout_.occupancy) {
      // A row without open minutes counts as 0 open, for which occupancy_text gives none, so the
      // field is marked as having no value instead of showing 0.0.
      std::optional<std::string> o =
          occupancy_text(row.sum.minutes, row.sum.open.value_or(0));
      f.push_back({o.value_or(""), true, !o});
    }
    if (layout_.peak) f.push_back({std::to_string(row.peak.value_or(0)), true});
    if (layout_.peak_at)
      f.push_back({row.peak_at ? moment_text(*row.peak_at).substr(11) : "",
                   false, !row.peak_at});
    if (layout_.note)
      f.push_back({codec_.to_utf8(row.note).value_or(""), false});
    return f;
  }

  report_layout layout_;
  // Held by reference, unlike the copied layout: the printer must outlive the writer.
  printer& out_;
  std::vector<std::string> keys_;
  gbk_codec codec_;
};

}  // namespace labdesk

#endif  // LABDESK_REPORTS_KEYED_WRITER_H_
