#ifndef LABDESK_BILLING_BILL_H_
#define LABDESK_BILLING_BILL_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "billing/amount.h"

namespace labdesk {

// How uses are billed: a price per minute in 分, per started block of
// `block` minutes, at least `minimum` minutes a use.
struct tariff {
  int64_t fen_per_minute = 0;
  int64_t block = 1;
  int64_t minimum = 0;
};

// The largest values the options take; below them no sum can wrap.
inline constexpr int64_t max_fen_per_minute = 1'000'000'000'000'000;  // 10^15
inline constexpr int64_t max_block_minutes = 1'000'000'000;
inline constexpr int64_t max_minimum_minutes = 1'000'000'000;

// The fee of one use of `minutes`, in 分: price × max(minimum, the started
// blocks × block). Exact for every tariff within the limits above.
amount fee_fen(const tariff& t, int64_t minutes);
// As fee_fen(), and 0 where no tariff is given: a report without a price.
amount fee_fen(const std::optional<tariff>& t, int64_t minutes);

// A price in 元 with at most two decimals ("2", "0.5", "0.05") in 分, or
// nothing when it is not one or exceeds max_fen_per_minute.
std::optional<int64_t> parse_price(std::string_view yuan);

// 分 as 元 with exactly two decimals: "180.00".
std::string yuan_text(amount fen);

}  // namespace labdesk

#endif  // LABDESK_BILLING_BILL_H_
