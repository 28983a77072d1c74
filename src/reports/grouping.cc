#include "reports/grouping.h"

#include <algorithm>
#include <cstdio>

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

void groups::add(const use& u, amount fee) {
  if (by_ == grouping::hour) {
    std::array<int64_t, 24> minutes = minutes_by_hour(u);
    for (size_t h = 0; h < 24; ++h) {
      hours_[h].minutes += minutes[h];
      hours_[h].records += minutes[h] > 0;
    }
    return;
  }
  std::pair<int64_t, std::string> key;
  std::string label;
  if (by_ == grouping::clas) {
    key = {0, u.clas};
    label = u.clas;
  } else if (by_ == grouping::day) {
    key = {day_of(u.start), ""};
    label = date_text(u.start);
  } else {
    civil_time t = civil(u.start);
    key = {t.year * 12 + t.month, ""};
    label = month_text(u.start);
  }
  auto [it, added] = rows_.try_emplace(std::move(key), row{label, {}});
  totals& sum = it->second.sum;
  ++sum.records;
  sum.minutes += u.minutes();
  sum.fee += fee;
}

std::vector<groups::row> groups::rows() const {
  std::vector<row> out;
  if (by_ == grouping::hour) {
    for (size_t h = 0; h < 24; ++h) {
      char label[3];
      std::snprintf(label, sizeof label, "%02zu", h);
      out.push_back({label, hours_[h]});
    }
    return out;
  }
  for (const auto& [key, r] : rows_) out.push_back(r);
  return out;
}

}  // namespace labdesk
