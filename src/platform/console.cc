#include "platform/console.h"

#include <langinfo.h>
#include <poll.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace labdesk {
namespace {

constexpr text not_a_number{"\t请输入整数\n"};
constexpr text not_storable{"\t输入含有无法保存的字符，请重新输入\n"};
constexpr std::string_view clear_sequence = "\x1b[H\x1b[2J\x1b[3J";

// Output waiting beyond this is handed on even without a read, so a long
// search does not hold megabytes.
constexpr size_t flush_threshold = 64 * 1024;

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

// Waits until `fd` is ready for `events`, for a descriptor that another
// program left non-blocking.
void wait_for(int fd, short events) {
  pollfd p = {fd, events, 0};
  while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
}

bool would_block(int err) { return err == EAGAIN || err == EWOULDBLOCK; }

}  // namespace

size_t fd_input::read(char* buf, size_t n) {
  for (;;) {
    ssize_t got = ::read(fd_, buf, n);
    if (got >= 0) return static_cast<size_t>(got);
    if (would_block(errno))
      wait_for(fd_, POLLIN);
    else if (errno != EINTR)
      return 0;
  }
}

void fd_output::write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t put = ::write(fd_, bytes.data(), bytes.size());
    if (put < 0) {
      if (would_block(errno))
        wait_for(fd_, POLLOUT);
      else if (errno != EINTR)
        return;
      continue;
    }
    bytes.remove_prefix(static_cast<size_t>(put));
  }
}

size_t string_input::read(char* buf, size_t n) {
  size_t len = std::min(n, bytes_.size() - pos_);
  bytes_.copy(buf, len, pos_);
  pos_ += len;
  return len;
}

namespace {

constexpr const char* gbk_codesets[] = {"GBK", "CP936", "GB2312", "GB18030"};

}  // namespace

console_encoding encoding_from_locale() {
  if (std::setlocale(LC_CTYPE, "") == nullptr) {
    // Not installed, as zh_CN.GBK is not on a stock system; the terminal
    // still uses the encoding that the name says.
    for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      const char* name = std::getenv(var);
      if (name != nullptr && *name != '\0') return encoding_named(name);
    }
    return console_encoding::utf8;
  }
  const char* codeset = nl_langinfo(CODESET);
  for (const char* name : gbk_codesets)
    if (strcasecmp(codeset, name) == 0) return console_encoding::gbk;
  return console_encoding::utf8;
}

console_encoding encoding_named(const std::string& locale_name) {
  for (const char* name : gbk_codesets)
    if (strcasestr(locale_name.c_str(), name) != nullptr)
      return console_encoding::gbk;
  return console_encoding::utf8;
}

std::optional<int32_t> parse_int32(std::string_view token) {
  bool negative = false;
  if (!token.empty() && (token[0] == '+' || token[0] == '-')) {
    negative = token[0] == '-';
    token.remove_prefix(1);
  }
  if (token.empty()) return std::nullopt;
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

console::console(input_source& in, output_sink& out, console_encoding enc)
    : in_(in), out_(out), enc_(enc) {}

console::~console() { flush(); }

void console::print(std::string_view gbk_bytes) {
  if (enc_ == console_encoding::gbk)
    pending_.append(gbk_bytes);
  else
    pending_.append(codec_.to_terminal(gbk_bytes));
  if (pending_.size() >= flush_threshold) flush();
}

void console::print(text t) { print(gbk(t)); }

void console::clear() {
  pending_.append(clear_sequence);
  flush();
}

void console::flush() {
  if (pending_.empty()) return;
  out_.write(pending_);
  pending_.clear();
}

std::optional<int32_t> console::read_number() {
  // Sign and eleven digits decide every 32-bit number once leading zeros
  // are dropped, so a longer token is never one, however long it is.
  constexpr size_t decisive_bytes = 12;
  for (;;) {
    std::string token;
    bool got = next_token([&](std::string_view piece) {
      for (char c : piece) {
        bool leading_zero = token == "0" || token == "+0" || token == "-0";
        if (leading_zero && c >= '0' && c <= '9')
          token.back() = c;
        else if (token.size() < decisive_bytes)
          token.push_back(c);
      }
    });
    if (!got) return std::nullopt;
    if (std::optional<int32_t> value = parse_int32(token)) return value;
    print(not_a_number);
  }
}

std::optional<std::string> console::read_text() {
  for (;;) {
    std::string token;
    // A UTF-8 terminal's token is converted piece by piece, each piece
    // ending on a character boundary; `unfinished` carries the rest over.
    std::string unfinished;
    bool storable = true;
    auto keep = [&](std::string_view bytes) {
      token.append(bytes.substr(
          0, max_token_bytes - std::min(max_token_bytes, token.size())));
    };
    bool got = next_token([&](std::string_view piece) {
      if (enc_ == console_encoding::gbk) return keep(piece);
      if (!storable) return;
      unfinished.append(piece);
      size_t whole = whole_utf8_prefix(unfinished);
      std::optional<std::string> converted =
          codec_.from_utf8(std::string_view(unfinished).substr(0, whole));
      unfinished.erase(0, whole);
      if (converted)
        keep(*converted);
      else
        storable = false;
    });
    if (!got) return std::nullopt;
    if (storable && unfinished.empty()) return token;
    print(not_storable);
  }
}

bool console::fill() {
  if (ended_) return false;
  flush();
  in_buf_.resize(65536);
  size_t got = in_.read(in_buf_.data(), in_buf_.size());
  in_buf_.resize(got);
  in_pos_ = 0;
  if (got == 0) ended_ = true;
  return got != 0;
}

template <typename consumer>
bool console::next_token(consumer take) {
  flush();
  for (;;) {
    while (in_pos_ < in_buf_.size() && is_space(in_buf_[in_pos_])) ++in_pos_;
    if (in_pos_ < in_buf_.size()) break;
    if (!fill()) return false;
  }
  for (;;) {
    size_t end = in_pos_;
    while (end < in_buf_.size() && !is_space(in_buf_[end])) ++end;
    take(std::string_view(in_buf_).substr(in_pos_, end - in_pos_));
    in_pos_ = end;
    // The token goes on only when it reaches the end of what has been read.
    if (end < in_buf_.size() || !fill()) return true;
  }
}

}  // namespace labdesk
