/*
 * Turns the command line into a list of record sources, connects to the database and hands both to
 * `run_sync`, whose result goes into the exit status. `main` sets up the program's streams first;
 * `run` then parses, opens the sources in the order given, and connects last, so a source that
 * cannot be opened ends the run before any connection is tried. `opened` owns the files and
 * directories, while `sources` holds plain pointers to them, so `opened` has to live until
 * `run_sync` returns.
 */
#include <cerrno>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "central/texts.h"
#include "counting/texts.h"
#include "platform/clock.h"
#include "platform/command_line.h"
#include "platform/database.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/printer.h"
#include "platform/program_streams.h"
#include "sync/options.h"
#include "sync/sync.h"
#include "sync/texts.h"

namespace {

// labdesk-sync --lab NAME [--db CONNINFO] [SOURCE...]
int run(labdesk::program_streams& io, int argc, char** argv) {
  using namespace labdesk;
  printer& out = io.out();
  printer& err = io.err();
  console_encoding enc = io.encoding();
  sync_options o =
      parse_sync_options(std::vector<std::string>(argv + 1, argv + argc), enc);
  switch (o.what) {
    case sync_options::action::help:
      out.print_prose(sync_texts::help);
      return io.finish(sync_done, sync_wrong);
    case sync_options::action::version:
      out.print(sync_texts::version_line);
      return io.finish(sync_done, sync_wrong);
    case sync_options::action::wrong:
      say_usage(err, o.hint, sync_texts::usage);
      return sync_wrong;
    case sync_options::action::sync:
      break;
  }
  // Before the first read: a version seen now was current then.
  int64_t seen = now_local().seconds;
  std::vector<std::string> paths = o.sources;
  // `o.sources` itself stays empty here, which is how the prefix below tells the default directory
  // from one that was typed.
  if (paths.empty()) paths.push_back(".");
  std::deque<opened_path> opened;  // what the sources read, never moved
  std::vector<record_source> sources;
  bool have_dir = false;
  // The archive `path`, opened last into `opened`.
  auto add_archive = [&](const std::string& path) {
    std::string name = shown_path(path, enc);
    // For a path from the command line the kind is known already; this check matters for the tars
    // found under archive/, which come here straight from `open_path`.
    if (opened.back().what != opened_path::kind::file) {
      say(err, name, counting_texts::cannot_read,
          {error_reason(opened.back().error)});
      return false;
    }
    // The null directory marks this source as an archive: `run_sync` counts a source as a
    // directory when its pointer is not null. The prefix ends in a colon, so old.tar gives
    // "old.tar:".
    sources.push_back({name, name + ":", nullptr, opened.back().file.get(),
                       archive_time(path), o.lab});
    return true;
  };
  for (const std::string& path : paths) {
    std::string name = shown_path(path, enc);
    opened.push_back(open_path(path));
    opened_path& p = opened.back();
    if (p.what == opened_path::kind::file) {
      if (!add_archive(path)) return sync_wrong;
      continue;
    }
    if (p.what == opened_path::kind::failed) {
      say(err, name, counting_texts::cannot_read, {error_reason(p.error)});
      return sync_wrong;
    }
    if (p.what == opened_path::kind::other) {
      say(err, name, sync_texts::not_a_source);
      return sync_wrong;
    }
    // Any number of archives may be given, but one directory at most, wherever it stands among the
    // arguments.
    if (have_dir) {
      say(err, name, sync_texts::second_directory);
      return sync_wrong;
    }
    have_dir = true;
    // "/labs/301" gives "/labs/301/", "/labs/301/" stays as it is, and the default directory gives
    // "", so its archives show as "archive/" and not "./archive/".
    std::string prefix = o.sources.empty()                    ? ""
                         : name.empty() || name.back() == '/' ? name
                                                              : name + "/";
    record_dir* dir = p.dir.get();
    sources.push_back({name, prefix, dir, nullptr, 0, o.lab});
    // The directory's own archives come with it.
    int error = 0;
    std::unique_ptr<record_dir> archives =
        dir->subdir("archive", false, &error);
    if (!archives) {
      // No archive/ at all, or something of that name that is no directory, just means no
      // archives. Any other error stops the run, as going on would leave archives out without a
      // word.
      if (error != ENOENT && error != ENOTDIR) {
        say(err, prefix + "archive/", counting_texts::cannot_read,
            {error_reason(error)});
        return sync_wrong;
      }
      continue;
    }
    std::vector<std::string> tars;
    if (status st = archives->list(".tar", &tars); st != status::ok) {
      say(err, prefix + "archive/", counting_texts::cannot_read,
          {error_reason(st.error())});
      return sync_wrong;
    }
    // Built from the path as typed, not from `name`, which is the form for messages. With
    // "/labs/301" and a.tar this opens "/labs/301/archive/a.tar".
    std::string base = path.ends_with("/") ? path : path + "/";
    for (const std::string& tar : tars) {
      // The push must come before `add_archive`, which looks only at the last element of `opened`.
      opened.push_back(open_path(base + "archive/" + tar));
      if (!add_archive(base + "archive/" + tar)) return sync_wrong;
    }
  }
  std::string why;
  std::unique_ptr<database> db = database::connect(o.db.value_or(""), &why);
  if (!db) {
    say(err, "", central_texts::cannot_connect, {gbk_or_as_is(why)});
    return sync_wrong;
  }
  return io.finish(run_sync(o.lab, sources, seen, *db, out, err), sync_wrong);
}

}  // namespace

int main(int argc, char** argv) {
  labdesk::program_streams io(labdesk::sync_texts::program);
  if (!io.ok()) return labdesk::sync_wrong;
  return io.guard([&] { return run(io, argc, argv); }, labdesk::sync_wrong);
}
