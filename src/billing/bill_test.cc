/*
 * Checks price parsing, fee calculation and the printing of amounts, mostly with tables of inputs
 * and expected values. The cases sit on the edges: the price limit, full and just-started blocks,
 * and sums beyond 64 bits.
 */
#include "billing/bill.h"

#include <gtest/gtest.h>

namespace labdesk {
namespace {

// Ten million million 元 is 10^15 分, exactly the limit, so one 分 more is refused.
TEST(Bill, PricesAreYuanWithAtMostTwoDecimals) {
  struct {
    const char* typed;
    std::optional<int64_t> fen;
  } cases[] = {
      {"2", 200},
      {"0.5", 50},
      {"0.05", 5},
      {"0", 0},
      {"00.10", 10},
      {"1000000000000", 100000000000000},
      {"10000000000000", 1000000000000000},
      {"10000000000000.01", std::nullopt},
      {"0.055", std::nullopt},
      {".5", std::nullopt},
      {"2.", std::nullopt},
      {"-1", std::nullopt},
      {"+1", std::nullopt},
      {"1e2", std::nullopt},
      {"", std::nullopt},
      {"1,5", std::nullopt},
      {"0.5 ", std::nullopt},
      {"99999999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_price(c.typed), c.fen) << c.typed;
}

// With blocks of 30, 90 minutes stay 90 while 91 become 120. The minimum is not rounded up to
// blocks: 130 is billed as 130, not 150.
TEST(Bill, FeeIsPriceTimesTheLargerOfTheMinimumAndTheStartedBlocks) {
  struct {
    tariff t;
    int64_t minutes;
    amount fen;
  } cases[] = {
      {{5, 1, 0}, 95, 475},        {{5, 1, 0}, 0, 0},
      {{5, 30, 0}, 95, 5 * 120},   {{5, 30, 0}, 90, 5 * 90},
      {{5, 30, 0}, 91, 5 * 120},   {{5, 1, 60}, 20, 5 * 60},
      {{5, 1, 60}, 0, 5 * 60},     {{5, 30, 100}, 95, 5 * 120},
      {{5, 30, 130}, 95, 5 * 130}, {{0, 7, 9}, 95, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(fee_fen(c.t, c.minutes), c.fen);
}

TEST(Bill, TheLargestTariffIsExact) {
  // 10^15 分 a minute, blocks of 10^9 minutes, over the longest use
  // a record can hold: nearly 8,000 years.
  tariff t{max_fen_per_minute, max_block_minutes, max_minimum_minutes};
  // The int64_t operand keeps the product, 4,216,847,040, from overflowing int.
  int64_t longest = int64_t{8001} * 366 * 24 * 60;
  // That is 5 started blocks, so 5 × 10^9 minutes at 10^15 分, or 5 × 10^24 分: far beyond 64 bits.
  amount fen = fee_fen(t, longest);
  EXPECT_EQ(yuan_text(fen), "50000000000000000000000.00");
  EXPECT_EQ(yuan_text(fen * 1000000), "50000000000000000000000000000.00");
}

TEST(Bill, YuanHaveTwoDecimals) {
  EXPECT_EQ(yuan_text(18000), "180.00");
  EXPECT_EQ(yuan_text(5), "0.05");
  EXPECT_EQ(yuan_text(0), "0.00");
  EXPECT_EQ(yuan_text(1234567), "12345.67");
}

}  // namespace
}  // namespace labdesk
