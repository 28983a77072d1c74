#ifndef LABDESK_REPORTS_REPORT_H_
#define LABDESK_REPORTS_REPORT_H_

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "billing/bill.h"
#include "counting/evidence.h"
#include "platform/clock.h"
#include "platform/database.h"
#include "platform/printer.h"
#include "platform/record_dir.h"
#include "records/record.h"
#include "reports/grouping.h"
#include "reports/occupancy.h"
#include "reports/writers.h"

namespace labdesk {

// What a report counts and how it shows it.
// The words a bill is signed after when none are asked for, GBK: 制表,
// 审核, 日期.
std::vector<std::string> default_signers();

struct report_options {
  grouping by = grouping::clas;
  format as = format::table;
  std::set<std::string> classes;            // GBK; empty: every class
  std::optional<int64_t> from_day, to_day;  // days since 1970, both included
  std::optional<tariff> price;
  bool bom = false;    // CSV for spreadsheets that assume a code page
  std::string output;  // the file to write, as typed; empty: standard output
  std::string title;   // GBK: the lab's name, above a workbook's rows
  // GBK: the words a workbook gives a line to sign after, below the total;
  // none for no line.
  std::vector<std::string> signers = default_signers();
  bool labs_given = false;   // a source is named by its lab's name
  bool split_class = false;  // a workbook's sheet for each class too
  bool split_lab = false;    // and for each lab
  // Each lab counted on its own: the same number in two labs is two
  // students. Else every source is of one lab.
  bool labs_apart = false;
  bool all_hours = false;  // the grid of the week's hours from 00
  // The lab's seats and opening hours: how full it was, for the groupings
  // of time.
  std::optional<occupancy_rule> occupancy;
  // Where a workbook is written, and where its rows wait meanwhile.
  std::string xlsx_path, xlsx_scratch_dir;
  // The time now: when the workbook was made, which open uses are
  // forgotten. The program's main gives it.
  local_clock clock;
};

// Where the records of a report come from.
using report_source = record_source;

// The exit statuses of labdesk-report.
inline constexpr int report_complete = 0;  // every listed entry was counted
inline constexpr int report_partial = 1;   // some were not, or a listing
                                           // was cut short
inline constexpr int report_wrong = 2;     // a wrong option, a source that
                                           // cannot be read, or output that
                                           // could not be written

// Reports on the record files of `sources` as `opt` asks, only reading,
// counting uses, not files. It keeps only what it counts of each record,
// never its bytes: the report goes to `out` (a workbook to
// `opt.xlsx_path`); every listed entry it does not count goes to `err`
// with its reason, and so does every counted record that labdesk's
// searches cannot find, and every value a workbook had to cut. Gives the
// exit status: report_wrong, unsaid, when `out` could not take it all.
int run_report(const report_options& opt,
               const std::vector<report_source>& sources, printer& out,
               printer& err);

// Reports as run_report() does on the uses that labdesk-sync published to
// `db`: of the labs `chosen` (GBK), or of every lab there when none are,
// read in one snapshot.
int run_db_report(const report_options& opt, database& db,
                  const std::vector<std::string>& chosen, printer& out,
                  printer& err);

}  // namespace labdesk

#endif  // LABDESK_REPORTS_REPORT_H_
