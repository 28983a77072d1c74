#ifndef LABDESK_PLATFORM_ENCODING_H_
#define LABDESK_PLATFORM_ENCODING_H_

#include <iconv.h>
#include <locale.h>

#include <optional>
#include <string>
#include <string_view>

namespace labdesk {

// One of the system's own texts: readable UTF-8 in the source. It becomes GBK
// bytes before it reaches the console or a file.
struct text {
  std::string_view utf8;
};

// The GBK bytes of a system text. The texts are known to be GBK-clean, so a
// character GBK lacks is a programming error caught by the tests. Needs the
// converter, which the program makes sure of at start (gbk_codec::ok) and
// keeps loaded while it runs.
std::string gbk(text t);

// How many leading bytes of `utf8` end on a character boundary: all but an
// unfinished character at the end.
size_t whole_utf8_prefix(std::string_view utf8);

// Converts between GBK, the program's inner encoding, and a UTF-8 terminal.
class gbk_codec {
 public:
  gbk_codec();
  ~gbk_codec();
  gbk_codec(const gbk_codec&) = delete;
  gbk_codec& operator=(const gbk_codec&) = delete;

  // Whether the system could open both converters (it cannot, for one,
  // when the process has no file descriptor left); nothing else may be
  // called otherwise.
  bool ok() const;

  // The GBK bytes of `utf8`, or nothing when it is not valid UTF-8 or holds a
  // character that GBK cannot hold.
  std::optional<std::string> from_utf8(std::string_view utf8);

  // The UTF-8 of `gbk`, or nothing when it is not valid GBK.
  std::optional<std::string> to_utf8(std::string_view gbk);

  // `gbk` as a UTF-8 terminal should show it: a double-byte character that is
  // one column wide there gets a space after it, so that it keeps the two
  // columns a GBK console gives it; bytes that are not GBK become U+FFFD.
  std::string to_terminal(std::string_view gbk);

 private:
  // The width of a character as a UTF-8 terminal shows it; -1 if unknown.
  int width(char32_t c);

  iconv_t to_gbk_;
  iconv_t from_gbk_;
  // Made on first use: only a UTF-8 terminal needs widths.
  locale_t c_utf8_ = static_cast<locale_t>(0);
};

}  // namespace labdesk

#endif  // LABDESK_PLATFORM_ENCODING_H_
