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
