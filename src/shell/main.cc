/*
 * Connects the process to the shell: the parsed arguments pick between printing a text, refusing,
 * and running the menu loop over a directory. Paths that print on standard output end through
 * io.finish, while a wrong argument or a directory that cannot be entered returns 2 at once.
 */
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/posix_dir.h"
#include "platform/program_streams.h"
#include "platform/streams.h"
#include "shell/arguments.h"
#include "shell/shell.h"
#include "shell/texts.h"

namespace {

// labdesk [DIR]: keeps its records in DIR, by default the directory it runs
// in, and talks to the terminal in the encoding its locale names.
int run(labdesk::program_streams& io, int argc, char** argv) {
  using namespace labdesk;
  fd_input in(STDIN_FILENO);
  console con(in, io.out());
  arguments a =
      parse_arguments(std::vector<std::string>(argv + 1, argv + argc));
  switch (a.what) {
    case arguments::action::help:
      con.print_prose(shell_texts::help);
      // The help text gives 1 as the status for standard output that cannot be written.
      return io.finish(0, 1);
    case arguments::action::version:
      con.print(shell_texts::version_line);
      return io.finish(0, 1);
    case arguments::action::wrong:
      say_usage(io.err(), "", shell_texts::usage);
      return 2;
    case arguments::action::run:
      break;
  }
  if (a.dir) {
    if (int failed = enter_directory(*a.dir)) {
      say(io.err(), "", shell_texts::cannot_enter,
          {shown_path(*a.dir, io.encoding()), error_reason(failed)});
      return 2;
    }
  }
  // Must follow enter_directory: "." then means DIR if one was given, otherwise the starting
  // directory.
  posix_dir dir(".");
  run_labdesk(con, dir, io.err(), now_local);
  return io.finish(0, 1);
}

}  // namespace

int main(int argc, char** argv) {
  labdesk::program_streams io(labdesk::shell_texts::program);
  if (!io.ok()) return 1;
  return io.guard([&] { return run(io, argc, argv); }, 1);
}
