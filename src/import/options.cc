/*
 * Reads the arguments into an import_options through command_line, stopping at the first thing
 * that settles the outcome: a mistake, --help or --version. So --help before an unknown option
 * still gives help, and after it does not. Operands are collected once the options are used up,
 * and at least one is required.
 */
#include "import/options.h"

#include "platform/command_line.h"

namespace labdesk {
namespace {

// Starts at 256, above any character code, so that the '?' and ':' getopt_long returns for errors
// match no option and reach the default case.
enum class option_id { dry_run = 256, sheet, overnight, into, help, version };

constexpr option long_option(const char* name, int has_arg, option_id id) {
  return {name, has_arg, nullptr, static_cast<int>(id)};
}

// The row of zeros ends the table for getopt_long, which is given no count.
const option long_options[] = {
    long_option("dry-run", no_argument, option_id::dry_run),
    long_option("sheet", required_argument, option_id::sheet),
    long_option("overnight", no_argument, option_id::overnight),
    long_option("into", required_argument, option_id::into),
    long_option("help", no_argument, option_id::help),
    long_option("version", no_argument, option_id::version),
    {nullptr, 0, nullptr, 0},
};

import_options wrong(std::string hint = {}) {
  import_options o;
  o.what = import_options::action::wrong;
  o.hint = std::move(hint);
  return o;
}

}  // namespace

import_options parse_import_options(const std::vector<std::string>& args,
                                    console_encoding enc) {
  command_line line("labdesk-import", args);
  import_options o;
  for (int c; (c = line.next(long_options)) != -1;) {
    switch (static_cast<option_id>(c)) {
      case option_id::dry_run:
        o.dry_run = true;
        break;
      case option_id::overnight:
        o.overnight = true;
        break;
      case option_id::sheet:
        // A second --sheet is wrong even with the same name; the repeated flags above just set
        // true again.
        if (o.sheet) return wrong();
        o.sheet = line.value();
        if (o.sheet->empty()) return wrong();
        break;
      case option_id::into:
        if (o.into) return wrong();
        o.into = line.value();
        if (o.into->empty()) return wrong();
        break;
      case option_id::help:
        o.what = import_options::action::help;
        return o;
      case option_id::version:
        o.what = import_options::action::version;
        return o;
      default:
        return wrong(line.option_hint(c, enc));
    }
  }
  // Valid only after next() has returned -1, when the operands stand together behind the options.
  o.files = line.operands();
  if (o.files.empty()) return wrong();
  for (const std::string& f : o.files)
    if (f.empty()) return wrong();
  return o;
}

}  // namespace labdesk
