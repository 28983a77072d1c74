/*
 * Writes a 128-bit amount in decimal by collecting digits lowest first and reversing them; zero
 * still yields "0".
 */
#include "billing/amount.h"

#include <algorithm>

namespace labdesk {

std::string to_decimal(amount a) {
  bool negative = a < 0;
  std::string digits;
  do {
    int digit = static_cast<int>(a % 10);
    // For negatives a % 10 is zero or below, so each digit is negated; negating the whole value
    // would overflow for the smallest one.
    digits.push_back(static_cast<char>('0' + (negative ? -digit : digit)));
    a /= 10;
  } while (a != 0);
  if (negative) digits.push_back('-');
  std::reverse(digits.begin(), digits.end());
  return digits;
}

}  // namespace labdesk
