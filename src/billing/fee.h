#ifndef LABDESK_BILLING_FEE_H_
#define LABDESK_BILLING_FEE_H_

#include <optional>
#include <string>

#include "platform/console.h"

namespace labdesk {

// Wide enough for any price times any minutes typed as 32-bit numbers,
// which can need 69 bits.
__extension__ typedef __int128 amount;

// The fee calculator: reads the price per minute and the start and end clock
// times, and gives back price times the minutes between them, exactly.
// Nothing when the input ends.
std::optional<amount> cal(console& con);

// `a` in decimal, with a minus sign when negative.
std::string to_decimal(amount a);

}  // namespace labdesk

#endif  // LABDESK_BILLING_FEE_H_
