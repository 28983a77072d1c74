#ifndef LABDESK_RECORDS_MODIFY_H_
#define LABDESK_RECORDS_MODIFY_H_

#include <string_view>

#include "platform/console.h"
#include "platform/record_dir.h"
#include "records/flow.h"

namespace labdesk {

// Modification: shows the record of the typed number and replaces it with
// five typed lines, written as typed; on any failure the record keeps its
// bytes. quit when the input ends.
flow alter(console& con, record_dir& dir, std::string_view id2);

// Deletion: shows the record of the typed number and removes it after
// confirmation; quit for the answer 0 or when the input ends.
flow dele(console& con, record_dir& dir, std::string_view id2);

}  // namespace labdesk

#endif  // LABDESK_RECORDS_MODIFY_H_
