#ifndef LABDESK_PLATFORM_CONSOLE_H_
#define LABDESK_PLATFORM_CONSOLE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/encoding.h"

namespace labdesk {

// Where typed bytes come from.
class input_source {
 public:
  virtual ~input_source() = default;
  // Reads up to `n` bytes into `buf`; 0 means the input has ended.
  virtual size_t read(char* buf, size_t n) = 0;
};

// Where the console's bytes go.
class output_sink {
 public:
  virtual ~output_sink() = default;
  // Writes all of `bytes`, or as much as the other side takes.
  virtual void write(std::string_view bytes) = 0;
};

// A file descriptor as input, blocking or not: a descriptor left
// non-blocking is waited on. Read errors count as the end of input.
class fd_input : public input_source {
 public:
  explicit fd_input(int fd) : fd_(fd) {}
  size_t read(char* buf, size_t n) override;

 private:
  int fd_;
};

// A file descriptor as output, blocking or not: a descriptor left
// non-blocking is waited on until it takes everything. Bytes the other side
// refuses with an error are dropped.
class fd_output : public output_sink {
 public:
  explicit fd_output(int fd) : fd_(fd) {}
  void write(std::string_view bytes) override;

 private:
  int fd_;
};

// Typed input held in memory, for tests.
class string_input : public input_source {
 public:
  explicit string_input(std::string bytes) : bytes_(std::move(bytes)) {}
  size_t read(char* buf, size_t n) override;

 private:
  std::string bytes_;
  size_t pos_ = 0;
};

// Console output collected in memory, for tests.
class string_output : public output_sink {
 public:
  void write(std::string_view bytes) override { bytes_.append(bytes); }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

enum class console_encoding { gbk, utf8 };

// The encoding of the terminal as the locale names it: GBK for GBK, CP936,
// GB2312 and GB18030, UTF-8 for anything else. Sets LC_CTYPE from the
// environment; a locale that is not installed is judged by its name.
console_encoding encoding_from_locale();

// The encoding that a locale name such as "zh_CN.GBK" says.
console_encoding encoding_named(const std::string& locale_name);

// The attendant's console: GBK bytes in and out, whatever the terminal uses.
// Output is buffered and flushed before every read, before clearing and when
// the console goes away.
class console {
 public:
  console(input_source& in, output_sink& out, console_encoding enc);
  ~console();
  console(const console&) = delete;
  console& operator=(const console&) = delete;

  // Whether the converter could be opened; nothing else may be called
  // otherwise.
  bool ok() const { return codec_.ok(); }

  // Shows GBK bytes: record text, typed text, system texts.
  void print(std::string_view gbk_bytes);
  // Shows one of the system's texts.
  void print(text t);
  // Clears the screen and its scroll-back.
  void clear();
  // Hands all buffered output to the sink.
  void flush();

  // The next whitespace-separated token that is a 32-bit decimal integer;
  // any other token is refused with a message and the answer read again.
  // Nothing when the input ends.
  std::optional<int32_t> read_number();
  // The next token as GBK bytes; on a UTF-8 terminal a token that GBK cannot
  // hold is refused with a message and read again. Nothing when the input
  // ends. Only the first max_token_bytes of a token are kept; no field is
  // nearly that long, so keeping the rest would change no answer.
  std::optional<std::string> read_text();

  static constexpr size_t max_token_bytes = 64 * 1024;

 private:
  // Hands the bytes of the next token to `take`, piece by piece, so that a
  // token of any length costs one buffer; false when the input ends first.
  template <typename consumer>
  bool next_token(consumer take);
  bool fill();

  input_source& in_;
  output_sink& out_;
  console_encoding enc_;
  gbk_codec codec_;
  std::string pending_;
  std::string in_buf_;
  size_t in_pos_ = 0;
  bool ended_ = false;
};

// The value of a 32-bit decimal integer token: an optional sign and digits.
std::optional<int32_t> parse_int32(std::string_view token);

}  // namespace labdesk

#endif  // LABDESK_PLATFORM_CONSOLE_H_
