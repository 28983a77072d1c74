/*
 * Works out how many seat-minutes a lab had on offer and sets its use against them. parse_opening
 * fills the opening minutes of the weekdays; capacity combines them with the seats and the number
 * of times each weekday falls in the period; add_occupancy stores the result in the rows, from
 * which occupancy_text can make a percentage. Days count from 1970, minutes of the day run from 0
 * to 1440 and weekdays from 1, Monday, so array lookups take 1 off.
 */
#include "reports/occupancy.h"

#include <algorithm>

#include "billing/amount.h"
#include "platform/encoding.h"
#include "reports/grouping.h"
#include "reports/texts.h"

namespace labdesk {
namespace {

// "HH:MM", 00:00 to 24:00.
std::optional<int> clock_of(std::string_view s) {
  if (s.size() != 5 || s[2] != ':') return std::nullopt;
  for (size_t i : {0, 1, 3, 4})
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
  int h = (s[0] - '0') * 10 + (s[1] - '0');
  int m = (s[3] - '0') * 10 + (s[4] - '0');
  // 24:00 passes as 1440, the end of the day, while 24:01 is refused.
  if (m > 59 || h > 24 || (h == 24 && m != 0)) return std::nullopt;
  return h * 60 + m;
}

// The weekday a GBK name (一 to 日) stands for, 1 to 7.
std::optional<int> weekday_named(std::string_view gbk_name) {
  for (int d = 0; d < 7; ++d)
    if (gbk_name == gbk(report_texts::weekday_names[d])) return d + 1;
  return std::nullopt;
}

}  // namespace

bool parse_opening(std::string_view spec,
                   std::array<std::pair<int, int>, 7>* open) {
  std::array<bool, 7> days{};
  size_t eq = spec.find('=');
  if (eq == std::string_view::npos) {
    days.fill(true);
  } else {
    std::optional<std::vector<std::string>> names =
        gbk_words(spec.substr(0, eq));
    if (!names) return false;
    for (const std::string& name : *names) {
      std::optional<int> d = weekday_named(name);
      if (!d) return false;
      days[static_cast<size_t>(*d - 1)] = true;
    }
    spec.remove_prefix(eq + 1);
  }
  if (spec.size() != 11 || spec[5] != '-') return false;
  std::optional<int> from = clock_of(spec.substr(0, 5));
  std::optional<int> to = clock_of(spec.substr(6));
  // Equal ends are allowed and make a closed day. The table is written only after this last check,
  // so a refused spec leaves it untouched, and days not named keep their hours.
  if (!from || !to || *to < *from) return false;
  for (size_t d = 0; d < 7; ++d)
    if (days[d]) (*open)[d] = {*from, *to};
  return true;
}

capacity::capacity(const occupancy_rule& rule, int64_t from_day, int64_t to_day)
    : rule_(rule), from_day_(from_day), to_day_(to_day) {
  int64_t n = std::max<int64_t>(0, to_day - from_day + 1);
  // The weekday of day d comes back every 7 days, so it occurs (n - d) / 7 times, rounded up. In
  // 15 days from a Monday, Monday (d = 0) gets 21 / 7 = 3 and Tuesday (d = 1) 20 / 7 = 2. A period
  // that ends before it starts has n = 0 and counts nothing.
  for (int64_t d = 0; d < std::min<int64_t>(n, 7); ++d)
    days_[static_cast<size_t>(weekday_of((from_day + d) * minutes_per_day) -
                              1)] += (n - d + 6) / 7;
}

// The overlap of from..to with the day's opening hours. Open from 08:30 (510), the hour from 480
// to 540 has 540 - 510 = 30 minutes; the outer max turns the negative result of an hour outside
// them into 0.
int64_t capacity::open_in(int weekday, int from, int to) const {
  auto [a, b] = rule_.open[static_cast<size_t>(weekday - 1)];
  return std::max(0, std::min(b, to) - std::max(a, from));
}

int64_t capacity::of_weekhour(int weekday, int hour) const {
  return rule_.seats * days_[static_cast<size_t>(weekday - 1)] *
         open_in(weekday, hour * 60, hour * 60 + 60);
}

int64_t capacity::of_hour(int hour) const {
  int64_t all = 0;
  for (int d = 1; d <= 7; ++d) all += of_weekhour(d, hour);
  return all;
}

int64_t capacity::of_weekday(int weekday) const {
  return rule_.seats * days_[static_cast<size_t>(weekday - 1)] *
         open_in(weekday, 0, minutes_per_day);
}

int64_t capacity::of_day(int64_t day) const {
  if (day < from_day_ || day > to_day_) return 0;
  int weekday = weekday_of(day * minutes_per_day);
  return rule_.seats * open_in(weekday, 0, minutes_per_day);
}

int64_t capacity::of_month(int64_t day) const {
  civil_time t = civil(day * minutes_per_day);
  // Steps back to the first of the month, or to the period's start if that is later: from 2 March,
  // t.day - 1 = 1 day back.
  int64_t first = std::max(from_day_, day - (t.day - 1));
  int64_t all = 0;
  for (int64_t d = first; d <= to_day_; ++d) {
    civil_time c = civil(d * minutes_per_day);
    if (c.month != t.month || c.year != t.year) break;
    all += of_day(d);
  }
  return all;
}

int64_t capacity::total() const {
  int64_t all = 0;
  for (int d = 1; d <= 7; ++d) all += of_weekday(d);
  return all;
}

// The labels must match the grouping: the weekday comes before the hour for weekhour, and day and
// month labels hold moments in minutes, which day_of turns into day numbers.
void add_occupancy(grouping by, const capacity& cap,
                   std::vector<report_row>* rows) {
  for (report_row& r : *rows) {
    const std::vector<label>& l = r.labels;
    switch (by) {
      case grouping::hour:
        r.sum.open = cap.of_hour(static_cast<int>(l.at(0).value));
        break;
      case grouping::weekday:
        r.sum.open = cap.of_weekday(static_cast<int>(l.at(0).value));
        break;
      case grouping::weekhour:
        r.sum.open = cap.of_weekhour(static_cast<int>(l.at(0).value),
                                     static_cast<int>(l.at(1).value));
        break;
      case grouping::day:
        r.sum.open = cap.of_day(day_of(l.at(0).value));
        break;
      case grouping::month:
        r.sum.open = cap.of_month(day_of(l.at(0).value));
        break;
      // Other groupings leave the row's open minutes as they were.
      default:
        break;
    }
  }
}

bool within_opening(const occupancy_rule& rule, const use& u) {
  // Each day's part of the use, split at midnight.
  for (int64_t t = u.start; t < u.end;) {
    int64_t day = day_of(t);
    int64_t next = std::min(u.end, (day + 1) * minutes_per_day);
    auto [a, b] = rule.open[static_cast<size_t>(weekday_of(t) - 1)];
    // Both offsets count from the day of t, so a part ending at midnight ends at 1440, not 0, and
    // fits a day open until 24:00. With hours 08:00 to 22:00, a use from 21:00 to 09:00 fails on
    // its first part, as 1440 is past 1320.
    int64_t from = t - day * minutes_per_day, to = next - day * minutes_per_day;
    if (from < a || to > b) return false;
    t = next;
  }
  return true;
}

std::optional<std::string> occupancy_text(int64_t used, int64_t open) {
  if (open <= 0) return std::nullopt;
  // Tenths of a percent, rounded half up, in integers: no double's error.
  amount tenths = (static_cast<amount>(used) * 2000 + open) / (2 * open);
  // For 2 used of 3 open, (4000 + 3) / 6 is 667 tenths, shown as "66.7"; use beyond the opening
  // hours can pass 100.
  int64_t t = static_cast<int64_t>(tenths);
  return std::to_string(t / 10) + "." + std::to_string(t % 10);
}

}  // namespace labdesk
