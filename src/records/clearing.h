#ifndef LABDESK_RECORDS_CLEARING_H_
#define LABDESK_RECORDS_CLEARING_H_

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/record_dir.h"
#include "records/flow.h"

namespace labdesk {

// What a clearing asks before it removes anything: that every "*.txt" file
// of the directory and its history be archived, and each archived file
// removed while it still holds its archived bytes. Gives the names of the
// "*.txt" files it did not remove, or nothing when no archive could be
// made, and then it removed nothing.
using archive_first = std::function<std::optional<std::vector<std::string>>()>;

// Clearing all records: after one confirmation has `archive` keep and
// remove every record file and the history, then looks again and says
// truthfully whether all went. quit when the input ends.
flow empty(console& con, record_dir& dir, const archive_first& archive);

}  // namespace labdesk

#endif  // LABDESK_RECORDS_CLEARING_H_
