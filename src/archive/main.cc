/*
 * Runs one command line from parsing to exit status. Help, version and usage errors are answered
 * before a directory is opened; after that the record directory is opened and either restored into
 * or archived from. restore_archive() and make_archive() do that work, while run() prepares their
 * directories, picks the summary line for archiving and reports the uses left in open/. Paths are
 * held twice: as typed for opening, and through shown_path() for messages.
 */
#include <memory>
#include <string>
#include <vector>

#include "archive/archiver.h"
#include "archive/options.h"
#include "archive/texts.h"
#include "platform/clock.h"
#include "platform/command_line.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/printer.h"
#include "platform/program_streams.h"
#include "records/open.h"

namespace {

// labdesk-archive [--clear] [--to ADIR] [DIR]
// labdesk-archive --restore ARCHIVE [DIR]
int run(labdesk::program_streams& io, int argc, char** argv) {
  using namespace labdesk;
  printer& out = io.out();
  printer& err = io.err();
  console_encoding enc = io.encoding();
  archive_options o = parse_archive_options(
      std::vector<std::string>(argv + 1, argv + argc), enc);
  switch (o.what) {
    case archive_options::action::help:
      out.print_prose(archive_texts::help);
      return io.finish(archive_done, archive_partial);
    case archive_options::action::version:
      out.print(archive_texts::version_line);
      return io.finish(archive_done, archive_partial);
    case archive_options::action::wrong:
      say_usage(err, o.hint, archive_texts::usage);
      return archive_wrong;
    // Only archive and restore go on from here; both need the record directory.
    default:
      break;
  }
  // Without a DIR, messages name ".", but open_record_dir() gets o.dir itself and can still tell
  // that none was typed.
  std::string dir_path = o.dir.value_or(".");
  std::string dir_shown = shown_path(dir_path, enc);
  opened_path dir = open_record_dir(o.dir, err);
  if (dir.what != opened_path::kind::directory) return archive_wrong;
  if (o.what == archive_options::action::restore) {
    std::string shown = shown_path(o.restore, enc);
    opened_path archive = open_path(o.restore);
    if (archive.what == opened_path::kind::failed) {
      say(err, shown, archive_texts::cannot_open_archive,
          {error_reason(archive.error)});
      return archive_wrong;
    }
    // A path can open without failing and still be no file, a directory for instance. There is no
    // errno to show then, and archive.file must not be used.
    if (archive.what != opened_path::kind::file) {
      say(err, shown, archive_texts::not_a_directory_or_file);
      return archive_wrong;
    }
    return io.finish(restore_archive(*archive.file, shown, *dir.dir, out, err),
                     archive_partial);
  }

  // With --to this path is made and opened. Otherwise it serves messages only, "room" giving
  // "room/archive", because the directory is then reached through dir.
  std::string adir_path = o.to    ? *o.to
                          : o.dir ? dir_path + "/archive"
                                  : "archive";
  std::string adir_shown = shown_path(adir_path, enc);
  // The record directory's own archive/ is made as its history is, so that
  // every attendant who may clear may clear again; another is the user's.
  std::unique_ptr<record_dir> adir;
  int failed = 0;
  if (o.to) {
    // `failed` ends up holding the errno to report: from making the directory, else from opening
    // it, else ENOTDIR when the path opens as something other than a directory.
    failed = make_directory(adir_path);
    opened_path to = failed == 0 ? open_path(adir_path) : opened_path{};
    if (failed == 0 && to.what != opened_path::kind::directory)
      failed = to.what == opened_path::kind::failed ? to.error : ENOTDIR;
    adir = std::move(to.dir);
  } else {
    adir = dir.dir->subdir(archive_dir_name, true, &failed);
  }
  if (!adir) {
    say(err, adir_shown, archive_texts::cannot_make_dir,
        {error_reason(failed)});
    return archive_wrong;
  }
  archive_voice voice{err, dir_shown + "/", adir_shown};
  archive_outcome done =
      make_archive(*dir.dir, *adir, now_local(), o.clear, voice);
  std::string placed = adir_shown + "/" + done.placed;
  // The order matters: a run that failed also has nothing made, so the last test keeps it from
  // claiming that there was nothing to archive.
  if (done.made && o.clear)
    out.print(
        archive_texts::archived_and_removed,
        {std::to_string(done.archived), placed, std::to_string(done.removed)});
  else if (done.made)
    out.print(archive_texts::archived, {std::to_string(done.archived), placed});
  else if (done.status != archive_wrong)
    out.print(archive_texts::nothing_to_archive);
  // The sign-in desk's open uses are no records yet: they stay, and say so.
  open_count open = count_open_uses(*dir.dir, minutes_of(now_local()));
  // Neither note about open uses alters the exit status, which stays what make_archive() returned.
  if (open.present > 0)
    say(err, dir_shown + "/open/", archive_texts::open_left,
        {std::to_string(open.present)});
  if (open.forgotten > 0)
    say(err, dir_shown + "/open/", archive_texts::forgotten_left,
        {std::to_string(open.forgotten)});
  return io.finish(done.status, archive_partial);
}

}  // namespace

int main(int argc, char** argv) {
  labdesk::program_streams io(labdesk::archive_texts::program);
  if (!io.ok()) return labdesk::archive_wrong;
  return io.guard([&] { return run(io, argc, argv); }, labdesk::archive_wrong);
}
