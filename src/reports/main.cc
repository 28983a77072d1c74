#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/posix_dir.h"
#include "platform/printer.h"
#include "platform/program_streams.h"
#include "platform/xlsx.h"
#include "reports/archived_dir.h"
#include "reports/options.h"
#include "reports/report.h"
#include "reports/texts.h"

// labdesk-report [OPTION]... [SOURCE]...: totals, bills and spreadsheet
// files from the records of each SOURCE, a directory or an archive, only
// reading them.
int main(int argc, char** argv) {
  using namespace labdesk;
  program_streams io(report_texts::program);
  if (!io.ok()) return report_wrong;
  printer& out = io.out();
  printer& err = io.err();
  console_encoding enc = io.encoding();
  parsed_options p =
      parse_options(std::vector<std::string>(argv + 1, argv + argc), enc);
  switch (p.what) {
    case parsed_options::action::help:
      out.print(report_texts::help);
      return io.finish(0, report_wrong);
    case parsed_options::action::version:
      out.print(report_texts::version);
      return io.finish(0, report_wrong);
    case parsed_options::action::wrong:
      say(err, report_texts::program, "", report_texts::usage_hint, {p.hint});
      return report_wrong;
    case parsed_options::action::report:
      break;
  }
  if (p.options.as == format::xlsx && p.options.output.empty() &&
      is_terminal(STDOUT_FILENO)) {
    say(err, report_texts::program, "", report_texts::usage_hint,
        {gbk(report_texts::xlsx_not_for_terminal)});
    return report_wrong;
  }
  std::vector<std::unique_ptr<record_dir>> dirs;
  std::vector<report_source> sources;
  if (p.sources.empty()) {
    dirs.push_back(std::make_unique<posix_dir>("."));
    sources.push_back({".", "", dirs.back().get(), false, {}});
  }
  for (const std::string& path : p.sources) {
    std::string name = shown_path(path, enc);
    // A directory, or one that is not there, which then says so.
    if (int why = directory_error(path); why == 0 || why == ENOENT) {
      dirs.push_back(std::make_unique<posix_dir>(path));
      std::string prefix =
          name.empty() || name.back() == '/' ? name : name + "/";
      sources.push_back({name, prefix, dirs.back().get(), false, {}});
      continue;
    }
    // Anything else is taken for an archive, read whole now.
    auto archived = std::make_unique<archived_dir>(path, max_record_bytes);
    report_source s{name, name + ":", archived.get(), true, archived->error()};
    if (!archived->opened()) {
      say(err, report_texts::program, name, report_texts::cannot_read_archive,
          {archived->error()});
      return report_wrong;
    }
    dirs.push_back(std::move(archived));
    sources.push_back(std::move(s));
  }
  int status = run_report(p.options, sources, out, err);
  return io.finish(status, report_wrong);
}
