/*
 * Asks on the console for a price per minute, then the begin and end times, and returns price
 * times elapsed minutes; a failed read ends it with no amount.
 */
#include "billing/fee.h"

namespace labdesk {
namespace {

constexpr text price_prompt{"\t请输入每分钟的花费\n"};
constexpr text begin_prompt{"\t请输入上机时间-时-分"};
constexpr text end_prompt{"\t请输入下机时间-时-分"};

}  // namespace

std::optional<amount> cal(console& con) {
  con.print(price_prompt);
  std::optional<int32_t> sum = con.read_number();
  if (!sum) return std::nullopt;
  con.print(begin_prompt);
  std::optional<int32_t> btimeh = con.read_number();
  // The minute is not asked for once the hour could not be read.
  std::optional<int32_t> btimem = btimeh ? con.read_number() : std::nullopt;
  if (!btimem) return std::nullopt;
  con.print(end_prompt);
  std::optional<int32_t> etimeh = con.read_number();
  std::optional<int32_t> etimem = etimeh ? con.read_number() : std::nullopt;
  if (!etimem) return std::nullopt;

  // Widened before multiplying, so 32-bit inputs cannot overflow. From 8:30 to 10:00 is 2 × 60 + 0
  // - 30 = 90.
  amount minutes = (amount{*etimeh} - *btimeh) * 60 + *etimem - *btimem;
  amount cost = minutes * *sum;
  return cost;
}

}  // namespace labdesk
