#include <unistd.h>

#include "platform/console.h"
#include "platform/posix_dir.h"
#include "shell/shell.h"

// labdesk keeps its records in the directory it runs in and talks to the
// terminal in the encoding its locale names.
int main() {
  labdesk::fd_input in(STDIN_FILENO);
  labdesk::fd_output out(STDOUT_FILENO);
  labdesk::console con(in, out, labdesk::encoding_from_locale());
  if (!con.ok()) {
    labdesk::fd_output(STDERR_FILENO)
        .write("labdesk: cannot open the GBK converter\n");
    return 1;
  }
  labdesk::posix_dir dir(".");
  labdesk::run_labdesk(con, dir);
  con.flush();
  return 0;
}
