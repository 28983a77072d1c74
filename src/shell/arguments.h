#ifndef LABDESK_SHELL_ARGUMENTS_H_
#define LABDESK_SHELL_ARGUMENTS_H_

#include <optional>
#include <string>
#include <vector>

namespace labdesk {

// What labdesk's command line asks for.
struct arguments {
  enum class action { run, help, version, wrong } what = action::run;
  std::optional<std::string> dir;  // the record directory; none: here
};

// Reads `args` (without the program's name) in the GNU form: --help,
// --version, at most one directory, "--" before a directory that starts
// with "-". Anything else is wrong.
arguments parse_arguments(const std::vector<std::string>& args);

}  // namespace labdesk

#endif  // LABDESK_SHELL_ARGUMENTS_H_
