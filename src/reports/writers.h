#ifndef LABDESK_REPORTS_WRITERS_H_
#define LABDESK_REPORTS_WRITERS_H_

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "billing/bill.h"
#include "platform/clock.h"

#include "platform/encoding.h"
#include "platform/printer.h"
#include "reports/grouping.h"

namespace labdesk {

enum class format { table, csv, json, xlsx, png, svg };

// The columns of a report.
struct report_layout {
  struct column {
    std::string_view key;  // in CSV and JSON
    text head;             // in the table
  };
  std::vector<column> labels;
  bool records = false;
  bool fee = false;
  bool bar = false;   // the table's bar, scaled to the largest row
  bool note = false;  // a last column of the desk's marks
  bool grid = false;  // the hours of the week: the table draws them as a grid
  bool all_hours = false;  // the grid from 00, not from 06
  bool occupancy = false;  // the lab's seat-minutes used of those open
  bool peak = false;       // the most in at once
  bool peak_at = false;    // and the minute that many were first in
  // A first label column of the lab, the rows of each lab in turn.
  bool labs = false;
};

// Prepends the lab's column to the labels of `l`, for a report of several
// labs.
void add_lab_column(report_layout* l);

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

// How a report came out: whole, with some values cut to fit (each said),
// or not written at all (said once).
enum class finished { whole, cut, failed };

// Writes a whole report and its total.
class report_writer {
 public:
  virtual ~report_writer() = default;
  virtual void write(row_source& rows) = 0;
  // What a part of the report is of.
  enum class part_of { clas, lab };
  // One class's or one lab's part of the report, after the whole (a
  // workbook gives it a sheet of its own; the other formats have no parts).
  virtual void write_part(part_of kind, std::string_view name,
                          row_source& rows) {
    (void)kind;
    (void)name;
    (void)rows;
  }
  // Ends the report: how it was written.
  virtual finished finish() { return finished::whole; }
};

// What a workbook says of its report above the rows.
struct report_heading {
  grouping by = grouping::clas;
  std::string title;                        // GBK; empty: none given
  std::vector<std::string> sources;         // GBK, as messages name them
  std::optional<int64_t> from_day, to_day;  // the period, days since 1970
  std::optional<tariff> price;
  local_time made;
  size_t forgotten = 0;              // uses the desk closed as forgotten
  std::vector<std::string> signers;  // GBK: the lines to sign below
  // With the lab's seats, by the hours of the week: each hour's open
  // seat-minutes, used or not.
  std::optional<std::array<int64_t, week_hours>> week_open = {};
};

// Where a workbook goes, and what it says above its rows.
struct xlsx_target {
  std::string path;         // the file libxlsxwriter writes
  std::string scratch_dir;  // where its rows wait until it is closed
  report_heading heading;
};

// A table for people in the terminal's encoding, aligned by the columns each
// value takes there (which needs one pass over the rows to measure them);
// RFC 4180 CSV in UTF-8; or a JSON array of objects in UTF-8, all to `out`.
// An xlsx workbook goes to the file `xlsx.path` instead: a document to
// print and send, with a title block, the table's own column heads, a
// total row, numbers as numbers, times as date-times, fees in 元 with two
// decimals, and a sheet of its own for each part; a sheet full at its
// last row goes on in another. What it cuts or cannot write it says on
// `err`.
std::unique_ptr<report_writer> make_writer(format as,
                                           const report_layout& layout,
                                           printer& out, printer& err,
                                           const xlsx_target& xlsx = {});

}  // namespace labdesk

#endif  // LABDESK_REPORTS_WRITERS_H_
