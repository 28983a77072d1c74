#ifndef LABDESK_RECORDS_ENTRY_H_
#define LABDESK_RECORDS_ENTRY_H_

#include <cstdint>

#include "platform/console.h"
#include "platform/record_dir.h"
#include "records/flow.h"

namespace labdesk {

// Record entry: makes `n` attempts (none for n <= 0), each reading one
// student and writing a new record file, refusing a wrong length and a
// number that already has an entry. quit when the input ends.
flow scan(console& con, record_dir& dir, int32_t n);

}  // namespace labdesk

#endif  // LABDESK_RECORDS_ENTRY_H_
