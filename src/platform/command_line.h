#ifndef LABDESK_PLATFORM_COMMAND_LINE_H_
#define LABDESK_PLATFORM_COMMAND_LINE_H_

#include <getopt.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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
  // -1 once the options end.
  int next(const option* longs);
  // The value of the option just read, or empty.
  std::string value() const;
  // The argument just read, as typed: for naming it in a hint.
  std::string typed() const;
  // The arguments after the options.
  std::vector<std::string> operands() const;

 private:
  std::vector<std::string> copies_;
  std::vector<char*> argv_;
};

// The value of an option that takes a whole number from `low` to `high`:
// ASCII digits only, no sign; nothing for any other text.
std::optional<int64_t> whole_number(const std::string& s, int64_t low,
                                    int64_t high);

}  // namespace labdesk

#endif  // LABDESK_PLATFORM_COMMAND_LINE_H_
