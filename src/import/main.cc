/*
 * Turns a command line into one import run and an exit status. main sets up the streams and calls
 * run under their guard; run parses the options, answers help, version and wrong usage at once,
 * then opens the record directory, after it the input files, and hands them together to
 * import_logs. An input that can't be opened does not stop the run: it goes along as an error
 * number in its source.
 */
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "import/importer.h"
#include "import/options.h"
#include "import/texts.h"
#include "platform/clock.h"
#include "platform/command_line.h"
#include "platform/paths.h"
#include "platform/printer.h"
#include "platform/program_streams.h"

namespace {

// labdesk-import [--dry-run] [--sheet NAME] [--overnight] FILE... [--into DIR]
int run(labdesk::program_streams& io, int argc, char** argv) {
  using namespace labdesk;
  printer& out = io.out();
  printer& err = io.err();
  console_encoding enc = io.encoding();
  import_options o = parse_import_options(
      std::vector<std::string>(argv + 1, argv + argc), enc);
  switch (o.what) {
    case import_options::action::help:
      out.print_prose(import_texts::help);
      return io.finish(import_done, import_partial);
    case import_options::action::version:
      out.print(import_texts::version_line);
      return io.finish(import_done, import_partial);
    case import_options::action::wrong:
      say_usage(err, o.hint, import_texts::usage);
      return import_wrong;
    default:
      break;
  }
  // Comes before any input is opened; when it is no directory, open_record_dir has already printed
  // the reason, so only the status is left to return.
  opened_path dir = open_record_dir(o.into, err);
  if (dir.what != opened_path::kind::directory) return import_wrong;
  // Owns the open files: a source holds just the raw pointer from get(), so this vector has to
  // live until import_logs returns.
  std::vector<opened_path> files;
  std::vector<import_source> sources;
  files.reserve(o.files.size());
  for (const std::string& f : o.files) {
    files.push_back(open_path(f));
    import_source s;
    s.shown = shown_path(f, enc);
    if (files.back().what == opened_path::kind::file)
      s.in = files.back().file.get();
    else
      s.open_error =
          files.back().what == opened_path::kind::failed ? files.back().error
          : files.back().what == opened_path::kind::directory ? EISDIR
                                                              : EINVAL;
    sources.push_back(std::move(s));
  }
  import_request how;
  how.dry_run = o.dry_run;
  how.overnight = o.overnight;
  // Sheet names are matched as the workbook holds them, in UTF-8.
  if (o.sheet)
    how.sheet = enc == console_encoding::utf8
                    ? *o.sheet
                    : gbk_codec().to_utf8(*o.sheet).value_or(*o.sheet);
  return io.finish(import_logs(sources, *dir.dir, how, now_local, out, err),
                   import_partial);
}

}  // namespace

int main(int argc, char** argv) {
  labdesk::program_streams io(labdesk::import_texts::program);
  if (!io.ok()) return labdesk::import_wrong;
  return io.guard([&] { return run(io, argc, argv); }, labdesk::import_wrong);
}
