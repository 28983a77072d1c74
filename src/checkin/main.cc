/*
 * Runs the check-in program from its arguments to its exit status. The command line is parsed
 * first, and help, version and usage errors are answered before any directory is touched. The two
 * remaining actions share the opened record directory, the desk options and the clock: one closes
 * open uses and ends, the other serves a desk on standard input.
 */
#include <unistd.h>

#include <string>
#include <vector>

#include "checkin/desk.h"
#include "checkin/options.h"
#include "checkin/texts.h"
#include "platform/clock.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/printer.h"
#include "platform/program_streams.h"
#include "platform/streams.h"

namespace {

// labdesk-checkin [--price P] [--block B] [--minimum M] [--max-hours N]
//                 [--closing HH:MM] [DIR]
// labdesk-checkin --close-all [--at HH:MM] [DIR]
int run(labdesk::program_streams& io, int argc, char** argv) {
  using namespace labdesk;
  printer& out = io.out();
  printer& err = io.err();
  checkin_options o = parse_checkin_options(
      std::vector<std::string>(argv + 1, argv + argc), io.encoding());
  using action = checkin_options::action;
  switch (o.what) {
    case action::help:
      out.print_prose(checkin_texts::help);
      return io.finish(checkin_done, checkin_partial);
    case action::version:
      out.print(checkin_texts::version_line);
      return io.finish(checkin_done, checkin_partial);
    case action::wrong:
      say_usage(err, o.hint, checkin_texts::usage);
      return checkin_wrong;
    // Only the desk and close_all get past this switch, as both need the record directory.
    default:
      break;
  }
  opened_path dir = open_record_dir(o.dir, err);
  if (dir.what != opened_path::kind::directory) return checkin_wrong;
  // Passed as a function, so the time can be read anew at each call during a long session.
  desk_clock now = [] { return now_local(); };
  if (o.what == action::close_all)
    return io.finish(close_all(*dir.dir, o.desk, o.at, out, err, now),
                     checkin_partial);
  // Standard input is wrapped for the desk alone; close_all has returned by now.
  fd_input in(STDIN_FILENO);
  console con(in, out);
  return io.finish(run_desk(con, *dir.dir, o.desk, err, now), checkin_partial);
}

}  // namespace

int main(int argc, char** argv) {
  labdesk::program_streams io(labdesk::checkin_texts::program);
  if (!io.ok()) return labdesk::checkin_wrong;
  return io.guard([&] { return run(io, argc, argv); }, labdesk::checkin_wrong);
}
