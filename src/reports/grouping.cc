#include "reports/grouping.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

#include "platform/encoding.h"
#include "reports/texts.h"

namespace labdesk {

std::array<int64_t, 24> minutes_by_hour(const use& u) {
  std::array<int64_t, 24> by_hour{};
  int64_t whole_days = u.minutes() / minutes_per_day;
  by_hour.fill(whole_days * 60);
  // What is left is shorter than a day: at most 25 hours touched.
  for (int64_t t = u.start + whole_days * minutes_per_day; t < u.end;) {
    int64_t clock = t - day_of(t) * minutes_per_day;
    int64_t next = std::min(u.end, t - clock % 60 + 60);
    by_hour[static_cast<size_t>(clock / 60)] += next - t;
    t = next;
  }
  return by_hour;
}

int weekday_of(int64_t minutes) {
  // 1970-01-01 was a Thursday.
  int64_t d = (day_of(minutes) + 3) % 7;
  return static_cast<int>(d < 0 ? d + 7 : d) + 1;
}

namespace {

constexpr int64_t minutes_per_week = 7 * minutes_per_day;

// Hands `each` the hour of the week and the minutes there of every hour
// that the part of `u` after its whole weeks touches, in order: at most
// 169, since that part is shorter than a week.
template <typename each_fn>
void each_weekhour_past_weeks(const use& u, each_fn each) {
  int64_t whole_weeks = u.minutes() / minutes_per_week;
  for (int64_t t = u.start + whole_weeks * minutes_per_week; t < u.end;) {
    int64_t clock = t - day_of(t) * minutes_per_day;
    int64_t next = std::min(u.end, t - clock % 60 + 60);
    each(static_cast<size_t>((weekday_of(t) - 1) * 24 + clock / 60), next - t);
    t = next;
  }
}

}  // namespace

std::array<int64_t, week_hours> minutes_by_weekhour(const use& u) {
  std::array<int64_t, week_hours> by{};
  by.fill(u.minutes() / minutes_per_week * 60);
  each_weekhour_past_weeks(u, [&](size_t at, int64_t m) { by[at] += m; });
  return by;
}

std::string label_text(const label& l) {
  switch (l.what) {
    case label::kind::moment:
      return moment_text(l.value);
    case label::kind::day:
      return date_text(l.value);
    case label::kind::month:
      return month_text(l.value);
    case label::kind::hour: {
      char hh[24];
      std::snprintf(hh, sizeof hh, "%02lld", static_cast<long long>(l.value));
      return hh;
    }
    case label::kind::weekday:
      return gbk(report_texts::weekday_names[(l.value + 6) % 7]);
    default:
      return l.text;
  }
}

report_row row_of(const use& u, amount fee) {
  report_row r;
  r.labels = {u.number, u.clas, u.name, label(label::kind::moment, u.start),
              label(label::kind::moment, u.end)};
  r.sum.add(u.minutes(), fee);
  return r;
}

void groups::add(const use& u, amount fee) {
  if (by_ == grouping::weekhour) {
    // Shorter than a week less an hour, a use touches no hour of the week
    // twice: its hours are added as they are walked, not over all 168.
    if (u.minutes() < static_cast<int64_t>(week_hours - 1) * 60) {
      each_weekhour_past_weeks(u, [&](size_t at, int64_t m) {
        week_[at].minutes += m;
        ++week_[at].records;
      });
      return;
    }
    std::array<int64_t, week_hours> minutes = minutes_by_weekhour(u);
    for (size_t h = 0; h < week_hours; ++h) {
      week_[h].minutes += minutes[h];
      week_[h].records += minutes[h] > 0;
    }
    return;
  }
  if (by_ == grouping::weekday) {
    std::array<int64_t, week_hours> minutes = minutes_by_weekhour(u);
    // A day counts a use once, however many of its hours it took.
    for (size_t d = 0; d < 7; ++d) {
      auto from = minutes.begin() + static_cast<ptrdiff_t>(d * 24);
      int64_t m = std::accumulate(from, from + 24, int64_t{0});
      days_[d].minutes += m;
      days_[d].records += m > 0;
    }
    return;
  }
  if (by_ == grouping::hour) {
    std::array<int64_t, 24> minutes = minutes_by_hour(u);
    for (size_t h = 0; h < 24; ++h) {
      hours_[h].minutes += minutes[h];
      hours_[h].records += minutes[h] > 0;
    }
    return;
  }
  std::pair<int64_t, std::string> key;
  std::vector<label> labels;
  switch (by_) {
    case grouping::clas:
      key = {0, u.clas};
      labels = {u.clas};
      break;
    case grouping::day:
      key = {day_of(u.start), ""};
      labels = {label(label::kind::day, u.start)};
      break;
    default: {  // month
      civil_time t = civil(u.start);
      key = {t.year * 12 + t.month, ""};
      labels = {label(label::kind::month, u.start)};
      break;
    }
  }
  auto [it, added] = groups_.try_emplace(std::move(key));
  group& g = it->second;
  if (added) g.labels = std::move(labels);
  g.sum.add(u.minutes(), fee);
}

std::vector<report_row> groups::rows() const {
  std::vector<report_row> out;
  if (by_ == grouping::weekday) {
    for (int d = 0; d < 7; ++d)
      out.push_back({{label(label::kind::weekday, d + 1)},
                     days_[static_cast<size_t>(d)]});
    return out;
  }
  if (by_ == grouping::weekhour) {
    for (size_t h = 0; h < week_hours; ++h)
      if (week_[h].records > 0)
        out.push_back({{label(label::kind::weekday, h / 24 + 1),
                        label(label::kind::hour, h % 24)},
                       week_[h]});
    return out;
  }
  if (by_ == grouping::hour) {
    for (size_t h = 0; h < 24; ++h)
      out.push_back(
          {{label(label::kind::hour, static_cast<int64_t>(h))}, hours_[h]});
    return out;
  }
  for (const auto& [key, g] : groups_) out.push_back({g.labels, g.sum});
  return out;
}

}  // namespace labdesk
