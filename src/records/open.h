#ifndef LABDESK_RECORDS_OPEN_H_
#define LABDESK_RECORDS_OPEN_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/record_dir.h"

namespace labdesk {

// Where the sign-in desk keeps the uses of students signed in, inside the
// record directory: one file a student, named by the number alone (no
// ".txt", so that nothing that lists records sees it), holding the first
// four lines of the record to be. Forgotten ones move to a subdirectory.
inline constexpr std::string_view open_dir_name = "open";
inline constexpr std::string_view forgotten_dir_name = "forgotten";

// Whether the file `name` of `in` is empty: where a name is claimed by an
// empty file before the open use is renamed over it (exFAT through FUSE),
// the claim that a crash left, which holds no use.
bool is_empty_claim(record_dir& in, const std::string& name);

// How many uses are open at `dir`, forgotten ones included (not the
// empty claim of a name that a crash may leave): 0 when there is no
// open/.
size_t open_uses(record_dir& dir);

}  // namespace labdesk

#endif  // LABDESK_RECORDS_OPEN_H_
