#include <getopt.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <vector>

#include "archive/archiver.h"
#include "archive/texts.h"
#include "platform/errors.h"
#include "platform/posix_dir.h"
#include "platform/printer.h"
#include "platform/program_streams.h"

namespace {

using namespace labdesk;

enum class option_id { clear = 256, to, restore, help, version };

const option long_options[] = {
    {"clear", no_argument, nullptr, static_cast<int>(option_id::clear)},
    {"to", required_argument, nullptr, static_cast<int>(option_id::to)},
    {"restore", required_argument, nullptr,
     static_cast<int>(option_id::restore)},
    {"help", no_argument, nullptr, static_cast<int>(option_id::help)},
    {"version", no_argument, nullptr, static_cast<int>(option_id::version)},
    {nullptr, 0, nullptr, 0},
};

// The local time of the run, as the archive's name holds it.
std::string stamp_now() {
  time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  char buf[32];
  strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &local);
  return buf;
}

}  // namespace

// labdesk-archive [--clear] [--to ADIR] [DIR]
// labdesk-archive --restore ARCHIVE [DIR]
int main(int argc, char** argv) {
  program_streams io(archive_texts::program);
  if (!io.ok()) return archive_wrong;
  printer& out = io.out();
  printer& err = io.err();
  console_encoding enc = io.encoding();
  bool clear = false;
  std::string to, restore;
  bool has_restore = false;
  opterr = 0;
  for (int c; (c = getopt_long(argc, argv, "", long_options, nullptr)) != -1;) {
    switch (static_cast<option_id>(c)) {
      case option_id::clear:
        clear = true;
        break;
      case option_id::to:
        to = optarg;
        break;
      case option_id::restore:
        restore = optarg;
        has_restore = true;
        break;
      case option_id::help:
        out.print(archive_texts::help);
        return io.finish(archive_done, archive_partial);
      case option_id::version:
        out.print(archive_texts::version);
        return io.finish(archive_done, archive_partial);
      default:
        say(err, archive_texts::program, "", archive_texts::usage);
        return archive_wrong;
    }
  }
  int rest = argc - optind;
  if (rest > 1 || (has_restore && (clear || !to.empty()))) {
    say(err, archive_texts::program, "", archive_texts::usage);
    return archive_wrong;
  }
  std::string dir_path = rest == 1 ? argv[optind] : ".";
  posix_dir dir(dir_path);
  if (has_restore)
    return io.finish(
        restore_archive(restore, shown_path(restore, enc), dir, out, err),
        archive_partial);

  archive_request r;
  r.dir_shown = shown_path(dir_path, enc);
  r.adir = !to.empty() ? to : rest == 1 ? dir_path + "/archive" : "archive";
  r.adir_shown = shown_path(r.adir, enc);
  r.stamp = stamp_now();
  r.clear = clear;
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
