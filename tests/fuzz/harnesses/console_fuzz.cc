// The console's reader over any typed bytes, in both encodings: it never
// crashes, a number is given exactly when the token's value fits 32 bits,
// and a refusal takes the rest of its line.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/console.h"
#include "support/string_streams.h"

namespace {

bool blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' ||
         c == '\f' || c == '\0';
}

// The value of a decimal token, worked out without the console's code.
std::optional<int32_t> value_of(const std::string& t) {
  size_t i = t.size() > 0 && (t[0] == '+' || t[0] == '-') ? 1 : 0;
  if (i == t.size()) return std::nullopt;
  __int128 v = 0;
  for (size_t j = i; j < t.size(); ++j) {
    if (t[j] < '0' || t[j] > '9') return std::nullopt;
    v = v * 10 + (t[j] - '0');
    if (v > (__int128{1} << 40)) return std::nullopt;
  }
  if (t[0] == '-') v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  auto enc = data[0] & 1 ? labdesk::console_encoding::gbk
                         : labdesk::console_encoding::utf8;
  bool numbers = data[0] & 2;
  std::string typed(reinterpret_cast<const char*>(data) + 1, size - 1);

  labdesk::testing::string_input in(typed);
  labdesk::testing::string_output out;
  labdesk::console con(in, out, enc);
  if (!con.ok()) abort();
  if (numbers) {
    // The first number given is that of the first token that is one on a
    // line not dropped by an earlier refusal.
    std::optional<int32_t> want;
    size_t pos = 0;
    for (;;) {
      while (pos < typed.size() && blank(typed[pos])) ++pos;
      if (pos == typed.size()) break;
      size_t end = pos;
      while (end < typed.size() && !blank(typed[end])) ++end;
      want = value_of(typed.substr(pos, end - pos));
      if (want) break;
      size_t lf = typed.find('\n', end);
      pos = lf == std::string::npos ? typed.size() : lf + 1;
    }
    if (con.read_number() != want) abort();
  } else {
    while (std::optional<std::string> t = con.read_text())
      if (t->empty() || t->size() > labdesk::console::max_token_bytes) abort();
  }
  return 0;
}
