/*
 * Pins the form of a history file's name from both sides: history_name builds it from stem, time,
 * try and reason, and parse_history_name takes it apart again. The first test covers names that
 * must work in one direction or the other, the second near misses that must be refused.
 */
#include "records/history.h"

#include <gtest/gtest.h>

namespace labdesk {
namespace {

TEST(HistoryNames, SayTheNumberTheTimeTheTryAndWhy) {
  local_time t;
  t.year = 2019;
  t.month = 10;
  t.day = 15;
  t.hour = 14;
  t.minute = 30;
  t.second = 0;
  // A first try carries no number; from the second on it follows the time, as the -3 below.
  EXPECT_EQ(history_name("2018000001.txt", t, 1, left_why::replaced),
            "2018000001.20191015-143000.replaced.txt");
  EXPECT_EQ(history_name("2018000001.txt", t, 3, left_why::deleted),
            "2018000001.20191015-143000-3.deleted.txt");
  // A stem keeps its bytes, GBK or dots in it.
  const std::string gbk = "\xD5\xC5\xC8\xFD\xC0\xEE\xCB\xC4\xCD\xF5";
  EXPECT_EQ(history_name(gbk + ".txt", t, 1, left_why::replaced),
            gbk + ".20191015-143000.replaced.txt");
  // The stem may hold dots itself: only the time, the reason and the suffix are split off, so
  // "a.b" comes back whole.
  std::optional<history_entry> e =
      parse_history_name("a.b.20191015-143000-2.deleted.txt");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->stem, "a.b");
  EXPECT_EQ(e->n, 2);
  EXPECT_EQ(e->why, left_why::deleted);
  EXPECT_EQ(e->when, *seconds_of_stamp("20191015-143000"));
  std::optional<history_entry> g =
      parse_history_name(gbk + ".20191015-143000.replaced.txt");
  ASSERT_TRUE(g);
  EXPECT_EQ(g->stem, gbk);
  // No number in the name reads back as try 1.
  EXPECT_EQ(g->n, 1);
  EXPECT_EQ(g->why, left_why::replaced);
}

TEST(HistoryNames, OthersAreNone) {
  // Each name breaks the form in one place. A written "-1" is refused too, as the first try is
  // spelled without a number.
  for (const char* name : {"2018000001.txt", "2018000001.20191015-143000.txt",
                           "2018000001.20191015-143000.kept.txt",
                           "2018000001.20191015-1430.replaced.txt",
                           "2018000001.2019101x-143000.replaced.txt",
                           "2018000001.20191015-143000-1.replaced.txt",
                           "2018000001.20191015-143000-.replaced.txt",
                           "2018000001.20191015_143000.replaced.txt",
                           ".20191015-143000.replaced.txt",
                           "2018000001.20191015-143000.replaced.doc"})
    EXPECT_FALSE(parse_history_name(name)) << name;
}

}  // namespace
}  // namespace labdesk
