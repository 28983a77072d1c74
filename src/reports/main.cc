#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/posix_dir.h"
#include "platform/printer.h"
#include "platform/streams.h"
#include "platform/xlsx.h"
#include "reports/archived_dir.h"
#include "reports/options.h"
#include "reports/report.h"
#include "reports/texts.h"

namespace {

using namespace labdesk;

// Standard output must have taken everything, closed included, as GNU
// tools check: a cut-off report must not pass for a whole one. A failed
// write has been said already when `status` says so.
int finish(printer& out, printer& err, int status) {
  bool said = out.error() != 0 && status == report_wrong;
  int failed = finish_standard_output(out);
  if (failed == 0 || said) return status;
  err.print(report_texts::program);
  err.print(report_texts::cannot_write_output);
  err.print(error_reason(failed));
  err.print("\n");
  return report_wrong;
}

}  // namespace

// labdesk-report [OPTION]... [SOURCE]...: totals, bills and spreadsheet
// files from the records of each SOURCE, a directory or an archive, only
// reading them.
int main(int argc, char** argv) {
  fd_output out_sink(STDOUT_FILENO);
  fd_output err_sink(STDERR_FILENO);
  console_encoding enc = encoding_from_locale();
  printer out(out_sink, enc);
  printer err(err_sink, enc);
  if (!out.ok() || !err.ok()) {
    err_sink.write("labdesk-report: cannot open the GBK converter\n");
    return report_wrong;
  }
  parsed_options p =
      parse_options(std::vector<std::string>(argv + 1, argv + argc), enc);
  switch (p.what) {
    case parsed_options::action::help:
      out.print(report_texts::help);
      return finish(out, err, 0);
    case parsed_options::action::version:
      out.print(report_texts::version);
      return finish(out, err, 0);
    case parsed_options::action::wrong:
      err.print(report_texts::program);
      err.print(p.hint);
      err.print(report_texts::see_help);
      err.print("\n");
      return report_wrong;
    case parsed_options::action::report:
      break;
  }
  if (p.options.as == format::xlsx && p.options.output.empty() &&
      is_terminal(STDOUT_FILENO)) {
    err.print(report_texts::program);
    err.print(report_texts::xlsx_not_for_terminal);
    err.print(report_texts::see_help);
    err.print("\n");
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
      err.print(report_texts::program);
      err.print(name + ": ");
      err.print(report_texts::cannot_read_archive);
      err.print(archived->error());
      err.print("\n");
      return report_wrong;
    }
    dirs.push_back(std::move(archived));
    sources.push_back(std::move(s));
  }
  int status = run_report(p.options, sources, out, err);
  return finish(out, err, status);
}
