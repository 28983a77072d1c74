#ifndef LABDESK_PLATFORM_CONSOLE_H_
#define LABDESK_PLATFORM_CONSOLE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/encoding.h"
#include "platform/printer.h"
#include "platform/streams.h"

namespace labdesk {

// The attendant's console: GBK bytes in and out, whatever the terminal uses.
// Output is buffered and flushed before every read, before clearing and when
// the console goes away. Output that cannot be written ends the input: every
// read then finds its end, so that no dialogue goes on unseen.
class console {
 public:
  // Reads from `in` and shows through `out`, which outlives it.
  console(input_source& in, printer& out);
  // The same through a printer of its own on `out`, for `enc`.
  console(input_source& in, output_sink& out, console_encoding enc);
  ~console() { flush(); }
  console(const console&) = delete;
  console& operator=(const console&) = delete;

  // Whether the converters could be opened; nothing else may be called
  // otherwise.
  bool ok() const { return out_.ok() && codec_.ok(); }

  // Shows GBK bytes as stored: record text, typed text, numbers.
  void print(std::string_view gbk_bytes) { out_.print(gbk_bytes); }
  // Shows one of the system's texts.
  void print(text t) { out_.print(t); }
  // Shows one of the system's texts, its "{}" slots filled by `values`.
  void print(text t, std::initializer_list<std::string_view> values) {
    out_.print(t, values);
  }
  // Shows one of the system's texts that is prose, as the printer does.
  void print_prose(text t) { out_.print_prose(t); }
  // The columns that GBK bytes take on this terminal.
  size_t columns(std::string_view gbk_bytes) { return out_.columns(gbk_bytes); }
  // Clears the screen and its scroll-back.
  void clear();
  // Hands all buffered output to the terminal.
  void flush() { out_.flush(); }
  // 0, or the errno of the output that could not be written.
  int output_error() const { return out_.error(); }

  // The next whitespace-separated token that is a 32-bit decimal integer;
  // any other token is refused with a message, the rest of its line
  // dropped, and the answer read again. Nothing when the input ends.
  std::optional<int32_t> read_number();
  // The next token as GBK bytes; one that a record cannot hold (a control
  // byte, or what GBK cannot hold) is refused with a message, the rest of
  // its line dropped, and read again. Nothing when the input ends. Only the
  // first max_token_bytes of a token are kept; no field is nearly that
  // long, so keeping the rest would change no answer.
  std::optional<std::string> read_text();
  // The next line, without its line end and the blanks around it, as GBK
  // bytes; nothing when the input ends. A line that a record cannot hold
  // (a control byte inside it, or what GBK cannot hold) is refused with a
  // message and read again. Only its first max_token_bytes are kept. A
  // UTF-8 line's leading byte-order mark is dropped.
  std::optional<std::string> read_line();
  // After a refusal: discards what else was typed on the line, up to and
  // including its line feed, so that the next read takes the next line.
  void drop_line();

  static constexpr size_t max_token_bytes = 64 * 1024;

 private:
  // Hands the bytes of the next token to `take`, piece by piece, so that a
  // token of any length costs one buffer; false when the input ends first.
  template <typename consumer>
  bool next_token(consumer take);
  bool fill();

  input_source& in_;
  std::optional<printer> own_;
  printer& out_;
  console_encoding enc_;
  gbk_codec codec_;
  std::string in_buf_;
  size_t in_pos_ = 0;
  bool ended_ = false;
};

// The value of a 32-bit decimal integer token: an optional sign and digits.
std::optional<int32_t> parse_int32(std::string_view token);

}  // namespace labdesk

#endif  // LABDESK_PLATFORM_CONSOLE_H_
