#ifndef LABDESK_REPORTS_WRITERS_H_
#define LABDESK_REPORTS_WRITERS_H_

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/encoding.h"
#include "platform/printer.h"
#include "reports/grouping.h"

namespace labdesk {

enum class format { table, csv, json, xlsx };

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

// The rows of a report, which a writer may go through more than once.
class row_source {
 public:
  virtual ~row_source() = default;
  // Hands every row to `each`, in order, and gives back what they add up to.
  virtual totals each_row(
      const std::function<void(const report_row&)>& each) = 0;
};

// The rows of a report held in memory, with their total: the hours of the
// day share a record between them, so the rows need not add up to it.
class row_list : public row_source {
 public:
  row_list(std::vector<report_row> rows, totals total)
      : rows_(std::move(rows)), total_(total) {}
  totals each_row(const std::function<void(const report_row&)>& each) override;

 private:
  std::vector<report_row> rows_;
  totals total_;
};

// Writes a whole report and its total.
class report_writer {
 public:
  virtual ~report_writer() = default;
  virtual void write(row_source& rows) = 0;
  // What kept the report from being written whole, when the writer writes
  // a file of its own; empty otherwise.
  virtual std::string failure() const { return ""; }
};

// A table for people in the terminal's encoding, aligned by the columns each
// value takes there (which needs one pass over the rows to measure them);
// RFC 4180 CSV in UTF-8; or a JSON array of objects in UTF-8.
// An xlsx workbook goes to the file `xlsx_path` instead of `out`: one
// sheet, the CSV's columns, a frozen header, numbers as numbers, times as
// date-times, fees with two decimals, and everything else as text.
std::unique_ptr<report_writer> make_writer(format as,
                                           const report_layout& layout,
                                           printer& out,
                                           const std::string& xlsx_path = "");

}  // namespace labdesk

#endif  // LABDESK_REPORTS_WRITERS_H_
