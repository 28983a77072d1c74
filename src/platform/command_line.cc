/*
 * Wraps getopt_long in an object and adds the helpers that check operands and report mistakes.
 * Callers loop on next() until -1, asking value() or option_hint() about the option just returned,
 * and only then take operands(). The position and value live in getopt's globals optind and
 * optarg, not in the object, so two parses can't be interleaved.
 */
#include "platform/command_line.h"

#include <cerrno>

#include "platform/errors.h"
#include "platform/texts.h"

namespace labdesk {

// getopt_long wants writable strings and reorders the pointers, so argv_ points into the object's
// own copies_, which must not change afterwards.
command_line::command_line(const char* program,
                           const std::vector<std::string>& args)
    : copies_(args) {
  argv_.push_back(const_cast<char*>(program));
  for (std::string& a : copies_) argv_.push_back(a.data());
  // Ends the array as a real argv ends; it is why the counts below are size() - 1.
  argv_.push_back(nullptr);
  optind = 0;  // start afresh, also after an earlier parse
  opterr = 0;  // the hints are ours
}

int command_line::next(const option* longs, bool operands_in_order) {
  // The colon makes a missing value return ':' instead of '?', which option_hint tells apart. The
  // dash returns operands in their place, as code 1, instead of moving them to the end.
  return getopt_long(static_cast<int>(argv_.size()) - 1, argv_.data(),
                     operands_in_order ? "-:" : ":", longs, nullptr);
}

std::string command_line::value() const {
  return optarg != nullptr ? optarg : "";
}

std::string command_line::typed() const {
  int argc = static_cast<int>(argv_.size()) - 1;
  // optind is already past the argument just read, so the one before it is what was typed.
  return optind > 0 && optind <= argc ? argv_[optind - 1] : "";
}

std::vector<std::string> command_line::operands() const {
  std::vector<std::string> rest;
  for (size_t i = static_cast<size_t>(optind); i + 1 < argv_.size(); ++i)
    rest.emplace_back(argv_[i]);
  return rest;
}

std::string command_line::option_hint(int c, console_encoding enc) const {
  return shown_path(typed(), enc) + " " +
         gbk(c == ':' ? platform_texts::needs_value
                      : platform_texts::unknown_option);
}

bool command_line::dir_operand(std::optional<std::string>* dir) const {
  std::vector<std::string> rest = operands();
  // One operand at most, and not an empty one; with none, *dir keeps what it held.
  if (rest.size() > 1 || (rest.size() == 1 && rest[0].empty())) return false;
  if (rest.size() == 1) *dir = rest[0];
  return true;
}

void say_usage(printer& err, std::string_view hint, text usage) {
  if (hint.empty())
    say(err, "", usage);
  else
    say(err, "", platform_texts::usage_hint, {hint, err.program()});
}

opened_path open_record_dir(const std::optional<std::string>& dir,
                            printer& err) {
  std::string path = dir.value_or(".");
  opened_path o = open_path(path);
  // The opened path is returned even after the message, so the caller still has to check its kind.
  if (o.what != opened_path::kind::directory)
    say(err, shown_path(path, err.encoding()), platform_texts::cannot_list,
        {error_reason(o.what == opened_path::kind::failed ? o.error
                                                          : ENOTDIR)});
  return o;
}

std::optional<int64_t> whole_number(const std::string& s, int64_t low,
                                    int64_t high) {
  // Eighteen digits stay below the int64_t limit of about 9.2e18, so the sum can't overflow.
  // Leading zeros count towards the 18, and a sign is refused as no digit.
  if (s.empty() || s.size() > 18) return std::nullopt;
  int64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  if (n < low || n > high) return std::nullopt;
  return n;
}

}  // namespace labdesk
