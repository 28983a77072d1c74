#ifndef LABDESK_REPORTS_OCCUPANCY_H_
#define LABDESK_REPORTS_OCCUPANCY_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/use.h"
#include "reports/grouping.h"

namespace labdesk {

// The lab's seats and the hours it is open on each weekday (Monday first),
// in minutes of the day, from <= to: what turns minutes of use into how
// full the lab was.
struct occupancy_rule {
  int64_t seats = 0;
  std::array<std::pair<int, int>, 7> open;
  occupancy_rule() { open.fill({0, minutes_per_day}); }
};

// Sets the hours of `spec` into `open`: "08:00-22:00" for every day, or
// "六,日=09:00-17:00" (GBK; commas of either width) for those days; false
// when it is neither, or its end is before its start. "24:00" is the end
// of the day.
bool parse_opening(std::string_view spec,
                   std::array<std::pair<int, int>, 7>* open);

// The open seat-minutes of the days from `from_day` to `to_day` (days since
// 1970, both included): of each hour of the week, hour of the day, weekday,
// day and month, and in all.
class capacity {
 public:
  capacity(const occupancy_rule& rule, int64_t from_day, int64_t to_day);

  int64_t of_weekhour(int weekday, int hour) const;  // weekday 1 to 7
  int64_t of_hour(int hour) const;
  int64_t of_weekday(int weekday) const;
  int64_t of_day(int64_t day) const;  // 0 outside the period
  // The month that holds `day`, within the period.
  int64_t of_month(int64_t day) const;
  int64_t total() const;

 private:
  int64_t open_in(int weekday, int from, int to) const;

  occupancy_rule rule_;
  int64_t from_day_, to_day_;
  std::array<int64_t, 7> days_{};  // the period's days of each weekday
};

// Sets each row's open seat-minutes, the rows of `by` (hour, weekday,
// weekhour, day or month), from `cap`.
void add_occupancy(grouping by, const capacity& cap,
                   std::vector<report_row>* rows);

// Whether every minute of `u` falls within the opening hours of `rule`.
bool within_opening(const occupancy_rule& rule, const use& u);

// `used` seat-minutes against `open` ones as a percentage to one decimal,
// rounded half up ("37.5"); none when nothing was open.
std::optional<std::string> occupancy_text(int64_t used, int64_t open);

}  // namespace labdesk

#endif  // LABDESK_REPORTS_OCCUPANCY_H_
