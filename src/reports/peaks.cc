#include "reports/peaks.h"

#include <algorithm>

namespace labdesk {

// The longest span counted minute by minute: about eight years, 16 MiB.
constexpr int64_t most_minutes = int64_t{1} << 22;

peaks::peaks(int64_t first, int64_t last) : first_(first) {
  if (last >= first && last - first < most_minutes)
    steps_.assign(static_cast<size_t>(last - first + 2), 0);
}

void peaks::add(int64_t start, int64_t end) {
  if (end <= start) return;
  if (!steps_.empty()) {
    ++steps_[static_cast<size_t>(start - first_)];
    --steps_[static_cast<size_t>(end - first_)];
    return;
  }
  changes_.push_back(start * 2 + 1);
  changes_.push_back(end * 2);
  sorted_ = false;
}

template <typename Each>
void peaks::each_span(Each each) {
  if (!steps_.empty()) {
    // Runs of minutes with one count; a use's end and the next's start at
    // one minute add up there, so touching uses are never in together.
    int64_t in = 0, from = first_;
    for (size_t i = 0; i < steps_.size(); ++i) {
      int64_t now = in + steps_[i];
      int64_t t = first_ + static_cast<int64_t>(i);
      if (now != in) {
        if (in > 0) each(from, t, in);
        from = t;
        in = now;
      }
    }
    return;
  }
  // At one minute the ends come before the starts: touching uses are
  // never in together.
  if (!sorted_) std::sort(changes_.begin(), changes_.end());
  sorted_ = true;
  // An odd number is a start; the minute is the number halved, down.
  auto minute = [](int64_t c) { return c >> 1; };
  int64_t in = 0;
  for (size_t i = 0; i < changes_.size(); ++i) {
    in += (changes_[i] & 1) != 0 ? 1 : -1;
    if (i + 1 < changes_.size() &&
        minute(changes_[i + 1]) > minute(changes_[i]) && in > 0)
      each(minute(changes_[i]), minute(changes_[i + 1]), in);
  }
}

std::array<int64_t, week_hours> peaks::by_weekhour() {
  std::array<int64_t, week_hours> most{};
  constexpr int64_t week = 7 * minutes_per_day;
  each_span([&](int64_t from, int64_t to, int64_t in) {
    // A span of a week or more is in every hour of the week.
    if (to - from >= week) {
      for (int64_t& m : most) m = std::max(m, in);
      return;
    }
    for (int64_t t = from; t < to;) {
      int64_t clock = t - day_of(t) * minutes_per_day;
      size_t at = static_cast<size_t>((weekday_of(t) - 1) * 24 + clock / 60);
      most[at] = std::max(most[at], in);
      t = std::min(to, t - clock % 60 + 60);
    }
  });
  return most;
}

void peaks::add_to(grouping by, std::vector<report_row>* rows) {
  if (by == grouping::weekhour) {
    std::array<int64_t, week_hours> most = by_weekhour();
    for (report_row& r : *rows)
      r.peak = most[static_cast<size_t>((r.labels.at(0).value - 1) * 24 +
                                        r.labels.at(1).value)];
    return;
  }
  std::map<int64_t, day_peak> days = by_day();
  for (report_row& r : *rows) {
    auto it = days.find(day_of(r.labels.at(0).value));
    r.peak = it == days.end() ? 0 : it->second.most;
    if (it != days.end()) r.peak_at = it->second.at;
  }
}

std::map<int64_t, peaks::day_peak> peaks::by_day() {
  std::map<int64_t, day_peak> days;
  each_span([&](int64_t from, int64_t to, int64_t in) {
    for (int64_t t = from; t < to;) {
      int64_t day = day_of(t);
      day_peak& p = days[day];
      if (in > p.most) p = {in, t};
      t = std::min(to, (day + 1) * minutes_per_day);
    }
  });
  return days;
}

}  // namespace labdesk
