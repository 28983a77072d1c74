#ifndef LABDESK_PLATFORM_COMMAND_LINE_H_
#define LABDESK_PLATFORM_COMMAND_LINE_H_

#include <getopt.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/encoding.h"
#include "platform/paths.h"
#include "platform/printer.h"

namespace labdesk {

// A program's arguments read as GNU tools read them, by getopt_long: the
// options first (in any order, "--" ending them), then the operands. Every
// parser of the programs starts afresh here, so it can be called more than
// once, and says its own hints (getopt_long's own messages are off).
class command_line {
 public:
  // `args` are the arguments after the program's name `program`.
  command_line(const char* program, const std::vector<std::string>& args);
  command_line(const command_line&) = delete;
  command_line& operator=(const command_line&) = delete;

  // The next option: the `val` of its entry in `longs` (a null entry ends
  // them), ':' for an option without its value, '?' for an unknown one,
  // -1 once the options end. With `operands_in_order`, an operand among
  // the options comes in its place as 1, its text in value(); those after
  // "--" are still operands().
  int next(const option* longs, bool operands_in_order = false);
  // The value of the option just read, or empty.
  std::string value() const;
  // The argument just read, as typed: for naming it in a hint.
  std::string typed() const;
  // The arguments after the options.
  std::vector<std::string> operands() const;

  // What is wrong with the option next() just gave as ':' or '?': the
  // option as typed, in GBK from the terminal's encoding `enc`, and why.
  std::string option_hint(int c, console_encoding enc) const;
  // The one [DIR] operand of a program into `dir`, left as it is when there
  // is none: false for more than one, or an empty one.
  [[nodiscard]] bool dir_operand(std::optional<std::string>* dir) const;

 private:
  std::vector<std::string> copies_;
  std::vector<char*> argv_;
};

// Says on `err` that the command line is wrong: `hint` (GBK) and where the
// usage is told, or the program's `usage` itself where there is no hint.
void say_usage(printer& err, std::string_view hint, text usage);

// The record directory `dir` that a program is given, "." when none:
// opened, or else said on `err` as a directory that cannot be read, named
// as typed.
opened_path open_record_dir(const std::optional<std::string>& dir,
                            printer& err);

// The value of an option that takes a whole number from `low` to `high`:
// ASCII digits only, no sign; nothing for any other text.
std::optional<int64_t> whole_number(const std::string& s, int64_t low,
                                    int64_t high);

}  // namespace labdesk

#endif  // LABDESK_PLATFORM_COMMAND_LINE_H_
