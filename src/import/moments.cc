#include "import/moments.h"

#include <cmath>
#include <string>
#include <vector>

#include "records/use.h"

namespace labdesk {
namespace {

// A text cut into its runs of digits and what lies between them, spaces
// around each piece kept apart.
struct pieces {
  std::vector<int64_t> numbers;
  std::vector<std::string> between;  // between[i] precedes numbers[i]
  std::vector<bool> spaced;          // whether between[i] had a space
  std::string after;                 // what follows the last number
};

bool is_space(char c) { return c == ' ' || c == '\t'; }

std::optional<pieces> cut(std::string_view s) {
  pieces p;
  std::string sep;
  bool space = false;
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c >= '0' && c <= '9') {
      int64_t n = 0;
      size_t digits = 0;
      for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++digits) {
        if (digits == 6) return std::nullopt;  // no part of a time is longer
        n = n * 10 + (s[i] - '0');
      }
      p.between.push_back(sep);
      p.spaced.push_back(space);
      p.numbers.push_back(n);
      sep.clear();
      space = false;
      continue;
    }
    if (is_space(c))
      space = true;
    else
      sep.push_back(c);
    ++i;
  }
  p.after = sep;
  if (p.numbers.empty()) return std::nullopt;
  return p;
}

bool one_of(const std::string& s, std::initializer_list<std::string_view> set) {
  for (std::string_view x : set)
    if (s == x) return true;
  return false;
}

// The date of the first three numbers of `p` when their separators make
// one: Y-M-D, Y/M/D, Y.M.D or Y年M月D日 (the 日 then being between[3] or
// `after`). Minutes of its midnight.
std::optional<int64_t> date_part(const pieces& p, bool* chinese) {
  if (p.numbers.size() < 3 || !p.between[0].empty()) return std::nullopt;
  const std::string& a = p.between[1];
  const std::string& b = p.between[2];
  *chinese = a == "年" && b == "月";
  if (!*chinese && !(a == b && one_of(a, {"-", "/", "."}))) return std::nullopt;
  int64_t year = p.numbers[0];
  if (year < 1900 || year > 9999 || p.numbers[1] > 12 || p.numbers[2] > 31)
    return std::nullopt;
  std::optional<int64_t> days =
      days_of(year, static_cast<unsigned>(p.numbers[1]),
              static_cast<unsigned>(p.numbers[2]));
  if (!days) return std::nullopt;
  return *days * minutes_per_day;
}

// The time of numbers[from..] of `p`, which follow `lead` (the separator
// before the hour, checked by the caller): H:M[:S], H时[M分[S秒]] or
// H点[M分]; every number after the hour two digits long or less.
std::optional<int64_t> time_part(const pieces& p, size_t from) {
  size_t n = p.numbers.size() - from;
  if (n < 1 || n > 3) return std::nullopt;
  int64_t h = p.numbers[from];
  int64_t m = n > 1 ? p.numbers[from + 1] : 0;
  int64_t sec = n > 2 ? p.numbers[from + 2] : 0;
  if (h > 23 || m > 59 || sec > 59) return std::nullopt;
  for (size_t i = from + 1; i < p.numbers.size(); ++i)
    if (p.spaced[i]) return std::nullopt;
  if (n == 1) {
    // An hour alone only with its unit: "8" could be anything.
    if (!one_of(p.after, {"时", "点"})) return std::nullopt;
    return h * 60;
  }
  const std::string& s1 = p.between[from + 1];
  bool colons = s1 == ":";
  if (!colons && !one_of(s1, {"时", "点"})) return std::nullopt;
  if (n == 3 && p.between[from + 2] != (colons ? ":" : "分"))
    return std::nullopt;
  if (colons) {
    if (!p.after.empty()) return std::nullopt;
  } else if (!(n == 2 ? one_of(p.after, {"分", ""})
                      : one_of(p.after, {"秒", ""}))) {
    return std::nullopt;
  }
  return h * 60 + m;
}

}  // namespace

std::optional<int64_t> moment_of_text(std::string_view text) {
  std::optional<pieces> p = cut(text);
  if (!p || p->numbers.size() < 4) return std::nullopt;
  bool chinese = false;
  std::optional<int64_t> day = date_part(*p, &chinese);
  if (!day) return std::nullopt;
  // Between the date and the hour: 日, a space or a T.
  const std::string& lead = p->between[3];
  bool ok =
      chinese ? lead == "日" : (lead.empty() ? p->spaced[3] : lead == "T");
  if (!ok) return std::nullopt;
  std::optional<int64_t> time = time_part(*p, 3);
  if (!time) return std::nullopt;
  return *day + *time;
}

std::optional<int64_t> day_of_text(std::string_view text) {
  std::optional<pieces> p = cut(text);
  if (!p || p->numbers.size() != 3) return std::nullopt;
  bool chinese = false;
  std::optional<int64_t> day = date_part(*p, &chinese);
  if (!day || p->after != (chinese ? "日" : "")) return std::nullopt;
  return day;
}

std::optional<int64_t> time_of_day_text(std::string_view text) {
  std::optional<pieces> p = cut(text);
  if (!p || !p->between[0].empty()) return std::nullopt;
  return time_part(*p, 0);
}

std::optional<int64_t> moment_of_serial(double serial, bool date1904) {
  if (!std::isfinite(serial) || serial < 0 || serial > 3e6) return std::nullopt;
  int64_t seconds = std::llround(serial * 86400.0);
  int64_t day = seconds / 86400;
  int64_t in_day = seconds % 86400;
  // Days from 1970-01-01 to each system's day 0.
  int64_t epoch_day;
  if (date1904) {
    epoch_day = -24107;  // 1904-01-01
  } else {
    // Lotus took 1900 for a leap year: from 1 March 1900 on, day 0 is
    // 1899-12-30; before it, 1899-12-31.
    epoch_day = day >= 61 ? -25569 : -25568;
    if (day == 60) return std::nullopt;  // 29 February 1900, never a day
  }
  int64_t days = epoch_day + day;
  civil_time c = civil(days * minutes_per_day);
  if (c.year < 1900 || c.year > 9999) return std::nullopt;
  return days * minutes_per_day + in_day / 60;
}

}  // namespace labdesk
