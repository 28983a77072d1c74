#ifndef LABDESK_RECORDS_MODIFY_H_
#define LABDESK_RECORDS_MODIFY_H_

#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/record_dir.h"
#include "records/flow.h"
#include "records/history.h"

namespace labdesk {

// Modification: shows the record of the typed number and replaces it with
// five typed lines, written as typed, the version it replaces kept in
// `past` first; on any failure, one to keep it included, the record keeps
// its bytes. Retyping the record's own bytes keeps nothing. quit when the
// input ends.
flow alter(console& con, record_dir& dir, std::string_view id2, history& past);

// Replaces the record file `file` with `with`, the version it holds now
// kept in `past` first (its name in the history in `kept`, when given)
// and taken out again if the replacing fails; the record as it was keeps
// nothing.
status replace_record(record_dir& dir, const std::string& file,
                      const replacement& with, history& past,
                      std::string* kept = nullptr);

// Deletion: shows the record of the typed number and, after confirmation,
// moves it into `past` as deleted; quit for the answer 0 or when the input
// ends.
flow dele(console& con, record_dir& dir, std::string_view id2, history& past);

}  // namespace labdesk

#endif  // LABDESK_RECORDS_MODIFY_H_
