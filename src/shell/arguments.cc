/*
 * Turns the command line's words into an action and an optional directory. The first option met
 * decides the result and ends the reading, so the directory operand is looked at only when no
 * option was given.
 */
#include "shell/arguments.h"

#include "platform/command_line.h"

namespace labdesk {
namespace {

// Starts above every single-character code, so neither option can be confused with '?' or a
// letter.
enum class option_id { help = 256, version };

const option long_options[] = {
    {"help", no_argument, nullptr, static_cast<int>(option_id::help)},
    {"version", no_argument, nullptr, static_cast<int>(option_id::version)},
    {nullptr, 0, nullptr, 0},
};

}  // namespace

arguments parse_arguments(const std::vector<std::string>& args) {
  command_line line("labdesk", args);
  arguments a;
  for (int c; (c = line.next(long_options)) != -1;) {
    switch (static_cast<option_id>(c)) {
      case option_id::help:
        a.what = arguments::action::help;
        return a;
      case option_id::version:
        a.what = arguments::action::version;
        return a;
      default:
        a.what = arguments::action::wrong;
        return a;
    }
  }
  if (!line.dir_operand(&a.dir)) a.what = arguments::action::wrong;
  return a;
}

}  // namespace labdesk
