/*
 * Runs the report command from its arguments to its exit status. Options are parsed first, and
 * help, version and usage errors return early; then the database is connected, the sources are
 * opened, the output is prepared and one report call fills it. Text and pictures go through a
 * printer, while a workbook is made under a path and, where that is a scratch file, copied out
 * afterwards. The status gathered on the way decides whether an output file is committed.
 */
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "central/texts.h"
#include "counting/texts.h"
#include "platform/clock.h"
#include "platform/command_line.h"
#include "platform/database.h"
#include "platform/errors.h"
#include "platform/output_file.h"
#include "platform/paths.h"
#include "platform/printer.h"
#include "platform/program_streams.h"
#include "reports/options.h"
#include "reports/report.h"
#include "reports/texts.h"

namespace {

// labdesk-report [OPTION]... [SOURCE]...: totals, bills and spreadsheet
// files from the records of each SOURCE, a directory or an archive, only
// reading them.
int run(labdesk::program_streams& io, int argc, char** argv) {
  using namespace labdesk;
  printer& out = io.out();
  printer& err = io.err();
  console_encoding enc = io.encoding();
  parsed_options p =
      parse_options(std::vector<std::string>(argv + 1, argv + argc), enc);
  switch (p.what) {
    case parsed_options::action::help:
      out.print_prose(report_texts::help);
      return io.finish(0, report_wrong);
    case parsed_options::action::version:
      out.print(report_texts::version_line);
      return io.finish(0, report_wrong);
    case parsed_options::action::wrong:
      say_usage(err, p.hint, report_texts::help);
      return report_wrong;
    case parsed_options::action::report:
      break;
  }
  report_options& opt = p.options;
  bool xlsx = opt.as == format::xlsx;
  // Checked before a source is opened or a file made; standard output sent to a file or pipe
  // passes.
  if (xlsx && opt.output.empty() && is_terminal(STDOUT_FILENO)) {
    say_usage(err, gbk(report_texts::xlsx_not_for_terminal),
              report_texts::help);
    return report_wrong;
  }
  bool picture = opt.as == format::png || opt.as == format::svg;
  if (picture && opt.output.empty() && is_terminal(STDOUT_FILENO)) {
    say_usage(err, gbk(report_texts::picture_to_terminal), report_texts::help);
    return report_wrong;
  }
  // Stays null unless a database was asked for; that decides below whether the current directory
  // is a default source and which report runs.
  std::unique_ptr<database> db;
  if (p.db) {
    std::string why;
    db = database::connect(*p.db, &why);
    if (!db) {
      say(err, "", central_texts::cannot_connect, {gbk_or_as_is(why)});
      return report_wrong;
    }
  }
  // The sources hold plain pointers taken from these entries, so this vector must stay alive until
  // the report has been made.
  std::vector<opened_path> opened;  // what the sources read from
  std::vector<report_source> sources;
  int status = report_complete;
  std::vector<typed_source> paths = p.sources;
  // p.sources itself stays empty here, which the prefix below relies on to leave out "./" before
  // names from the default directory.
  if (paths.empty() && !db) paths.push_back({".", p.lab});
  opened.reserve(paths.size());
  for (const auto& [path, lab] : paths) {
    std::string name = shown_path(path, enc);
    opened.push_back(open_path(path));
    opened_path& o = opened.back();
    switch (o.what) {
      case opened_path::kind::directory: {
        // A source shown as "data" gives the prefix "data/", and one shown as "data/" keeps its
        // single slash.
        std::string prefix = p.sources.empty()                    ? ""
                             : name.empty() || name.back() == '/' ? name
                                                                  : name + "/";
        sources.push_back({name, prefix, o.dir.get(), nullptr, 0, lab});
        break;
      }
      case opened_path::kind::file:
        sources.push_back(
            {name, name + ":", nullptr, o.file.get(), archive_time(path), lab});
        break;
      case opened_path::kind::other:
        // Only this source is skipped: the rest are still reported on, and the status remembers
        // that something was left out.
        say(err, name, report_texts::not_a_directory_or_file);
        status = report_partial;
        break;
      case opened_path::kind::failed:
        // Unlike a source of the wrong kind, one that cannot be opened ends the run, before the
        // output has been touched.
        say(err, name, counting_texts::cannot_list, {error_reason(o.error)});
        return report_wrong;
    }
    // Where labs are counted apart, a source before any --lab is of the
    // lab its path names.
    if (opt.labs_apart && o.what != opened_path::kind::other)
      sources.back().counted_lab =
          !lab.empty()
              ? lab
              : shown_path(lab_of_path(path, o.what == opened_path::kind::file),
                           enc);
  }

  // A file asked for takes the place of the previous one only once whole;
  // a workbook for standard output is made in a scratch file first.
  std::unique_ptr<replacing_file> file;
  std::unique_ptr<printer> file_out;
  std::string scratch;
  std::string output_name = shown_path(opt.output, enc);
  opt.xlsx_scratch_dir = scratch_directory();
  if (!opt.output.empty()) {
    file = std::make_unique<replacing_file>(opt.output);
    if (file->error() != 0) {
      say(err, output_name, report_texts::cannot_write_output,
          {file->error() == EINVAL ? gbk(report_texts::output_kind_refused)
                                   : error_reason(file->error())});
      return report_wrong;
    }
    // For a direct file the path stays empty, which sends the workbook through the scratch file
    // below; otherwise it is built in the file's own temporary and needs no copying.
    if (xlsx && !file->direct())
      opt.xlsx_path = file->temp_path();
    else if (!xlsx)
      file_out = std::make_unique<printer>(*file, enc);
  }
  // A workbook for standard output or a device is made in a scratch file
  // first, by its name, and copied there once whole.
  if (xlsx && opt.xlsx_path.empty()) {
    int error = 0;
    scratch = scratch_file(&error);
    if (scratch.empty()) {
      say(err, "", report_texts::cannot_write_xlsx, {error_reason(error)});
      return report_wrong;
    }
    opt.xlsx_path = scratch;
  }
  opt.clock = now_local;
  printer& to = file_out ? *file_out : out;
  // The larger status wins, which needs the values to rise from complete through partial to wrong;
  // a source skipped above then still shows after a report that went well.
  status = std::max(status, db ? run_db_report(opt, *db, p.labs, to, err)
                               : run_report(opt, sources, to, err));
  if (!scratch.empty()) {
    if (status != report_wrong) {
      int written = 0;
      // The callback returns nothing and so cannot stop the reading: after a failed write to the
      // file, later pieces are dropped and the first error is kept.
      int error = read_in_pieces(scratch, [&](std::string_view bytes) {
        if (!file)
          out.print_raw(bytes);
        else if (written == 0)
          written = file->write(bytes);
      });
      // An error in reading the scratch file comes before one in writing the copy.
      if (error == 0) error = written;
      if (error != 0) {
        say(err, "", report_texts::cannot_write_xlsx, {error_reason(error)});
        status = report_wrong;
      }
    }
    // Reached whether the report or the copy worked or not, so that no scratch file is left
    // behind.
    remove_file(scratch);
  }
  if (file) {
    int error = 0;
    // Flushed before the error is read, so that a failure in the last buffered bytes still
    // prevents the commit. A workbook has no printer here, and its failures arrive through the
    // status.
    if (file_out) {
      file_out->flush();
      error = file_out->error();
    }
    // A report that could not be made whole leaves the previous file.
    if (error == 0 && status != report_wrong) error = file->commit();
    if (error != 0) {
      say(err, output_name, report_texts::cannot_write_output,
          {error_reason(error)});
      status = report_wrong;
    }
  }
  return io.finish(status, report_wrong);
}

}  // namespace

int main(int argc, char** argv) {
  // Made before run and outliving it, since run works through references to its printers.
  labdesk::program_streams io(labdesk::report_texts::program);
  if (!io.ok()) return labdesk::report_wrong;
  return io.guard([&] { return run(io, argc, argv); }, labdesk::report_wrong);
}
