/*
 * Converts text between UTF-8 and GBK through iconv, and measures, cuts and splits it on character
 * boundaries. Whole-text conversions go through convert_all, which gives everything or nothing;
 * the terminal functions walk the text with gbk_characters instead, so that a bad byte spoils only
 * its own place on the screen. Pure ASCII is the same in both encodings and mostly skips iconv. A
 * gbk_codec reuses its two descriptors and its locale from call to call without a lock, so two
 * threads must not share one at the same time.
 */
#include "platform/encoding.h"

#include <wchar.h>

#include <cstdlib>

namespace labdesk {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";  // U+FFFD

bool is_ascii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// Runs `cd` over all of `in`; nothing on any conversion error.
std::optional<std::string> convert_all(iconv_t cd, std::string_view in) {
  // The descriptor is reused, and a conversion that failed may have left state in it: this call
  // puts it back to its initial state.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  // Room for the worst case, so that output space never runs out: a two-byte GBK character takes
  // at most three bytes in UTF-8, and the other direction does not grow. Four bytes of GBK get 16
  // and need at most 6.
  std::string out(in.size() * 2 + 8, '\0');
  char* src = const_cast<char*>(in.data());
  size_t src_left = in.size();
  char* dst = out.data();
  size_t dst_left = out.size();
  // A character cut off at the end of `in` is an error to iconv too, so the whole text is refused,
  // not just its tail.
  if (iconv(cd, &src, &src_left, &dst, &dst_left) == static_cast<size_t>(-1))
    return std::nullopt;
  out.resize(out.size() - dst_left);
  return out;
}

// The code point of a UTF-8 sequence that iconv produced, so known valid.
char32_t decode_utf8(std::string_view s) {
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  if (s.size() == 1) return b(0);
  if (s.size() == 2) return (b(0) & 0x1F) << 6 | (b(1) & 0x3F);
  // The dash E2 80 94 gives 2 << 12 | 0 << 6 | 0x14, which is U+2014.
  if (s.size() == 3)
    return (b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
  return (b(0) & 0x07) << 18 | (b(1) & 0x3F) << 12 | (b(2) & 0x3F) << 6 |
         (b(3) & 0x3F);
}

bool is_gbk_trail(unsigned char c) {
  // The range takes in ASCII letters and some punctuation, so the answer means something only for
  // a byte that follows a lead byte.
  return c >= 0x40 && c <= 0xFE && c != 0x7F;
}

// Calls `each(bytes, utf8, double_byte)` for every character of `gbk` in
// turn, with `utf8` empty for bytes that are not GBK.
template <typename visit>
void gbk_characters(iconv_t from_gbk, std::string_view gbk, visit each) {
  size_t i = 0;
  while (i < gbk.size()) {
    unsigned char lead = static_cast<unsigned char>(gbk[i]);
    if (lead < 0x80) {
      each(gbk.substr(i, 1), gbk.substr(i, 1), false);
      ++i;
      continue;
    }
    // A lead without a fitting trail goes alone, and the next byte is read afresh: D5 20 yields a
    // bad D5 and then an ordinary space. A pair in range that GBK leaves unassigned is still
    // consumed as two bytes.
    bool pair = lead >= 0x81 && lead <= 0xFE && i + 1 < gbk.size() &&
                is_gbk_trail(static_cast<unsigned char>(gbk[i + 1]));
    size_t len = pair ? 2 : 1;
    std::optional<std::string> ch = convert_all(from_gbk, gbk.substr(i, len));
    // `utf8` may point into `ch`, which dies with this round: `each` must copy what it wants to
    // keep.
    each(gbk.substr(i, len), ch ? std::string_view(*ch) : std::string_view(),
         pair);
    i += len;
  }
}

}  // namespace

std::string gbk(text t) {
  if (is_ascii(t.utf8)) return std::string(t.utf8);
  iconv_t cd = iconv_open("GBK", "UTF-8");
  std::optional<std::string> out;
  if (cd != reinterpret_cast<iconv_t>(-1)) {
    out = convert_all(cd, t.utf8);
    iconv_close(cd);
  }
  if (!out) std::abort();  // a system text outside GBK: fix the text
  return *out;
}

// Values are appended as they are and never searched, so a "{}" inside one is not taken for a
// slot. Values beyond the last slot are dropped. "a{}b{}" with the single value X gives "aXb".
std::string gbk_filled(text t, std::initializer_list<std::string_view> values) {
  std::string out;
  std::string_view rest = t.utf8;
  auto v = values.begin();
  for (size_t at; (at = rest.find("{}")) != std::string_view::npos;) {
    out += gbk(text{rest.substr(0, at)});
    if (v != values.end()) out += *v++;
    rest.remove_prefix(at + 2);
  }
  return out += gbk(text{rest});
}

size_t whole_utf8_prefix(std::string_view utf8) {
  // Only the last three bytes can belong to an unfinished character.
  for (size_t back = 1; back <= 3 && back <= utf8.size(); ++back) {
    unsigned char c = static_cast<unsigned char>(utf8[utf8.size() - back]);
    if (c < 0x80) return utf8.size();
    if (c < 0xC0) continue;  // a continuation byte
    // The lead byte tells how long its character should be. For a text ending in E5 BC, BC is
    // skipped, then E5 at back = 2 wants 3 bytes, so both are left out.
    size_t len = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    return len > back ? utf8.size() - back : utf8.size();
  }
  // Reached for an empty text or a tail of continuation bytes alone; malformed input is left whole
  // for the converter to refuse.
  return utf8.size();
}

gbk_codec::gbk_codec()
    : to_gbk_(iconv_open("GBK", "UTF-8")),
      from_gbk_(iconv_open("UTF-8", "GBK")) {}

gbk_codec::~gbk_codec() {
  if (to_gbk_ != reinterpret_cast<iconv_t>(-1)) iconv_close(to_gbk_);
  if (from_gbk_ != reinterpret_cast<iconv_t>(-1)) iconv_close(from_gbk_);
  if (c_utf8_ != static_cast<locale_t>(0)) freelocale(c_utf8_);
}

bool gbk_codec::ok() const {
  return to_gbk_ != reinterpret_cast<iconv_t>(-1) &&
         from_gbk_ != reinterpret_cast<iconv_t>(-1);
}

int gbk_codec::width(char32_t c) {
  if (c_utf8_ == static_cast<locale_t>(0))
    c_utf8_ = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (c_utf8_ == static_cast<locale_t>(0)) return -1;
  // wcwidth follows the current locale. uselocale changes it for this thread only, and the old one
  // must be put back before returning.
  locale_t old = uselocale(c_utf8_);
  int w = wcwidth(static_cast<wchar_t>(c));
  uselocale(old);
  return w;
}

std::optional<std::string> gbk_codec::from_utf8(std::string_view utf8) {
  if (is_ascii(utf8)) return std::string(utf8);
  return convert_all(to_gbk_, utf8);
}

std::optional<std::string> gbk_codec::to_utf8(std::string_view gbk) {
  if (is_ascii(gbk)) return std::string(gbk);
  return convert_all(from_gbk_, gbk);
}

std::string gbk_codec::to_terminal(std::string_view gbk, shown how) {
  std::string out;
  out.reserve(gbk.size() * 2);
  gbk_characters(
      from_gbk_, gbk,
      [&](std::string_view bytes, std::string_view utf8, bool pair) {
        if (utf8.empty() || (how == shown::visible && is_control(bytes[0]))) {
          out.append(replacement);
          return;
        }
        out.append(utf8);
        // Only double-byte characters are padded, as ASCII takes one column on either terminal. A1
        // AA becomes U+2014, one column wide, and gets a space; widths of 2, 0 or -1 add nothing.
        if (how == shown::padded && pair && width(decode_utf8(utf8)) == 1)
          out.push_back(' ');
      });
  return out;
}

size_t gbk_codec::columns(std::string_view gbk) {
  size_t n = 0;
  gbk_characters(from_gbk_, gbk,
                 [&](std::string_view, std::string_view utf8, bool) {
                   if (utf8.empty() || is_control(utf8[0])) {
                     ++n;  // shown as U+FFFD
                     return;
                   }
                   int w = width(decode_utf8(utf8));
                   // Unknown (-1) and zero widths add nothing; the test comes before the cast,
                   // which would turn -1 into a huge count.
                   n += w > 0 ? static_cast<size_t>(w) : 0;
                 });
  return n;
}

std::string gbk_or_as_is(std::string_view utf8) {
  return gbk_codec().from_utf8(utf8).value_or(std::string(utf8));
}

bool is_control(char c) {
  unsigned char b = static_cast<unsigned char>(c);
  return b < 0x20 || b == 0x7F;
}

// Scans from the start because a GBK trail byte can look like a lead, so the end alone does not
// tell. In D5 C5 C8 the first pair moves i to 2, C8 would need a fourth byte, and 2 is returned.
size_t whole_gbk_prefix(std::string_view gbk) {
  size_t i = 0;
  while (i < gbk.size()) {
    unsigned char c = static_cast<unsigned char>(gbk[i]);
    size_t len = c >= 0x81 && c <= 0xFE ? 2 : 1;
    if (i + len > gbk.size()) break;
    i += len;
  }
  return i;
}

std::optional<std::vector<std::string>> gbk_words(std::string_view list) {
  std::vector<std::string> words;
  std::string word;
  // One round past the end stores the last word, so an empty list or a trailing comma meets the
  // empty-word check as well.
  for (size_t i = 0; i <= list.size(); ++i) {
    bool wide_comma =
        i + 1 < list.size() && list[i] == '\xA3' && list[i + 1] == '\xAC';
    if (i == list.size() || list[i] == ',' || wide_comma) {
      if (word.empty()) return std::nullopt;
      words.push_back(std::move(word));
      word.clear();
      i += wide_comma;
      continue;
    }
    // A GBK character's second byte may be any byte: it goes with the
    // first.
    word += list[i];
    // In B0 A3 AC the middle byte belongs to B0; taken singly, A3 AC would pass for a wide comma.
    if (static_cast<unsigned char>(list[i]) >= 0x81 && i + 1 < list.size())
      word += list[++i];
  }
  return words;
}

}  // namespace labdesk
