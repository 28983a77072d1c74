#ifndef LABDESK_BILLING_WORDS_H_
#define LABDESK_BILLING_WORDS_H_

#include <string>

#include "billing/amount.h"

namespace labdesk {

// An amount of `fen` (not negative) in words, as a bill states it under
// its total, in UTF-8: "壹佰柒拾玖元陆角整". One 零 stands for each run of
// zeros within the number, and for a zero 元 digit before 角 or 分; 整
// ends an amount without 分.
std::string amount_in_words(amount fen);

}  // namespace labdesk

#endif  // LABDESK_BILLING_WORDS_H_
