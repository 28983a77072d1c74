#ifndef LABDESK_REPORTS_OPTIONS_H_
#define LABDESK_REPORTS_OPTIONS_H_

#include <optional>
#include <string>
#include <vector>

#include "platform/printer.h"
#include "reports/report.h"

namespace labdesk {

// A source as typed, in the terminal's encoding, and the lab it is of: the
// last --lab before it, in GBK, or empty.
struct typed_source {
  std::string path;
  std::string lab;
  bool operator==(const typed_source&) const = default;
};

// What labdesk-report's command line asks for.
struct parsed_options {
  enum class action { report, help, version, wrong } what = action::report;
  report_options options;
  // The record directories and archives, in order; none means the working
  // directory.
  std::vector<typed_source> sources;
  std::string lab;  // the last --lab: the working directory's, without one
  std::vector<std::string> labs;  // every --lab, GBK, in order
  // The central database to report from instead of files: a libpq
  // connection string, as typed.
  std::optional<std::string> db;
  std::string hint;  // for `wrong`: what is wrong, GBK, without a line end
};

// Reads `args` (without the program's name) as GNU tools do, with
// getopt_long; texts typed in the terminal's encoding `enc` become GBK.
// Every value it refuses is a usage error whose hint says what it takes.
parsed_options parse_options(const std::vector<std::string>& args,
                             console_encoding enc);

}  // namespace labdesk

#endif  // LABDESK_REPORTS_OPTIONS_H_
