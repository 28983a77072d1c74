/*
 * Parses the arguments into one history_options, which names a single action and its operands.
 * Options are taken in order, then the directory operand, then the one rule that spans options is
 * checked. A failure discards what was gathered and returns a fresh result marked wrong, with a
 * hint only for an option that was not recognised or was misused.
 */
#include "history/options.h"

#include "platform/command_line.h"

namespace labdesk {
namespace {

// Starting at 256 keeps these ids clear of the single-character codes, such as '?', that
// getopt-style parsing returns.
enum class option_id { student = 256, put_back, withdraw, help, version };

constexpr option long_option(const char* name, int has_arg, option_id id) {
  return {name, has_arg, nullptr, static_cast<int>(id)};
}

const option long_options[] = {
    long_option("student", required_argument, option_id::student),
    long_option("put-back", required_argument, option_id::put_back),
    long_option("withdraw", required_argument, option_id::withdraw),
    long_option("help", no_argument, option_id::help),
    long_option("version", no_argument, option_id::version),
    {nullptr, 0, nullptr, 0},
};

history_options wrong(std::string hint = {}) {
  history_options o;
  o.what = history_options::action::wrong;
  o.hint = std::move(hint);
  return o;
}

}  // namespace

history_options parse_history_options(const std::vector<std::string>& args,
                                      console_encoding enc) {
  command_line line("labdesk-history", args);
  history_options o;
  using action = history_options::action;
  for (int c; (c = line.next(long_options)) != -1;) {
    switch (static_cast<option_id>(c)) {
      case option_id::student:
        o.student = line.value();
        if (o.student->empty()) return wrong();
        break;
      case option_id::put_back:
      case option_id::withdraw:
        // Still being list means no action was chosen yet, so "--put-back A --withdraw B" is wrong
        // at its second option, as is either one given twice.
        if (o.what != action::list) return wrong();
        o.what = static_cast<option_id>(c) == option_id::put_back
                     ? action::put_back
                     : action::withdraw;
        o.version = line.value();
        if (o.version.empty()) return wrong();
        break;
      case option_id::help:
        // Returns at once, so later arguments are not looked at, while a mistake before this
        // option has already ended the parse.
        o.what = action::help;
        return o;
      case option_id::version:
        o.what = action::version;
        return o;
      default:
        return wrong(line.option_hint(c, enc));
    }
  }
  if (!line.dir_operand(&o.dir)) return wrong();
  // Tested after the loop so that it holds whichever of the two options came first.
  if (o.student && o.what != action::list) return wrong();
  return o;
}

}  // namespace labdesk
