#ifndef LABDESK_RECORDS_DISPLAY_H_
#define LABDESK_RECORDS_DISPLAY_H_

#include <cstddef>
#include <string_view>

#include "platform/console.h"
#include "platform/record_dir.h"
#include "platform/status.h"

namespace labdesk {

// The display read: shows at most `limit` characters of the record `name`,
// as stored, and a line end. Nothing is shown unless it could be opened
// `how` and read: not_found when there is no such record, failed when it is
// there but could not be read.
status show_record(console& con, record_dir& dir, std::string_view name,
                   access how, size_t limit);

}  // namespace labdesk

#endif  // LABDESK_RECORDS_DISPLAY_H_
