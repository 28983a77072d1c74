#ifndef LABDESK_REPORTS_WRITERS_H_
#define LABDESK_REPORTS_WRITERS_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "billing/fee.h"
#include "platform/console.h"
#include "platform/encoding.h"
#include "reports/options.h"

namespace labdesk {

// One row of a report, whatever its format.
struct report_row {
  // GBK: the group, or a record's texts; none for the total row.
  std::vector<std::string> labels;
  std::optional<int64_t> records;  // grouped reports only
  int64_t minutes = 0;
  std::optional<amount> fee;  // with a price
};

// The columns of a report.
struct report_layout {
  struct column {
    std::string_view key;  // in CSV and JSON
    text head;             // in the table
  };
  std::vector<column> labels;
  bool records = false;
  bool fee = false;
  bool bar = false;  // the table's bar, scaled to the largest row
};

// The columns for a grouping, with a fee column when priced.
report_layout layout_for(grouping by, bool priced);

// Writes the rows of a report as they come, then the total.
class report_writer {
 public:
  virtual ~report_writer() = default;
  // Whether every row must be shown to measure() before the first write().
  virtual bool measures() const { return false; }
  virtual void measure(const report_row&) {}
  virtual void write(const report_row& row) = 0;
  // Ends the report; `total` is shown where the format has a total row.
  virtual void finish(const report_row& total) = 0;
};

// A table for people in the terminal's encoding, aligned by display width;
// RFC 4180 CSV in UTF-8; or a JSON array of objects in UTF-8.
std::unique_ptr<report_writer> make_writer(format as,
                                           const report_layout& layout,
                                           output_sink& out,
                                           console_encoding enc);

}  // namespace labdesk

#endif  // LABDESK_REPORTS_WRITERS_H_
