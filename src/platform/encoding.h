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
// character GBK lacks is a programming error caught by the tests.
std::string gbk(text t);

// Converts between GBK, the program's inner encoding, and a UTF-8 terminal.
class gbk_codec {
 public:
  gbk_codec();
  ~gbk_codec();
  gbk_codec(const gbk_codec&) = delete;
  gbk_codec& operator=(const gbk_codec&) = delete;

  // The GBK bytes of `utf8`, or nothing when it is not valid UTF-8 or holds a
  // character that GBK cannot hold.
  std::optional<std::string> from_utf8(std::string_view utf8);

  // `gbk` as a UTF-8 terminal should show it: a double-byte character that is
  // one column wide there gets a space after it, so that it keeps the two
  // columns a GBK console gives it; bytes that are not GBK become U+FFFD.
  std::string to_terminal(std::string_view gbk);

 private:
  iconv_t to_gbk_;
  iconv_t from_gbk_;
  locale_t c_utf8_;
};

}  // namespace labdesk

#endif  // LABDESK_PLATFORM_ENCODING_H_
