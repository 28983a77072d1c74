/*
 * Turns the argument list into an archive_options in one pass over the options, then takes the DIR
 * operand, then checks for combinations that exclude each other. A usage error comes back as a
 * fresh result from wrong(), so nothing parsed before it survives.
 */
#include "archive/options.h"

#include "platform/command_line.h"

namespace labdesk {
namespace {

// Ids start at 256 so that none can equal a character code such as '?' (63).
enum class option_id { clear = 256, to, restore, help, version };

constexpr option long_option(const char* name, int has_arg, option_id id) {
  return {name, has_arg, nullptr, static_cast<int>(id)};
}

// The entry of zeros ends the table; getopt-style tables carry no length.
const option long_options[] = {
    long_option("clear", no_argument, option_id::clear),
    long_option("to", required_argument, option_id::to),
    long_option("restore", required_argument, option_id::restore),
    long_option("help", no_argument, option_id::help),
    long_option("version", no_argument, option_id::version),
    {nullptr, 0, nullptr, 0},
};

archive_options wrong(std::string hint = {}) {
  archive_options o;
  o.what = archive_options::action::wrong;
  o.hint = std::move(hint);
  return o;
}

}  // namespace

archive_options parse_archive_options(const std::vector<std::string>& args,
                                      console_encoding enc) {
  command_line line("labdesk-archive", args);
  archive_options o;
  bool restoring = false;
  for (int c; (c = line.next(long_options)) != -1;) {
    switch (static_cast<option_id>(c)) {
      case option_id::clear:
        o.clear = true;
        break;
      case option_id::to:
        o.to = line.value();
        if (o.to->empty()) return wrong();
        break;
      case option_id::restore:
        o.restore = line.value();
        if (o.restore.empty()) return wrong();
        restoring = true;
        break;
      case option_id::help:
        // Returns at once, so later arguments go unread and the checks after the loop are skipped:
        // "--help --bogus" is help, "--bogus --help" is wrong.
        o.what = archive_options::action::help;
        return o;
      case option_id::version:
        o.what = archive_options::action::version;
        return o;
      default:
        return wrong(line.option_hint(c, enc));
    }
  }
  if (!line.dir_operand(&o.dir)) return wrong();
  // Checked after the loop so that the order typed does not matter: --clear is refused both before
  // and after --restore.
  if (restoring && (o.clear || o.to)) return wrong();
  if (restoring) o.what = archive_options::action::restore;
  return o;
}

}  // namespace labdesk
