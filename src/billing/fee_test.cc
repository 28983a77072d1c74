/*
 * Runs cal on typed text through a test session and checks the result and the prompts shown.
 * Products can pass 64 bits, so amounts are compared as decimal strings.
 */
#include "billing/fee.h"

#include <gtest/gtest.h>

#include "support/session.h"

namespace labdesk {
namespace {

// Three prompts cover five numbers, since each clock time takes two; splitting the input over
// lines must not change this text.
const std::string prompts =
    "\t请输入每分钟的花费\n\t请输入上机时间-时-分\t请输入下机时间-时-分";

TEST(Fee, PriceTimesMinutesExactly) {
  // Typed as price, start hour and minute, end hour and minute: 2 8 30 10 0 is 90 minutes at 2, so
  // 180.
  struct {
    std::string typed;
    std::string amount;
  } cases[] = {
      {"2 8 30 10 0", "180"},
      {"2\n8\n30\n10 0", "180"},  // the parts may be on separate lines
      {"5 9 15 9 15", "0"},
      {"2 10 0 9 30", "-60"},
      {"1 8 90 10 0", "30"},  // minutes beyond 59 are used as typed
      {"1 9 30 10 0", "30"},
      {"0 0 0 23 59", "0"},
      {"-3 8 0 9 0", "-180"},
      {"2147483647 -2147483648 -2147483648 2147483647 2147483647",
       // (2^32 - 1) * 61 minutes at 2^31 - 1 each: 69 bits
       "562625693855151816765"},
      {"-2147483648 -2147483648 -2147483648 2147483647 2147483647",
       "-562625694117144821760"},
  };
  for (const auto& c : cases) {
    testing::session s(c.typed);
    std::optional<amount> a = cal(s.con);
    ASSERT_TRUE(a) << c.typed;
    EXPECT_EQ(to_decimal(*a), c.amount) << c.typed;
    EXPECT_EQ(s.shown(), prompts) << c.typed;
  }
}

TEST(Fee, NonNumbersAreAskedAgainAndTheEndOfInputEndsIt) {
  // A word that is no number drops the rest of its line too: 9 1 and the 9 after x go, leaving 2 8
  // 30 10 0.
  testing::session s("two 9 1\n2 8 x 9\n30 10 0");
  std::optional<amount> a = cal(s.con);
  ASSERT_TRUE(a);
  EXPECT_EQ(to_decimal(*a), "180");
  for (const char* typed : {"", "2", "2 8", "2 8 30", "2 8 30 10"}) {
    testing::session t(typed);
    EXPECT_EQ(cal(t.con), std::nullopt) << typed;
  }
}

TEST(Fee, DecimalOfTheExtremes) {
  amount big = amount{1} << 126;
  EXPECT_EQ(to_decimal(big), "85070591730234615865843651857942052864");
  EXPECT_EQ(to_decimal(-big), "-85070591730234615865843651857942052864");
  EXPECT_EQ(to_decimal(0), "0");
  EXPECT_EQ(to_decimal(-7), "-7");
}

}  // namespace
}  // namespace labdesk
