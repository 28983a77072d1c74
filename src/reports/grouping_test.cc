#include "reports/grouping.h"

#include <numeric>
#include <random>

#include <gtest/gtest.h>

namespace labdesk {
namespace {

constexpr int64_t day = 1440;

use from_to(int64_t start, int64_t end, std::string clas = "180101") {
  return use{"2018123456", std::move(clas), "n", start, end};
}

TEST(Grouping, MinutesFallIntoTheHoursOfTheDay) {
  struct {
    int64_t start, end;
    // The hours that differ from the whole days' share of every hour.
    std::vector<std::pair<size_t, int64_t>> hours;
  } cases[] = {
      {8 * 60 + 30, 10 * 60 + 5, {{8, 30}, {9, 60}, {10, 5}}},
      {8 * 60 + 10, 8 * 60 + 20, {{8, 10}}},
      {8 * 60, 8 * 60, {}},
      {23 * 60 + 50, day + 10, {{23, 10}, {0, 10}}},
      // Two whole days and an hour and a half.
      {day + 60, 3 * day + 150, {{0, 120}, {1, 180}, {2, 150}}},
      // Before 1970 too.
      {-30, 30, {{23, 30}, {0, 30}}},
  };
  for (const auto& c : cases) {
    std::array<int64_t, 24> want{};
    want.fill((c.end - c.start) / day * 60);
    for (auto [h, m] : c.hours) want[h] = m;
    EXPECT_EQ(minutes_by_hour(from_to(c.start, c.end)), want) << c.start;
  }
}

TEST(Grouping, HourMinutesAlwaysAddUpToTheUse) {
  std::mt19937_64 rng(5);
  for (int i = 0; i < 2000; ++i) {
    int64_t start = static_cast<int64_t>(rng() % (400 * day)) - 200 * day;
    int64_t end = start + static_cast<int64_t>(rng() % (3 * day + 7));
    std::array<int64_t, 24> h = minutes_by_hour(from_to(start, end));
    EXPECT_EQ(std::accumulate(h.begin(), h.end(), int64_t{0}), end - start);
  }
}

TEST(Grouping, RowsComeInByteOrderOfClassOrInTimeOrder) {
  groups by_class(grouping::clas);
  for (const char* c : {"b", "\xD5\xC5", "a", "b", "B"})
    by_class.add(from_to(0, 10, c), 7);
  std::vector<std::string> labels;
  for (const auto& r : by_class.rows())
    labels.push_back(label_text(r.labels.at(0)));
  EXPECT_EQ(labels, (std::vector<std::string>{"B", "a", "b", "\xD5\xC5"}));
  EXPECT_EQ(by_class.rows()[2].sum.records, 2);
  EXPECT_EQ(by_class.rows()[2].sum.minutes, 20);
  EXPECT_EQ(by_class.rows()[2].sum.fee, 14);

  // Year 10000 after 9999, though "1" sorts before "9".
  int64_t y9999 = *days_of(9999, 12, 31) * day;
  groups by_month(grouping::month);
  by_month.add(from_to(y9999 + day, y9999 + day + 5), 0);
  by_month.add(from_to(y9999, y9999 + 5), 0);
  by_month.add(from_to(-day, 0), 0);
  labels.clear();
  for (const auto& r : by_month.rows())
    labels.push_back(label_text(r.labels.at(0)));
  EXPECT_EQ(labels,
            (std::vector<std::string>{"1969-12", "9999-12", "10000-01"}));
}

TEST(Grouping, EveryHourHasARowAndCountsTheRecordsThatUseIt) {
  groups g(grouping::hour);
  g.add(from_to(8 * 60 + 30, 10 * 60), 0);
  g.add(from_to(9 * 60, 9 * 60 + 1), 0);
  g.add(from_to(9 * 60, 9 * 60), 0);  // no minute at all
  std::vector<report_row> rows = g.rows();
  ASSERT_EQ(rows.size(), 24u);
  EXPECT_EQ(label_text(rows[0].labels.at(0)), "00");
  EXPECT_EQ(label_text(rows[23].labels.at(0)), "23");
  EXPECT_EQ(rows[8].sum.records, 1);
  EXPECT_EQ(rows[8].sum.minutes, 30);
  EXPECT_EQ(rows[9].sum.records, 2);
  EXPECT_EQ(rows[9].sum.minutes, 61);
  EXPECT_EQ(rows[10].sum.records, 0);
}

// 2019-03-04 was a Monday; minutes of that week by weekday and hour.
int64_t week_at(int weekday, int hour, int minute = 0) {
  return (*days_of(2019, 3, 4) + weekday - 1) * day + hour * 60 + minute;
}

TEST(Grouping, DaysOfTheWeekBeginOnMonday) {
  EXPECT_EQ(weekday_of(week_at(1, 0)), 1);
  EXPECT_EQ(weekday_of(week_at(7, 23, 59)), 7);
  EXPECT_EQ(weekday_of(week_at(8, 0)), 1);
  EXPECT_EQ(weekday_of(0), 4);   // 1970-01-01, a Thursday
  EXPECT_EQ(weekday_of(-1), 3);  // the minute before it
  EXPECT_EQ(label_text(label(label::kind::weekday, 1)), "\xD2\xBB");  // 一
  EXPECT_EQ(label_text(label(label::kind::weekday, 7)), "\xC8\xD5");  // 日
}

// Worked out by hand: each use's minutes in the hours of the week it
// touches, as (weekday, hour, minutes).
TEST(Grouping, MinutesFallIntoTheHoursOfTheWeek) {
  struct cell {
    int weekday, hour;
    int64_t minutes;
  };
  struct {
    const char* what;
    int64_t start, end;
    std::vector<cell> cells;  // beyond the whole weeks' 60 in every hour
  } cases[] = {
      {"within an hour", week_at(3, 10, 5), week_at(3, 10, 50), {{3, 10, 45}}},
      {"across hours",
       week_at(2, 8, 30),
       week_at(2, 10, 5),
       {{2, 8, 30}, {2, 9, 60}, {2, 10, 5}}},
      {"across midnight",
       week_at(5, 23, 30),
       week_at(6, 0, 45),
       {{5, 23, 30}, {6, 0, 45}}},
      {"Sunday into Monday",
       week_at(7, 23, 0),
       week_at(8, 1, 0),
       {{7, 23, 60}, {1, 0, 60}}},
      {"no minutes", week_at(4, 9, 0), week_at(4, 9, 0), {}},
      {"a week and an hour", week_at(1, 8, 0), week_at(8, 9, 0), {{1, 8, 120}}},
  };
  for (const auto& c : cases) {
    int64_t weeks = (c.end - c.start) / (7 * day);
    std::array<int64_t, week_hours> want{};
    want.fill(weeks * 60);
    for (const cell& k : c.cells)
      want[static_cast<size_t>((k.weekday - 1) * 24 + k.hour)] = k.minutes;
    EXPECT_EQ(minutes_by_weekhour(from_to(c.start, c.end)), want) << c.what;
  }
  std::mt19937_64 rng(7);
  for (int i = 0; i < 2000; ++i) {
    int64_t start = static_cast<int64_t>(rng() % (400 * day)) - 200 * day;
    int64_t end = start + static_cast<int64_t>(rng() % (9 * day + 7));
    std::array<int64_t, week_hours> w =
        minutes_by_weekhour(from_to(start, end));
    ASSERT_EQ(std::accumulate(w.begin(), w.end(), int64_t{0}), end - start);
    // The hours of the day are the week's hours added over its days.
    std::array<int64_t, 24> by_hour{};
    for (size_t h = 0; h < week_hours; ++h) by_hour[h % 24] += w[h];
    ASSERT_EQ(by_hour, minutes_by_hour(from_to(start, end)));
  }
}

// A weekday's row counts a use once however many of its hours it took; the
// hours of the week have a row for each hour any use touched, in order.
TEST(Grouping, TheWeekCountsEachUseOncePerDayAndPerHour) {
  groups days(grouping::weekday), hours(grouping::weekhour);
  for (groups* g : {&days, &hours}) {
    g->add(from_to(week_at(7, 22, 30), week_at(8, 1, 0)), 0);  // Sun to Mon
    g->add(from_to(week_at(7, 23, 0), week_at(7, 23, 10)), 0);
    g->add(from_to(week_at(2, 9, 0), week_at(2, 9, 0)), 0);  // no minute
  }
  std::vector<report_row> d = days.rows();
  ASSERT_EQ(d.size(), 7u);
  EXPECT_EQ(d[0].sum.records, 1);
  EXPECT_EQ(d[0].sum.minutes, 60);
  EXPECT_EQ(d[1].sum.records, 0);
  EXPECT_EQ(d[6].sum.records, 2);
  EXPECT_EQ(d[6].sum.minutes, 100);
  std::vector<std::string> shown;
  for (const report_row& r : hours.rows())
    shown.push_back(label_text(r.labels.at(0)) + label_text(r.labels.at(1)) +
                    " " + std::to_string(r.sum.records) + " " +
                    std::to_string(r.sum.minutes));
  EXPECT_EQ(shown, (std::vector<std::string>{"\xD2\xBB"
                                             "00 1 60",
                                             "\xC8\xD5"
                                             "22 1 30",
                                             "\xC8\xD5"
                                             "23 2 70"}));
}

// Whatever way the hours of the week are added, each use counts once in
// each hour it touches: uses near a week long, which reach an hour of the
// week twice, among random ones, against their spreading hour by hour.
TEST(Grouping, TheHoursOfTheWeekAddUpWhatEachUseSpreads) {
  std::vector<use> uses;
  for (int64_t length :
       {0, 1, 59, 60, 61, 166 * 60 + 59, 167 * 60 - 1, 167 * 60, 167 * 60 + 1,
        168 * 60 - 1, 168 * 60, 168 * 60 + 1, 335 * 60 + 30})
    for (int64_t offset : {0, 1, 30, 59})
      uses.push_back(from_to(week_at(3, 10, 0) + offset,
                             week_at(3, 10, 0) + offset + length));
  std::mt19937_64 rng(11);
  for (int i = 0; i < 3000; ++i) {
    int64_t start = static_cast<int64_t>(rng() % (400 * day)) - 200 * day;
    uses.push_back(
        from_to(start, start + static_cast<int64_t>(rng() % (9 * day + 7))));
  }
  groups g(grouping::weekhour);
  std::array<totals, week_hours> want{};
  for (const use& u : uses) {
    g.add(u, 0);
    std::array<int64_t, week_hours> m = minutes_by_weekhour(u);
    for (size_t h = 0; h < week_hours; ++h) {
      want[h].minutes += m[h];
      want[h].records += m[h] > 0;
    }
  }
  std::vector<report_row> rows = g.rows();
  size_t next = 0;
  for (size_t h = 0; h < week_hours; ++h) {
    if (want[h].records == 0) continue;
    ASSERT_LT(next, rows.size());
    EXPECT_EQ(rows[next].labels.at(0).value, static_cast<int64_t>(h / 24 + 1));
    EXPECT_EQ(rows[next].labels.at(1).value, static_cast<int64_t>(h % 24));
    EXPECT_EQ(rows[next].sum.records, want[h].records) << h;
    EXPECT_EQ(rows[next].sum.minutes, want[h].minutes) << h;
    ++next;
  }
  EXPECT_EQ(next, rows.size());
}

}  // namespace
}  // namespace labdesk
