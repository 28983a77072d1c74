/*
 * Computes fees in whole 分 and converts between 分 and 元 text, with integers throughout so that
 * nothing is rounded.
 */
#include "billing/bill.h"

#include <algorithm>

namespace labdesk {

amount fee_fen(const tariff& t, int64_t minutes) {
  // Rounds up without adding to minutes, which could overflow: 95 minutes in blocks of 30 are 3 +
  // 1 = 4 blocks, billed as 120. The block must not be zero.
  int64_t blocks = minutes / t.block + (minutes % t.block != 0);
  amount billed = std::max<amount>(t.minimum, amount{blocks} * t.block);
  return billed * t.fen_per_minute;
}

amount fee_fen(const std::optional<tariff>& t, int64_t minutes) {
  return t ? fee_fen(*t, minutes) : amount{0};
}

std::optional<int64_t> parse_price(std::string_view yuan) {
  size_t point = yuan.find('.');
  std::string_view whole = yuan.substr(0, point);
  std::string_view cents =
      point == std::string_view::npos ? "" : yuan.substr(point + 1);
  if (whole.empty() || (point != std::string_view::npos && cents.empty()) ||
      cents.size() > 2)
    return std::nullopt;
  int64_t fen = 0;
  for (std::string_view digits : {whole, cents}) {
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      fen = fen * 10 + (c - '0');
      // Checking after each digit keeps fen at or below 10^15, so the next multiplication by ten
      // fits in 64 bits.
      if (fen > max_fen_per_minute) return std::nullopt;
    }
  }
  // Pads missing decimals: "0.5" has reached 5 and becomes 50, "2" becomes 200.
  for (size_t i = cents.size(); i < 2; ++i) {
    fen *= 10;
    if (fen > max_fen_per_minute) return std::nullopt;
  }
  return fen;
}

std::string yuan_text(amount fen) {
  amount cents = fen % 100;
  if (cents < 0) cents = -cents;
  std::string text = to_decimal(fen / 100) + ".";
  text.push_back(static_cast<char>('0' + static_cast<int>(cents / 10)));
  text.push_back(static_cast<char>('0' + static_cast<int>(cents % 10)));
  return text;
}

}  // namespace labdesk
