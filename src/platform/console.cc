/*
 * Turns what the attendant types into numbers, GBK tokens and GBK lines. The readers share one
 * input buffer, in_buf_, with in_pos_ at its first unread byte, so each goes on where the last one
 * stopped. Only fill() reads the source, and it flushes the output first. next_token() skips
 * blanks and hands a token on in pieces to read_number() and read_text(), while read_line() walks
 * the buffer itself. A refused token is followed by a message and drop_line(), then the reader
 * tries again.
 */
#include "platform/console.h"

#include <algorithm>
#include <limits>

#include "platform/texts.h"

namespace labdesk {
namespace {

// Moves the cursor home, erases the screen, then erases the scroll-back.
constexpr std::string_view clear_sequence = "\x1b[H\x1b[2J\x1b[3J";

// A zero byte counts as a blank. The second byte of a GBK character is 0x40 or above, so none of
// these bytes can split one.
bool is_space(char c) {
  switch (c) {
    case ' ':
    case '\t':
    case '\r':
    case '\n':
    case '\v':
    case '\f':
    case '\0':
      return true;
    default:
      return false;
  }
}

}  // namespace

// Gives nothing for an empty token or a lone sign. The limit is checked after each digit, so the
// 64-bit value cannot overflow, however many digits follow.
std::optional<int32_t> parse_int32(std::string_view token) {
  bool negative = false;
  if (!token.empty() && (token[0] == '+' || token[0] == '-')) {
    negative = token[0] == '-';
    token.remove_prefix(1);
  }
  if (token.empty()) return std::nullopt;
  // The negative side reaches one further: "-2147483648" is taken, "2147483648" is not.
  int64_t limit = negative ? -int64_t{std::numeric_limits<int32_t>::min()}
                           : std::numeric_limits<int32_t>::max();
  int64_t value = 0;
  for (char c : token) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > limit) return std::nullopt;
  }
  return static_cast<int32_t>(negative ? -value : value);
}

console::console(input_source& in, printer& out)
    : in_(in), out_(out), enc_(out.encoding()) {}

// own_ is declared before out_ in the class, so the printer exists by the time out_ is bound to
// it. Keep that order.
console::console(input_source& in, output_sink& out, console_encoding enc)
    : in_(in), own_(std::in_place, out, enc), out_(*own_), enc_(enc) {}

void console::clear() {
  out_.print_raw(clear_sequence);
  flush();
}

std::optional<int32_t> console::read_number() {
  // Sign and eleven digits decide every 32-bit number once leading zeros
  // are dropped, so a longer token is never one, however long it is.
  constexpr size_t decisive_bytes = 12;
  for (;;) {
    std::string token;
    bool got = next_token([&](std::string_view piece) {
      for (char c : piece) {
        // A digit after a lone zero replaces it: "-007" is held as "-", "-0", "-0", then "-7".
        // Anything else is appended, so "0x" is still refused.
        bool leading_zero = token == "0" || token == "+0" || token == "-0";
        if (leading_zero && c >= '0' && c <= '9')
          token.back() = c;
        else if (token.size() < decisive_bytes)
          token.push_back(c);
      }
    });
    if (!got) return std::nullopt;
    if (std::optional<int32_t> value = parse_int32(token)) return value;
    print(platform_texts::not_a_number);
    drop_line();
  }
}

std::optional<std::string> console::read_text() {
  for (;;) {
    std::string token;
    // The token is judged piece by piece, each piece ending on a character
    // boundary; `unfinished` carries the rest over.
    std::string unfinished;
    bool storable = true;
    auto keep = [&](std::string_view bytes) {
      // Appends only what still fits: with 65530 bytes kept, six of ten new ones are taken.
      token.append(bytes.substr(
          0, max_token_bytes - std::min(max_token_bytes, token.size())));
    };
    bool got = next_token([&](std::string_view piece) {
      // After a bad piece the rest of the token is still consumed, but no longer judged.
      if (!storable) return;
      if (std::any_of(piece.begin(), piece.end(), is_control)) {
        storable = false;
        return;
      }
      unfinished.append(piece);
      std::string_view whole(unfinished);
      if (enc_ == console_encoding::gbk) {
        whole = whole.substr(0, whole_gbk_prefix(whole));
        // What GBK decodes is what every reader of the records can read.
        if (codec_.to_utf8(whole))
          keep(whole);
        else
          storable = false;
      } else {
        // Bytes of a character cut by the end of a piece wait here: E5 BC converts nothing until
        // A0 arrives and completes 张.
        whole = whole.substr(0, whole_utf8_prefix(whole));
        if (std::optional<std::string> converted = codec_.from_utf8(whole))
          keep(*converted);
        else
          storable = false;
      }
      // `whole` is a view into `unfinished`, so this must come after its last use.
      unfinished.erase(0, whole.size());
    });
    if (!got) return std::nullopt;
    // Bytes left over mean that the token ended inside a character.
    if (storable && unfinished.empty()) return token;
    print(platform_texts::not_storable);
    drop_line();
  }
}

std::optional<std::string> console::read_line() {
  for (;;) {
    flush();
    // Asked here as well as in fill(), because a line already in the buffer would be returned
    // without a fill.
    if (output_error() != 0) return std::nullopt;
    std::string line;
    bool ended = true;
    for (;;) {
      if (in_pos_ >= in_buf_.size() && !fill()) break;
      size_t lf = in_buf_.find('\n', in_pos_);
      size_t end = lf == std::string::npos ? in_buf_.size() : lf;
      // Beyond the limit the room is 0: the bytes are passed over but not kept, and the line is
      // still read to its line feed.
      size_t room = max_token_bytes - std::min(max_token_bytes, line.size());
      line.append(in_buf_, in_pos_, std::min(end - in_pos_, room));
      in_pos_ = lf == std::string::npos ? end : lf + 1;
      if (lf != std::string::npos) {
        ended = false;
        break;
      }
    }
    // A last line without a line feed still counts if it holds any byte.
    if (ended && line.empty()) return std::nullopt;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!line.empty() && blank(line.back())) line.pop_back();
    size_t first = 0;
    while (first < line.size() && blank(line[first])) ++first;
    line.erase(0, first);
    // A card reader may start its line with a byte-order mark, which GBK
    // cannot hold and nobody typed.
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    if (enc_ == console_encoding::utf8 && line.starts_with(bom))
      line.erase(0, bom.size());
    std::optional<std::string> gbk;
    if (!std::any_of(line.begin(), line.end(), is_control)) {
      if (enc_ == console_encoding::gbk)
        gbk = codec_.to_utf8(line) && whole_gbk_prefix(line) == line.size()
                  ? std::optional<std::string>(line)
                  : std::nullopt;
      else
        gbk = codec_.from_utf8(line);
    }
    if (gbk) return gbk;
    // No drop_line() here: the refused line has been taken whole, and dropping would lose the next
    // one.
    print(platform_texts::not_storable);
  }
}

void console::drop_line() {
  for (;;) {
    size_t lf = in_buf_.find('\n', in_pos_);
    if (lf != std::string::npos) {
      in_pos_ = lf + 1;
      return;
    }
    // If fill() then refuses to read, the buffer counts as used up, and later reads do not find
    // the dropped bytes.
    in_pos_ = in_buf_.size();
    if (!fill()) return;
  }
}

// Overwrites the buffer, so call it only once in_pos_ has reached the end.
bool console::fill() {
  flush();
  // Output that cannot be shown ends the dialogue as the input's end does.
  if (ended_ || output_error() != 0) return false;
  in_buf_.resize(65536);
  size_t got = in_.read(in_buf_.data(), in_buf_.size());
  in_buf_.resize(got);
  in_pos_ = 0;
  // The end is remembered, since a terminal could deliver more bytes after reporting it once.
  if (got == 0) ended_ = true;
  return got != 0;
}

// Leaves in_pos_ on the blank that ended the token, not past it. After "x\n5" is refused at x,
// drop_line() therefore finds that line's own line feed and keeps the 5.
template <typename consumer>
bool console::next_token(consumer take) {
  flush();
  if (output_error() != 0) return false;
  for (;;) {
    while (in_pos_ < in_buf_.size() && is_space(in_buf_[in_pos_])) ++in_pos_;
    if (in_pos_ < in_buf_.size()) break;
    if (!fill()) return false;
  }
  for (;;) {
    size_t end = in_pos_;
    while (end < in_buf_.size() && !is_space(in_buf_[end])) ++end;
    // The piece is valid only during the call, as fill() reuses the buffer. It is empty when a new
    // buffer starts with a blank.
    take(std::string_view(in_buf_).substr(in_pos_, end - in_pos_));
    in_pos_ = end;
    // The token goes on only when it reaches the end of what has been read.
    if (end < in_buf_.size() || !fill()) return true;
  }
}

}  // namespace labdesk
