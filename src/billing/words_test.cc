/*
 * Checks amount_in_words against fixed strings, from zero up through the 万 and 亿 sections, with
 * cases where zeros are said once or left out.
 */
#include "billing/words.h"

#include <gtest/gtest.h>

namespace labdesk {
namespace {

TEST(AmountInWords, AsTheBillStatesIt) {
  // For 1005, 10 元 and 5 分, the zero 元 digit and the zero 角 share one 零.
  struct {
    amount fen;
    const char* words;
  } cases[] = {
      {0, "零元整"},
      {5, "伍分"},
      {30, "叁角整"},
      {35, "叁角伍分"},
      {105, "壹元零伍分"},
      {1000, "壹拾元整"},
      {1005, "壹拾元零伍分"},
      {10010, "壹佰元零壹角整"},
      {17960, "壹佰柒拾玖元陆角整"},
      {100500, "壹仟零伍元整"},
      {1001000, "壹万零壹拾元整"},
      {1000001, "壹万元零壹分"},
      {100000000, "壹佰万元整"},
      {1000010000, "壹仟万零壹佰元整"},
      {10000000100, "壹亿零壹元整"},
      {10001000000, "壹亿零壹万元整"},
      {11111111111, "壹亿壹仟壹佰壹拾壹万壹仟壹佰壹拾壹元壹角壹分"},
      // Beyond 亿 the sections go on: 亿亿 is 10^16.
      {amount{1'000'000'000'000'000'000} * 1, "壹亿亿元整"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(amount_in_words(c.fen), c.words) << to_decimal(c.fen);
}

}  // namespace
}  // namespace labdesk
