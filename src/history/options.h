#ifndef LABDESK_HISTORY_OPTIONS_H_
#define LABDESK_HISTORY_OPTIONS_H_

#include <optional>
#include <string>
#include <vector>

#include "platform/printer.h"

namespace labdesk {

// What labdesk-history's command line asks for. Texts are as typed, in the
// terminal's encoding.
struct history_options {
  enum class action { list, put_back, withdraw, help, version, wrong };
  action what = action::list;
  std::optional<std::string> student;  // for list: only this number
  std::string version;                 // for put_back and withdraw
  std::optional<std::string> dir;      // the record directory; none: here
  std::string hint;  // for `wrong`: what is wrong, GBK, or empty for usage
};

// Reads `args` (without the program's name) as GNU tools do:
// [--student NUMBER] [DIR], --put-back VERSION [DIR] or --withdraw
// VERSION [DIR]. Two actions, an empty value or a second DIR are wrong.
// An unknown option's hint names it, in GBK from the terminal's `enc`.
history_options parse_history_options(const std::vector<std::string>& args,
                                      console_encoding enc);

}  // namespace labdesk

#endif  // LABDESK_HISTORY_OPTIONS_H_
