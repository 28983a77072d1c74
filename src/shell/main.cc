#include <unistd.h>

#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/errors.h"
#include "platform/posix_dir.h"
#include "platform/printer.h"
#include "platform/streams.h"
#include "shell/arguments.h"
#include "shell/shell.h"
#include "shell/texts.h"

namespace {

using namespace labdesk;

// Standard output must have taken everything: GNU tools fail otherwise.
int finish(console& con, printer& err) {
  con.flush();
  int failed = con.output_error();
  if (failed == 0) failed = close_output(STDOUT_FILENO);
  if (failed == 0) return 0;
  err.print(shell_texts::program);
  err.print(shell_texts::cannot_write_output);
  err.print(error_reason(failed));
  err.print("\n");
  return 1;
}

}  // namespace

// labdesk [DIR]: keeps its records in DIR, by default the directory it runs
// in, and talks to the terminal in the encoding its locale names.
int main(int argc, char** argv) {
  fd_input in(STDIN_FILENO);
  fd_output out(STDOUT_FILENO);
  fd_output err_out(STDERR_FILENO);
  console_encoding enc = encoding_from_locale();
  console con(in, out, enc);
  printer err(err_out, enc);
  if (!con.ok() || !err.ok()) {
    err_out.write("labdesk: cannot open the GBK converter\n");
    return 1;
  }
  arguments a =
      parse_arguments(std::vector<std::string>(argv + 1, argv + argc));
  switch (a.what) {
    case arguments::action::help:
      con.print(shell_texts::help);
      return finish(con, err);
    case arguments::action::version:
      con.print(shell_texts::version);
      return finish(con, err);
    case arguments::action::wrong:
      err.print(shell_texts::program);
      err.print(shell_texts::usage);
      return 2;
    case arguments::action::run:
      break;
  }
  if (!a.dir.empty()) {
    if (int failed = enter_directory(a.dir)) {
      err.print(shell_texts::program);
      err.print(shell_texts::cannot_enter);
      err.print(shown_path(a.dir, enc));
      err.print(shell_texts::colon);
      err.print(error_reason(failed));
      err.print("\n");
      return 2;
    }
  }
  posix_dir dir(".");
  run_labdesk(con, dir, err);
  return finish(con, err);
}
