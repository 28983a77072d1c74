#ifndef LABDESK_BILLING_AMOUNT_H_
#define LABDESK_BILLING_AMOUNT_H_

#include <string>

namespace labdesk {

// Wide enough for any price times any minutes typed as 32-bit numbers,
// which can need 69 bits.
__extension__ typedef __int128 amount;

// `a` in decimal, with a minus sign when negative.
std::string to_decimal(amount a);

}  // namespace labdesk

#endif  // LABDESK_BILLING_AMOUNT_H_
