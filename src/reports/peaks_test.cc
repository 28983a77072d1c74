#include "reports/peaks.h"

#include <gtest/gtest.h>

namespace labdesk {
namespace {

constexpr int64_t day = 1440;
const int64_t monday = *days_of(2019, 3, 4);  // a Monday

int64_t at(int64_t d, int hour, int minute = 0) {
  return (monday + d) * day + hour * 60 + minute;
}

// Worked out by hand: the most in at once, per day with the minute it
// began, and per hour of the week.
// Both ways of counting: each minute of a short span, or each start and
// end of a long one.
std::vector<peaks> both() {
  std::vector<peaks> p;
  p.emplace_back(at(-1, 0), at(20, 0));
  p.emplace_back();
  return p;
}

TEST(Peaks, TheMostInAtOnce) {
  for (peaks& p : both()) {
    p.add(at(0, 8), at(0, 10));         // in 08:00-10:00
    p.add(at(0, 10), at(0, 11));        // touches it: never in together
    p.add(at(0, 9, 30), at(0, 9, 45));  // two in from 09:30
    p.add(at(0, 9, 40), at(0, 12));     // three in from 09:40
    p.add(at(0, 23), at(1, 1));         // over midnight
    p.add(at(1, 0, 30), at(1, 0, 30));  // no minutes: never in
    p.add(at(7, 9, 0), at(7, 9, 50));   // the next Monday, alone
    std::map<int64_t, peaks::day_peak> days = p.by_day();
    ASSERT_EQ(days.size(), 3u);
    EXPECT_EQ(days[monday].most, 3);
    EXPECT_EQ(days[monday].at, at(0, 9, 40));
    EXPECT_EQ(days[monday + 1].most, 1);
    EXPECT_EQ(days[monday + 1].at, at(1, 0));
    EXPECT_EQ(days[monday + 7].most, 1);
    std::array<int64_t, week_hours> hours = p.by_weekhour();
    EXPECT_EQ(hours[8], 1);
    EXPECT_EQ(hours[9], 3);
    EXPECT_EQ(hours[10], 2);  // 10:00-11:00 and the one till 12:00
    EXPECT_EQ(hours[11], 1);
    EXPECT_EQ(hours[12], 0);
    EXPECT_EQ(hours[23], 1);
    EXPECT_EQ(hours[24], 1);  // Tuesday 00
    EXPECT_EQ(hours[25], 0);
  }
}

TEST(Peaks, AUseOfAWeekIsInEveryHour) {
  for (peaks& p : both()) {
    p.add(at(0, 8), at(8, 8));
    p.add(at(2, 8), at(2, 9));
    std::array<int64_t, week_hours> hours = p.by_weekhour();
    for (size_t h = 0; h < week_hours; ++h)
      EXPECT_EQ(hours[h], h == 2 * 24 + 8 ? 2 : 1) << h;
  }
}

}  // namespace
}  // namespace labdesk
