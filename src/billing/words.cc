#include "billing/words.h"

#include "billing/texts.h"

namespace labdesk {
namespace {

using namespace billing_texts;

constexpr amount ten_thousand = 10'000;
constexpr amount hundred_million = 100'000'000;

// `n` (1 to 9999) in words; `zero_before` when a run of zeros comes first.
std::string four_digits(int n, bool zero_before) {
  std::string s;
  bool zeros = zero_before;
  for (int place = 3; place >= 0; --place) {
    int pow = place == 3 ? 1000 : place == 2 ? 100 : place == 1 ? 10 : 1;
    int d = n / pow % 10;
    if (d == 0) {
      zeros = zeros || !s.empty();
      continue;
    }
    if (zeros && (!s.empty() || zero_before)) s += digits[0];
    zeros = false;
    s += digits[d];
    s += places[place];
  }
  return s;
}

// `n` (at least 1) in words, a run of zeros before it said as one 零 when
// `zero_before`: the whole 元 of an amount.
std::string whole_yuan(amount n, bool zero_before) {
  if (n >= hundred_million) {
    amount high = n / hundred_million, low = n % hundred_million;
    std::string s = whole_yuan(high, zero_before) + std::string(yi);
    if (low > 0) s += whole_yuan(low, low < hundred_million / 10);
    return s;
  }
  if (n >= ten_thousand) {
    amount high = n / ten_thousand, low = n % ten_thousand;
    std::string s =
        four_digits(static_cast<int>(high), zero_before) + std::string(wan);
    if (low > 0) s += four_digits(static_cast<int>(low), low < 1000);
    return s;
  }
  return four_digits(static_cast<int>(n), zero_before);
}

}  // namespace

std::string amount_in_words(amount in_fen) {
  amount yuan_part = in_fen / 100;
  int j = static_cast<int>(in_fen / 10 % 10), f = static_cast<int>(in_fen % 10);
  if (in_fen == 0)
    return std::string(digits[0]) + std::string(yuan) + std::string(whole);
  std::string s;
  if (yuan_part > 0) s = whole_yuan(yuan_part, false) + std::string(yuan);
  // A zero 元 digit before 角, or a zero 角 between 元 and 分, is one 零.
  bool zero_yuan_digit = yuan_part > 0 && yuan_part % 10 == 0;
  if (j > 0) {
    if (zero_yuan_digit) s += digits[0];
    s += std::string(digits[j]) + std::string(jiao);
  } else if (f > 0 && yuan_part > 0) {
    s += digits[0];
  }
  if (f > 0) return s + std::string(digits[f]) + std::string(fen);
  return s + std::string(whole);
}

}  // namespace labdesk
