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

}  // namespace
}  // namespace labdesk
