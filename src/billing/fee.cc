#include "billing/fee.h"

#include <algorithm>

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
  std::optional<int32_t> btimem = btimeh ? con.read_number() : std::nullopt;
  if (!btimem) return std::nullopt;
  con.print(end_prompt);
  std::optional<int32_t> etimeh = con.read_number();
  std::optional<int32_t> etimem = etimeh ? con.read_number() : std::nullopt;
  if (!etimem) return std::nullopt;

  amount minutes = (amount{*etimeh} - *btimeh) * 60 + *etimem - *btimem;
  amount cost = minutes * *sum;
  return cost;
}

std::string to_decimal(amount a) {
  bool negative = a < 0;
  std::string digits;
  do {
    int digit = static_cast<int>(a % 10);
    digits.push_back(static_cast<char>('0' + (negative ? -digit : digit)));
    a /= 10;
  } while (a != 0);
  if (negative) digits.push_back('-');
  std::reverse(digits.begin(), digits.end());
  return digits;
}

}  // namespace labdesk
