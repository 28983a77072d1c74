#include <unistd.h>

#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/posix_dir.h"
#include "reports/options.h"
#include "reports/report.h"
#include "reports/texts.h"

// labdesk-report [OPTION]... [DIR]: totals, bills and spreadsheet files
// from the records of DIR, only reading them.
int main(int argc, char** argv) {
  labdesk::fd_output out(STDOUT_FILENO);
  labdesk::fd_output err(STDERR_FILENO);
  labdesk::console_encoding enc = labdesk::encoding_from_locale();
  labdesk::string_input no_input("");
  labdesk::console say(no_input, out, enc);
  labdesk::console complain(no_input, err, enc);
  if (!say.ok()) {
    err.write("labdesk-report: cannot open the GBK converter\n");
    return labdesk::report_wrong;
  }
  labdesk::parsed_options p = labdesk::parse_options(
      std::vector<std::string>(argv + 1, argv + argc), enc);
  switch (p.what) {
    case labdesk::parsed_options::action::help:
      say.print(labdesk::report_texts::help);
      return 0;
    case labdesk::parsed_options::action::version:
      say.print(labdesk::report_texts::version);
      return 0;
    case labdesk::parsed_options::action::wrong:
      complain.print("labdesk-report: " + p.hint);
      complain.print(labdesk::report_texts::see_help);
      complain.print("\n");
      return labdesk::report_wrong;
    case labdesk::parsed_options::action::report:
      break;
  }
  say.flush();
  complain.flush();
  labdesk::posix_dir dir(p.options.dir);
  return labdesk::run_report(p.options, dir, out, err, enc);
}
