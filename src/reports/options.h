#ifndef LABDESK_REPORTS_OPTIONS_H_
#define LABDESK_REPORTS_OPTIONS_H_

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/console.h"
#include "reports/bill.h"

namespace labdesk {

enum class grouping { clas, day, month, hour, none };
enum class format { table, csv, json };

// What labdesk-report is asked for.
struct report_options {
  grouping by = grouping::clas;
  format as = format::table;
  std::set<std::string> classes;            // GBK; empty: every class
  std::optional<int64_t> from_day, to_day;  // days since 1970, both included
  std::optional<tariff> price;
  std::string dir = ".";
};

// The outcome of reading the command line.
struct parsed_options {
  enum class action { report, help, version, wrong } what = action::report;
  report_options options;
  std::string hint;  // for `wrong`: what is wrong, GBK, without a line end
};

// Reads `args` (without the program's name) as GNU tools do, with
// getopt_long; texts typed in the terminal's encoding `enc` become GBK.
parsed_options parse_options(const std::vector<std::string>& args,
                             console_encoding enc);

}  // namespace labdesk

#endif  // LABDESK_REPORTS_OPTIONS_H_
