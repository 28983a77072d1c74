#ifndef LABDESK_RECORDS_DIGEST_H_
#define LABDESK_RECORDS_DIGEST_H_

#include <cstdint>
#include <string_view>

namespace labdesk {

// A 64-bit digest of `bytes`, to tell one file's bytes from another's
// without keeping them: eight bytes at a time, its bits mixed at the end.
uint64_t digest_of(std::string_view bytes);

}  // namespace labdesk

#endif  // LABDESK_RECORDS_DIGEST_H_
