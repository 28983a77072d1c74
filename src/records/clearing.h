#ifndef LABDESK_RECORDS_CLEARING_H_
#define LABDESK_RECORDS_CLEARING_H_

#include "platform/console.h"
#include "platform/record_dir.h"
#include "records/flow.h"

namespace labdesk {

// Clearing all records: after one confirmation removes every listed record
// file and says truthfully whether all went. quit when the input ends.
flow empty(console& con, record_dir& dir);

}  // namespace labdesk

#endif  // LABDESK_RECORDS_CLEARING_H_
