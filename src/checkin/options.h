#ifndef LABDESK_CHECKIN_OPTIONS_H_
#define LABDESK_CHECKIN_OPTIONS_H_

#include <optional>
#include <string>
#include <vector>

#include "checkin/desk.h"

namespace labdesk {

// What labdesk-checkin's command line asks for.
struct checkin_options {
  enum class action { desk, close_all, help, version, wrong };
  action what = action::desk;
  desk_options desk;
  std::optional<int> at;           // for close_all: minutes into today
  std::optional<std::string> dir;  // the record directory; none: here
  std::string hint;  // for `wrong`: what is wrong, GBK, or empty for usage
};

// Reads `args` (without the program's name) as GNU tools do:
// [--price P] [--block B] [--minimum M] [--max-hours N] [--closing HH:MM]
// [DIR], or --close-all [--at HH:MM] and the other options [DIR]. A value
// out of its range, --at without --close-all or a second DIR are wrong;
// a wrong value's hint names the option and what it takes.
checkin_options parse_checkin_options(const std::vector<std::string>& args,
                                      console_encoding enc);

}  // namespace labdesk

#endif  // LABDESK_CHECKIN_OPTIONS_H_
