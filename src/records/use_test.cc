/*
 * Checks the arithmetic between typed times and minutes: the carrying of hours and minutes, the
 * refusal of dates that do not exist, and moments before 1970. The first two tests run tables of
 * begin and end times through use_of(), while the third calls the day and text functions directly.
 */
#include "records/use.h"

#include <gtest/gtest.h>

namespace labdesk {
namespace {

// Number, class and name are fixed, as use_of() copies them unchecked and the cases differ in
// their times alone.
student at(student::begintime b, student::begintime e) {
  return student{"2018123456", "180101", "n", std::move(b), std::move(e)};
}

// The last case takes the largest four-digit input: 9999 hours and 9999 minutes are 609939
// minutes, or 423 days and 819 minutes, which leads from 9999-12-31 to 10001-02-26 13:39.
TEST(Use, HoursAndMinutesAreCarriedAsTyped) {
  struct {
    student::begintime b, e;
    std::string start, end;
    int64_t minutes;
  } cases[] = {
      {{"2019", "1", "10", "8", "30"},
       {"2019", "1", "10", "10", "5"},
       "2019-01-10 08:30",
       "2019-01-10 10:05",
       95},
      {{"2019", "1", "10", "8", "90"},
       {"2019", "1", "10", "9", "30"},
       "2019-01-10 09:30",
       "2019-01-10 09:30",
       0},
      {{"2019", "1", "10", "25", "0"},
       {"2019", "1", "11", "2", "0"},
       "2019-01-11 01:00",
       "2019-01-11 02:00",
       60},
      {{"2019", "1", "31", "24", "0"},
       {"2019", "2", "1", "0", "1"},
       "2019-02-01 00:00",
       "2019-02-01 00:01",
       1},
      {{"2019", "12", "31", "23", "59"},
       {"2020", "1", "1", "0", "0"},
       "2019-12-31 23:59",
       "2020-01-01 00:00",
       1},
      {{"2020", "2", "29", "0", "0"},
       {"2020", "3", "1", "0", "0"},
       "2020-02-29 00:00",
       "2020-03-01 00:00",
       1440},
      {{"0001", "01", "01", "0000", "0000"},
       {"1", "1", "1", "0", "1"},
       "0001-01-01 00:00",
       "0001-01-01 00:01",
       1},
      {{"9999", "12", "31", "9999", "9999"},
       {"9999", "12", "31", "9999", "9999"},
       "10001-02-26 13:39",
       "10001-02-26 13:39",
       0},
  };
  for (const auto& c : cases) {
    use u;
    // Ends the test on a fault, because `u` would then hold its defaults and the checks below
    // would mean nothing.
    ASSERT_EQ(use_of(at(c.b, c.e), &u), use_fault::none) << c.start;
    EXPECT_EQ(moment_text(u.start), c.start);
    EXPECT_EQ(moment_text(u.end), c.end);
    EXPECT_EQ(u.minutes(), c.minutes) << c.start;
    // The six characters cut off are the space and HH:MM, which leaves the date.
    EXPECT_EQ(date_text(u.start), c.start.substr(0, c.start.size() - 6));
  }
}

// Some rows pair a bad begin date with an earlier end: use_of() returns at the first fault, so the
// order of the times is not reached.
TEST(Use, DatesMustBeOnTheCalendarAndTheEndNotBeforeTheStart) {
  struct {
    student::begintime b, e;
    use_fault fault;
  } cases[] = {
      {{"2019", "2", "30", "8", "0"},
       {"2019", "3", "1", "8", "0"},
       use_fault::begin_date},
      {{"2019", "2", "28", "8", "0"},
       {"2019", "2", "29", "8", "0"},
       use_fault::end_date},
      {{"2019", "13", "1", "8", "0"},
       {"2019", "1", "1", "8", "0"},
       use_fault::begin_date},
      {{"2019", "0", "1", "8", "0"},
       {"2019", "1", "1", "8", "0"},
       use_fault::begin_date},
      {{"2019", "1", "0", "8", "0"},
       {"2019", "1", "1", "8", "0"},
       use_fault::begin_date},
      {{"2019", "1", "10", "10", "0"},
       {"2019", "1", "10", "9", "59"},
       use_fault::end_before_begin},
      // Before its start only once carried: 9时70分 is 10时10分.
      {{"2019", "1", "10", "10", "0"},
       {"2019", "1", "10", "9", "70"},
       use_fault::none},
  };
  for (const auto& c : cases) {
    use u;
    EXPECT_EQ(use_of(at(c.b, c.e), &u), c.fault) << c.b.month << c.b.day;
  }
}

TEST(Use, DaysBeforeNineteenSeventyAreWholeDays) {
  EXPECT_EQ(days_of(1970, 1, 1), 0);
  EXPECT_EQ(days_of(1969, 12, 31), -1);
  // Truncating division would put this minute in day 0.
  EXPECT_EQ(day_of(-1), -1);
  EXPECT_EQ(moment_text(-1), "1969-12-31 23:59");
  // -1 * 1440 is the midnight that begins 1969-12-31.
  EXPECT_EQ(month_text(*days_of(1969, 12, 31) * 1440), "1969-12");
  EXPECT_EQ(days_of(2019, 2, 29), std::nullopt);
}

}  // namespace
}  // namespace labdesk
