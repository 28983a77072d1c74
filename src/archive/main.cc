#include <string>
#include <vector>

#include "archive/archiver.h"
#include "archive/options.h"
#include "archive/texts.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/posix_dir.h"
#include "platform/printer.h"
#include "platform/program_streams.h"

// labdesk-archive [--clear] [--to ADIR] [DIR]
// labdesk-archive --restore ARCHIVE [DIR]
int main(int argc, char** argv) {
  using namespace labdesk;
  program_streams io(archive_texts::program);
  if (!io.ok()) return archive_wrong;
  printer& out = io.out();
  printer& err = io.err();
  console_encoding enc = io.encoding();
  archive_options o =
      parse_archive_options(std::vector<std::string>(argv + 1, argv + argc));
  switch (o.what) {
    case archive_options::action::help:
      out.print(archive_texts::help);
      return io.finish(archive_done, archive_partial);
    case archive_options::action::version:
      out.print(archive_texts::version);
      return io.finish(archive_done, archive_partial);
    case archive_options::action::wrong:
      say(err, archive_texts::program, "", archive_texts::usage);
      return archive_wrong;
    default:
      break;
  }
  std::string dir_path = o.dir.value_or(".");
  posix_dir dir(dir_path);
  if (o.what == archive_options::action::restore)
    return io.finish(
        restore_archive(o.restore, shown_path(o.restore, enc), dir, out, err),
        archive_partial);

  archive_request r;
  r.dir_shown = shown_path(dir_path, enc);
  r.adir = o.to ? *o.to : o.dir ? dir_path + "/archive" : "archive";
  r.adir_shown = shown_path(r.adir, enc);
  r.stamp = stamp_of(now_local());
  r.clear = o.clear;
  if (int failed = directory_error(dir_path)) {
    say(err, archive_texts::program, r.dir_shown, archive_texts::cannot_list,
        {error_reason(failed)});
    return archive_wrong;
  }
  if (int failed = make_directory(r.adir)) {
    say(err, archive_texts::program, r.adir_shown,
        archive_texts::cannot_make_dir, {error_reason(failed)});
    return archive_wrong;
  }
  posix_dir adir(r.adir);
  return io.finish(make_archive(dir, adir, r, out, err), archive_partial);
}
