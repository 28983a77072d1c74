#ifndef LABDESK_IMPORT_OPTIONS_H_
#define LABDESK_IMPORT_OPTIONS_H_

#include <optional>
#include <string>
#include <vector>

#include "platform/printer.h"

namespace labdesk {

// What labdesk-import's command line asks for. Texts are as typed, in the
// terminal's encoding.
struct import_options {
  enum class action { import, help, version, wrong };
  action what = action::import;
  bool dry_run = false;
  bool overnight = false;
  std::optional<std::string> sheet;
  std::vector<std::string> files;
  std::optional<std::string> into;  // the record directory; none: here
  std::string hint;  // for `wrong`: what is wrong, GBK, or empty for usage
};

// Reads `args` (without the program's name) as GNU tools do:
// [--dry-run] [--sheet NAME] [--overnight] FILE... [--into DIR], options
// anywhere. No file, an empty value or an empty file name is wrong. An
// unknown option's hint names it, in GBK from the terminal's `enc`.
import_options parse_import_options(const std::vector<std::string>& args,
                                    console_encoding enc);

}  // namespace labdesk

#endif  // LABDESK_IMPORT_OPTIONS_H_
