#ifndef LABDESK_ARCHIVE_OPTIONS_H_
#define LABDESK_ARCHIVE_OPTIONS_H_

#include <optional>
#include <string>
#include <vector>

#include "platform/printer.h"

namespace labdesk {

// What labdesk-archive's command line asks for. Paths are as typed, in the
// terminal's encoding.
struct archive_options {
  enum class action { archive, restore, help, version, wrong };
  action what = action::archive;
  bool clear = false;
  std::optional<std::string> to;   // where the archive goes
  std::string restore;             // the archive to restore from
  std::optional<std::string> dir;  // the record directory; none: here
  std::string hint;  // for `wrong`: what is wrong, GBK, or empty for usage
};

// Reads `args` (without the program's name) as GNU tools do:
// [--clear] [--to ADIR] [DIR], or --restore ARCHIVE [DIR]. An empty path,
// a second DIR, or --restore with --clear or --to is wrong.
// An unknown option's hint names it, in GBK from the terminal's `enc`.
archive_options parse_archive_options(const std::vector<std::string>& args,
                                      console_encoding enc);

}  // namespace labdesk

#endif  // LABDESK_ARCHIVE_OPTIONS_H_
