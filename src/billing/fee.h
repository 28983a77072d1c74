#ifndef LABDESK_BILLING_FEE_H_
#define LABDESK_BILLING_FEE_H_

#include <optional>

#include "billing/amount.h"
#include "platform/console.h"

namespace labdesk {

// The fee calculator: reads the price per minute and the start and end clock
// times, and gives back price times the minutes between them, exactly.
// Nothing when the input ends.
std::optional<amount> cal(console& con);

}  // namespace labdesk

#endif  // LABDESK_BILLING_FEE_H_
