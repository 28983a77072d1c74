#ifndef LABDESK_RECORDS_REASONS_H_
#define LABDESK_RECORDS_REASONS_H_

#include <optional>

#include "platform/encoding.h"
#include "records/history.h"
#include "records/use.h"

namespace labdesk {

// Why the bytes of a record file are no use, in the words every program
// says it with; nothing for a use.
std::optional<text> why_no_use(const use_reading& r);

// Why a name of a history is no version's; nothing for a version's.
std::optional<text> why_no_version(history_name_fault f);

}  // namespace labdesk

#endif  // LABDESK_RECORDS_REASONS_H_
