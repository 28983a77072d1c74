/*
 * Two independent checks of a record's bytes, and builders of sample records to feed them. Both
 * checks peel labelled lines off the front of a string_view, so nothing is copied until digits are
 * converted. The well-formed check limits value lengths and takes a time part of any non-blank
 * bytes; the other wants digits and real dates, and turns each time into minutes to compare them.
 * Neither check implies the other.
 */
#include "support/record_check.h"

#include <string>

namespace labdesk::testing {
namespace {

// The labels and units as GBK bytes, written out so that the check does
// not share the writer's texts.
constexpr std::string_view label_id = "\xD1\xA7\xBA\xC5:";
constexpr std::string_view label_clas = "\xB0\xE0\xBC\xB6:";
constexpr std::string_view label_name = "\xD0\xD5\xC3\xFB:";
constexpr std::string_view label_begin = "\xC9\xCF\xBB\xFA\xCA\xB1\xBC\xE4:";
constexpr std::string_view label_end = "\xCF\xC2\xBB\xFA\xCA\xB1\xBC\xE4:";
constexpr std::string_view units[5] = {"\xC4\xEA", "\xD4\xC2", "\xC8\xD5",
                                       "\xCA\xB1", "\xB7\xD6"};

// Compares against the ASCII blanks and NUL directly, so GBK bytes above 0x7F pass whatever the
// locale or the sign of char.
bool is_token(std::string_view v) {
  if (v.empty()) return false;
  for (char c : v)
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' ||
        c == '\f' || c == '\0')
      return false;
  return true;
}

// Takes `prefix` off the front of `s`.
bool take(std::string_view& s, std::string_view prefix) {
  // substr() cuts short at the end of `s`, so a shorter `s` just fails to match and is left as it
  // was.
  if (s.substr(0, prefix.size()) != prefix) return false;
  s.remove_prefix(prefix.size());
  return true;
}

// A labelled line whose value has `min` to `max` bytes.
bool value_line(std::string_view& s, std::string_view label, size_t min,
                size_t max, std::string_view* value) {
  if (!take(s, label)) return false;
  size_t end = s.find("\r\n");
  if (end == std::string_view::npos || end < min || end > max) return false;
  *value = s.substr(0, end);
  // Drops the value and its CR LF, so that `s` starts at the next label for the following call.
  s.remove_prefix(end + 2);
  return is_token(*value);
}

// Parts `i` to 4 of a time, each of 1 to 4 bytes and followed by its unit,
// then the line end; any split that fits will do.
bool time_parts(std::string_view s, int i) {
  if (i == 5) return s == "\r\n";
  // Tries each length in turn, as a part may be any non-blank bytes, even those of a unit. For
  // "10" and its unit, length 1 leaves "0" before the unit and fails; length 2 fits.
  for (size_t len = 1; len <= 4 && len < s.size(); ++len) {
    std::string_view rest = s.substr(len);
    if (is_token(s.substr(0, len)) && take(rest, units[i]) &&
        time_parts(rest, i + 1))
      return true;
  }
  return false;
}

// Days since 1970-01-01 of a civil date (H. Hinnant's days_from_civil).
long long days_from_civil(long long y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day last. 2019-1-10 becomes year 2018, era
  // 5, yoe 18, doy 315, doe 6889, and so 730485 + 6889 - 719468 = 17906.
  y -= m <= 2;
  long long era = (y >= 0 ? y : y - 399) / 400;
  unsigned yoe = static_cast<unsigned>(y - era * 400);
  unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

bool real_day(long long y, long long m, long long d) {
  static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is tested before it indexes `days`; February's 29 is narrowed by the leap test
  // below.
  if (y > 9999 || m < 1 || m > 12 || d < 1 || d > days[m - 1]) return false;
  bool leap = y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
  return !(m == 2 && d == 29 && !leap);
}

// The moment of a time line's value "Y年M月D日h时m分", in minutes, or -1.
long long moment(std::string_view s) {
  long long parts[5];
  for (int i = 0; i < 5; ++i) {
    size_t n = 0;
    while (n < s.size() && s[n] >= '0' && s[n] <= '9') ++n;
    // Four digits at most also keep stoll() from throwing.
    if (n < 1 || n > 4) return -1;
    parts[i] = std::stoll(std::string(s.substr(0, n)));
    s.remove_prefix(n);
    if (!take(s, units[i])) return -1;
  }
  if (!s.empty() || !real_day(parts[0], parts[1], parts[2])) return -1;
  // Hours and minutes have no upper limit: 24 hours 5 minutes equals 0 hours 5 minutes of the next
  // day. 2019-1-10 8:30 gives 17906 * 1440 + 510 = 25785150.
  return days_from_civil(parts[0], static_cast<unsigned>(parts[1]),
                         static_cast<unsigned>(parts[2])) *
             1440 +
         parts[3] * 60 + parts[4];
}

}  // namespace

bool is_record_of(std::string_view bytes, std::string_view id) {
  std::string_view lines[5];
  const std::string_view labels[5] = {label_id, label_clas, label_name,
                                      label_begin, label_end};
  for (int i = 0; i < 5; ++i) {
    size_t end = bytes.find("\r\n");
    if (end == std::string_view::npos) return false;
    lines[i] = bytes.substr(0, end);
    bytes.remove_prefix(end + 2);
    if (!take(lines[i], labels[i])) return false;
  }
  // Bytes after the fifth line spoil the record.
  if (!bytes.empty() || lines[0] != id) return false;
  long long b = moment(lines[3]), e = moment(lines[4]);
  // A failed start is -1 and stops here; a failed end is then below `b`. Equal times pass, a start
  // before 1970 does not.
  return b >= 0 && e >= b;
}

bool is_well_formed_record(std::string_view bytes, std::string_view id) {
  std::string_view s = bytes, v;
  if (!value_line(s, label_id, 10, 10, &v) || v != id) return false;
  if (!value_line(s, label_clas, 6, 6, &v)) return false;
  if (!value_line(s, label_name, 1, 19, &v)) return false;
  size_t begin_end = s.find("\r\n");
  if (begin_end == std::string_view::npos) return false;
  // Keeps the CR LF, which time_parts() expects at its end; `end` takes all the rest, so trailing
  // bytes fail there.
  std::string_view begin = s.substr(0, begin_end + 2);
  std::string_view end = s.substr(begin_end + 2);
  return take(begin, label_begin) && time_parts(begin, 0) &&
         take(end, label_end) && time_parts(end, 0);
}

std::string retyped_record(std::string_view id, std::string_view name) {
  return "学号:" + std::string(id) + " 班级:180101 姓名:" + std::string(name) +
         " 上机时间:2019年1月10日8时30分 下机时间:2019年1月10日10时35分";
}

// Must keep the same values as retyped_record(). The literals are split before each digit because
// a hex escape would otherwise swallow it: "\xEA1" is one escape.
std::string retyped_record_bytes(std::string_view id, std::string_view name) {
  return std::string(label_id) + std::string(id) + "\r\n" +
         std::string(label_clas) + "180101\r\n" + std::string(label_name) +
         std::string(name) + "\r\n" + std::string(label_begin) +
         "2019\xC4\xEA"
         "1\xD4\xC2"
         "10\xC8\xD5"
         "8\xCA\xB1"
         "30\xB7\xD6\r\n" +
         std::string(label_end) +
         "2019\xC4\xEA"
         "1\xD4\xC2"
         "10\xC8\xD5"
         "10\xCA\xB1"
         "35\xB7\xD6\r\n";
}

std::string sample_record(std::string_view id, std::string_view clas,
                          std::string_view name) {
  const std::string times =
      "2019\xC4\xEA"
      "1\xD4\xC2"
      "10\xC8\xD5";
  return std::string(label_id) + std::string(id) + "\r\n" +
         std::string(label_clas) + std::string(clas) + "\r\n" +
         std::string(label_name) + std::string(name) + "\r\n" +
         std::string(label_begin) + times +
         "8\xCA\xB1"
         "30\xB7\xD6\r\n" +
         std::string(label_end) + times +
         "10\xCA\xB1"
         "5\xB7\xD6\r\n";
}

}  // namespace labdesk::testing
