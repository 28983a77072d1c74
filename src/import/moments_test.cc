/*
 * Pins what the readers of moments.h accept, refuse and return, mostly as tables of a typed text
 * and the minutes expected, an empty optional standing for a refusal. The expected minutes come
 * from at(), which uses the same days_of as the text reader, so these cases test the reading of
 * texts and not the calendar itself.
 */
#include "import/moments.h"

#include <gtest/gtest.h>

#include "records/use.h"

namespace labdesk {
namespace {

// Minutes of a local moment, as records count them.
int64_t at(int64_t y, unsigned mo, unsigned d, unsigned h, unsigned mi) {
  // Dereferences days_of unchecked, so the date given must be a real one.
  return *days_of(y, mo, d) * minutes_per_day + h * 60 + mi;
}

TEST(Moments, DatesAndTimesAsPeopleTypeThem) {
  struct row {
    const char* typed;
    std::optional<int64_t> moment;
  } rows[] = {
      {"2019-09-15 08:00", at(2019, 9, 15, 8, 0)},
      {"2019/9/15 8:00", at(2019, 9, 15, 8, 0)},
      {"2019.9.15 8:05", at(2019, 9, 15, 8, 5)},
      {"2019-09-15T08:00", at(2019, 9, 15, 8, 0)},
      {"2019-09-15 08:00:59", at(2019, 9, 15, 8, 0)},  // seconds dropped
      {"2019年9月15日8时0分", at(2019, 9, 15, 8, 0)},
      {"2019年9月15日 8:30", at(2019, 9, 15, 8, 30)},
      {"2019年9月15日8时", at(2019, 9, 15, 8, 0)},
      {"2019年9月15日8点30分", at(2019, 9, 15, 8, 30)},
      {"  2019-09-15   08:00 ", at(2019, 9, 15, 8, 0)},
      {"2020-02-29 23:59", at(2020, 2, 29, 23, 59)},
      // Not moments: no real date or time, mixed forms, no time at all.
      {"2019-02-29 08:00", std::nullopt},
      {"2019-13-01 08:00", std::nullopt},
      {"2019-09-15 24:00", std::nullopt},
      {"2019-09-15 08:60", std::nullopt},
      {"2019-09/15 08:00", std::nullopt},
      {"2019-09-15", std::nullopt},
      {"2019-09-1508:00", std::nullopt},
      {"2019年9月15日8", std::nullopt},
      {"19-09-15 08:00", std::nullopt},
      {"2019-09-15 8:00 PM", std::nullopt},
      {"10000-01-01 00:00", std::nullopt},
      {"", std::nullopt},
      {"明天", std::nullopt},
  };
  // Refusals come from different steps: 19 is below the year 1900, 10000 passes the digit limit of
  // cut but not the year 9999, and 2019-09-1508:00 is cut into 2019, 9, 1508 and 0, whose day is
  // above 31.
  for (const row& r : rows)
    EXPECT_EQ(moment_of_text(r.typed), r.moment) << r.typed;
}

TEST(Moments, DaysAndTimesOfDayAlone) {
  EXPECT_EQ(day_of_text("2019/9/15"), at(2019, 9, 15, 0, 0));
  EXPECT_EQ(day_of_text("2019-09-15"), at(2019, 9, 15, 0, 0));
  EXPECT_EQ(day_of_text("2019年9月15日"), at(2019, 9, 15, 0, 0));
  EXPECT_EQ(day_of_text("2019年9月15"), std::nullopt);
  // The 31 passes the plain range check in date_part; days_of then refuses it for September.
  EXPECT_EQ(day_of_text("2019-9-31"), std::nullopt);
  struct row {
    const char* typed;
    std::optional<int64_t> minutes;
  } rows[] = {
      {"8:00", 480},
      {"08:00:00", 480},
      {"8时", 480},
      {"8时30分", 510},
      {"8点30分", 510},
      {"8点", 480},
      {"23:59", 1439},
      {"0:00", 0},
      {"8", std::nullopt},
      {"24:00", std::nullopt},
      {"8:0:0:0", std::nullopt},
      {"8:30分", std::nullopt},
      {"8时30", 510},
      {"-8:00", std::nullopt},
  };
  // 8时30 gives 8 * 60 + 30 = 510 since the closing 分 may be left off, while a colon form allows
  // nothing after it.
  for (const row& r : rows)
    EXPECT_EQ(time_of_day_text(r.typed), r.minutes) << r.typed;
}

TEST(Moments, SerialsOfBothDateSystems) {
  // 43723 is 2019-09-15 in the 1900 system; 08:00 is a third of a day.
  EXPECT_EQ(moment_of_serial(43723 + 1.0 / 3, false), at(2019, 9, 15, 8, 0));
  // A fraction a hair under the minute rounds to it, not below.
  EXPECT_EQ(moment_of_serial(43723.3472222, false), at(2019, 9, 15, 8, 20));
  // Day 0 of the 1904 system lies 25569 - 24107 = 1462 days after that of the 1900 system, so the
  // same date has a serial smaller by that much.
  EXPECT_EQ(moment_of_serial(43723 - 1462, true), at(2019, 9, 15, 0, 0));
  EXPECT_EQ(moment_of_serial(1, false), at(1900, 1, 1, 0, 0));
  // Serial 59 counts from -25568 and 61 from -25569, giving days -25509 and -25508: neighbours,
  // with nothing lost around the refused 60.
  EXPECT_EQ(moment_of_serial(59, false), at(1900, 2, 28, 0, 0));
  EXPECT_EQ(moment_of_serial(60, false), std::nullopt);  // Lotus's 29 Feb
  EXPECT_EQ(moment_of_serial(61, false), at(1900, 3, 1, 0, 0));
  EXPECT_EQ(moment_of_serial(0, true), at(1904, 1, 1, 0, 0));
  EXPECT_EQ(moment_of_serial(-1, false), std::nullopt);
  EXPECT_EQ(moment_of_serial(1e9, false), std::nullopt);
}

}  // namespace
}  // namespace labdesk
