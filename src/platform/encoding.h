#ifndef LABDESK_PLATFORM_ENCODING_H_
#define LABDESK_PLATFORM_ENCODING_H_

#include <iconv.h>
#include <locale.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace labdesk {

// One of the system's own texts: readable UTF-8 in the source. It becomes GBK
// bytes before it reaches the console or a file.
struct text {
  std::string_view utf8;
};

// The GBK bytes of a system text with its "{}" slots filled, in order, by
// `values` (GBK); a slot without a value stays empty.
std::string gbk_filled(text t, std::initializer_list<std::string_view> values);

// The GBK bytes of a system text. The texts are known to be GBK-clean, so a
// character GBK lacks is a programming error caught by the tests. Needs the
// converter, which the program makes sure of at start (gbk_codec::ok) and
// keeps loaded while it runs.
std::string gbk(text t);

// How many leading bytes of `utf8` end on a character boundary: all but an
// unfinished character at the end.
size_t whole_utf8_prefix(std::string_view utf8);

// How many leading bytes of `gbk` end on a character boundary: all but a
// lead byte whose trail has not come yet.
size_t whole_gbk_prefix(std::string_view gbk);

// The GBK bytes of the UTF-8 text `utf8`, or its bytes as they are where
// GBK cannot hold it: for a message of another program (a server's), said
// among our own.
std::string gbk_or_as_is(std::string_view utf8);

// Whether `c` is a control byte (00 to 1F, 7F): no record value holds one,
// and no terminal should be sent one from a record.
bool is_control(char c);

// The words of GBK `list` between commas of either width ("制表,审核",
// "六，日"), a character's second byte never taken for a comma; none when
// a word is empty.
std::optional<std::vector<std::string>> gbk_words(std::string_view list);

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

  // How GBK bytes are shown on a UTF-8 terminal.
  enum class shown {
    // The program's own texts: a double-byte character that is one column
    // wide there gets a space after it, so that it keeps the two columns a
    // GBK console gives it and the menu stays a box.
    padded,
    // Text read from a record: converted, nothing added, so that what is
    // retyped from the screen is what the file holds.
    as_stored,
    // As stored, but every control byte (00 to 1F, 7F) shown as U+FFFD, so
    // that a foreign file cannot drive the terminal.
    visible,
  };

  // `gbk` as a UTF-8 terminal should show it; bytes that are not GBK
  // become U+FFFD.
  std::string to_terminal(std::string_view gbk, shown how = shown::padded);

  // The columns that `gbk` takes on a UTF-8 terminal when shown `visible`:
  // wcwidth in C.UTF-8, whatever the user's locale.
  size_t columns(std::string_view gbk);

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
