#include "reports/occupancy.h"

#include <gtest/gtest.h>

#include "platform/encoding.h"

namespace labdesk {
namespace {

constexpr int64_t day = 1440;
// 2019-03-04 was a Monday.
const int64_t monday = *days_of(2019, 3, 4);

int64_t at(int64_t d, int hour, int minute = 0) {
  return d * day + hour * 60 + minute;
}

TEST(Opening, HoursForEveryDayOrSomeDays) {
  struct {
    const char* spec;  // UTF-8
    bool ok;
    std::pair<int, int> monday, saturday;
  } cases[] = {
      {"08:00-22:00", true, {480, 1320}, {480, 1320}},
      {"六,日=09:00-17:00", true, {0, 1440}, {540, 1020}},
      {"六，日=09:00-17:00", true, {0, 1440}, {540, 1020}},
      {"一=00:00-24:00", true, {0, 1440}, {0, 1440}},
      {"一=10:00-10:00", true, {600, 600}, {0, 1440}},  // closed that day
      {"22:00-08:00", false, {}, {}},
      {"8:00-22:00", false, {}, {}},
      {"08:00-24:01", false, {}, {}},
      {"08:60-22:00", false, {}, {}},
      {"=08:00-22:00", false, {}, {}},
      {"六,=08:00-22:00", false, {}, {}},
      {"七=08:00-22:00", false, {}, {}},
      {"六日=08:00-22:00", false, {}, {}},
  };
  gbk_codec codec;
  for (const auto& c : cases) {
    occupancy_rule r;
    bool ok = parse_opening(*codec.from_utf8(c.spec), &r.open);
    EXPECT_EQ(ok, c.ok) << c.spec;
    if (!ok || !c.ok) continue;
    EXPECT_EQ(r.open[0], c.monday) << c.spec;
    EXPECT_EQ(r.open[5], c.saturday) << c.spec;
  }
}

// Worked out by hand over two weeks and a day, Monday 2019-03-04 to
// Monday 2019-03-18: three Mondays, two of every other day; 10 seats, open
// 08:00 to 22:00, at the weekend 09:00 to 17:00.
TEST(Occupancy, OpenSeatMinutesOfEachCell) {
  occupancy_rule r;
  r.seats = 10;
  r.open.fill({480, 1320});
  r.open[5] = r.open[6] = {540, 1020};
  capacity cap(r, monday, monday + 14);
  EXPECT_EQ(cap.of_weekday(1), 10 * 3 * 840);
  EXPECT_EQ(cap.of_weekday(2), 10 * 2 * 840);
  EXPECT_EQ(cap.of_weekday(6), 10 * 2 * 480);
  EXPECT_EQ(cap.of_weekhour(1, 8), 10 * 3 * 60);
  EXPECT_EQ(cap.of_weekhour(1, 7), 0);  // before opening: nothing open
  EXPECT_EQ(cap.of_weekhour(6, 8), 0);  // the weekend opens at nine
  EXPECT_EQ(cap.of_weekhour(7, 16), 10 * 2 * 60);
  EXPECT_EQ(cap.of_weekhour(7, 17), 0);
  EXPECT_EQ(cap.of_hour(8), 10 * (3 + 2 * 4) * 60);
  EXPECT_EQ(cap.of_hour(9), 10 * (3 + 2 * 6) * 60);
  EXPECT_EQ(cap.of_day(monday + 5), 10 * 480);
  EXPECT_EQ(cap.of_day(monday + 15), 0);  // after the period
  EXPECT_EQ(cap.of_month(monday), cap.total());
  EXPECT_EQ(cap.total(), 10 * (3 * 840 + 2 * 4 * 840 + 2 * 2 * 480));
  // A half-open hour.
  r.open.fill({510, 1320});
  EXPECT_EQ(capacity(r, monday, monday).of_weekhour(1, 8), 10 * 30);
}

TEST(Occupancy, AMonthWithinThePeriod) {
  occupancy_rule r;
  r.seats = 2;
  // 2019-02-27 to 2019-03-02: two days in February, two in March.
  int64_t from = *days_of(2019, 2, 27), to = *days_of(2019, 3, 2);
  capacity cap(r, from, to);
  EXPECT_EQ(cap.of_month(from), 2 * 2 * 1440);
  EXPECT_EQ(cap.of_month(to), 2 * 2 * 1440);
}

TEST(Occupancy, ShownToATenthRoundedHalfUp) {
  EXPECT_EQ(occupancy_text(375, 1000), "37.5");
  EXPECT_EQ(occupancy_text(1, 3), "33.3");
  EXPECT_EQ(occupancy_text(2, 3), "66.7");
  EXPECT_EQ(occupancy_text(1, 2000), "0.1");  // 0.05 rounds up
  EXPECT_EQ(occupancy_text(0, 10), "0.0");
  EXPECT_EQ(occupancy_text(30, 20), "150.0");  // over the opening hours
  EXPECT_EQ(occupancy_text(5, 0), std::nullopt);
}

TEST(Occupancy, AUseOutsideTheOpeningHours) {
  occupancy_rule r;
  r.open.fill({480, 1320});
  auto inside = [&](int64_t s, int64_t e) {
    return within_opening(r, use{"2018123456", "180101", "n", s, e});
  };
  EXPECT_TRUE(inside(at(monday, 8), at(monday, 22)));
  EXPECT_FALSE(inside(at(monday, 7, 59), at(monday, 9)));
  EXPECT_FALSE(inside(at(monday, 21), at(monday, 22, 1)));
  EXPECT_FALSE(inside(at(monday, 21), at(monday + 1, 9)));  // the night
  EXPECT_TRUE(inside(at(monday, 7), at(monday, 7)));        // no minutes
}

}  // namespace
}  // namespace labdesk
