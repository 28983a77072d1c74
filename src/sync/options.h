#ifndef LABDESK_SYNC_OPTIONS_H_
#define LABDESK_SYNC_OPTIONS_H_

#include <optional>
#include <string>
#include <vector>

#include "platform/printer.h"

namespace labdesk {

// What labdesk-sync's command line asks for.
struct sync_options {
  enum class action { sync, help, version, wrong };
  action what = action::sync;
  std::string lab;                   // GBK
  std::optional<std::string> db;     // the connection string, as typed
  std::vector<std::string> sources;  // as typed; none: the working directory
  std::string hint;  // for `wrong`: what is wrong, GBK, or empty for usage
};

// Reads `args` (without the program's name) as GNU tools do:
// --lab NAME [--db CONNINFO] [SOURCE...]. The lab is required, once, and
// must be text GBK can hold without control characters; an unknown
// option's hint names it, in GBK from the terminal's `enc`.
sync_options parse_sync_options(const std::vector<std::string>& args,
                                console_encoding enc);

}  // namespace labdesk

#endif  // LABDESK_SYNC_OPTIONS_H_
