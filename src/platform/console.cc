#include "platform/console.h"

#include <langinfo.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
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

}  // namespace

size_t fd_input::read(char* buf, size_t n) {
  for (;;) {
    ssize_t got = ::read(fd_, buf, n);
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) return 0;
  }
}

void fd_output::write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t put = ::write(fd_, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return;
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

console_encoding encoding_from_locale() {
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  for (const char* name : {"GBK", "CP936", "GB2312", "GB18030"})
    if (strcasecmp(codeset, name) == 0) return console_encoding::gbk;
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
    : in_(in), out_(out), enc_(enc) {
  if (enc_ == console_encoding::utf8) codec_.emplace();
}

console::~console() { flush(); }

void console::print(std::string_view gbk_bytes) {
  if (enc_ == console_encoding::gbk)
    pending_.append(gbk_bytes);
  else
    pending_.append(codec_->to_terminal(gbk_bytes));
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
  for (;;) {
    std::optional<std::string> token = next_token();
    if (!token) return std::nullopt;
    if (std::optional<int32_t> value = parse_int32(*token)) return value;
    print(not_a_number);
  }
}

std::optional<std::string> console::read_text() {
  for (;;) {
    std::optional<std::string> token = next_token();
    if (!token) return std::nullopt;
    if (enc_ == console_encoding::gbk) return token;
    if (std::optional<std::string> bytes = codec_->from_utf8(*token))
      return bytes;
    print(not_storable);
  }
}

bool console::fill() {
  if (ended_) return false;
  flush();
  // Keep only what is not yet consumed, then append what the source gives.
  in_buf_.erase(0, in_pos_);
  in_pos_ = 0;
  size_t old = in_buf_.size();
  in_buf_.resize(old + 65536);
  size_t got = in_.read(in_buf_.data() + old, 65536);
  in_buf_.resize(old + got);
  if (got == 0) ended_ = true;
  return got != 0;
}

std::optional<std::string> console::next_token() {
  flush();
  for (;;) {
    while (in_pos_ < in_buf_.size() && is_space(in_buf_[in_pos_])) ++in_pos_;
    if (in_pos_ < in_buf_.size()) break;
    if (!fill()) return std::nullopt;
  }
  // The token's length so far; fill() keeps it at in_pos_.
  size_t len = 0;
  for (;;) {
    while (in_pos_ + len < in_buf_.size() && !is_space(in_buf_[in_pos_ + len]))
      ++len;
    if (in_pos_ + len < in_buf_.size() || !fill()) break;
  }
  std::string token = in_buf_.substr(in_pos_, len);
  in_pos_ += len;
  return token;
}

}  // namespace labdesk
