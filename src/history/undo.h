#ifndef LABDESK_HISTORY_UNDO_H_
#define LABDESK_HISTORY_UNDO_H_

#include <optional>
#include <string>

#include "platform/printer.h"
#include "platform/record_dir.h"

namespace labdesk {

// The exit statuses of labdesk-history.
inline constexpr int history_done = 0;     // all of it was done
inline constexpr int history_partial = 1;  // a part was not, and was said
inline constexpr int history_wrong = 2;    // usage, no such version, or a
                                           // DIR that cannot be used

// Lists every version in the history of `dir`, newest first, as a table on
// `out`: when it left and why, its number, class, name, start and end, and
// its file's name. With `student` (GBK), only that student's, and the
// record that is there now first. A file of the history that holds no
// version is said on `err`, not listed. Gives the exit status.
int list_versions(record_dir& dir, const std::optional<std::string>& student,
                  printer& out, printer& err);

// Makes the bytes of the history file `version` the record again, with its
// mode and modification time: a different record that is there now is kept
// in the history as replaced first, and comes back unchanged if the
// version cannot take its place. The history file stays. `version` is the
// file's name as typed (`enc`): its bytes, or where no file has them, its
// GBK. Gives the exit status.
int put_back(record_dir& dir, const std::string& version, console_encoding enc,
             printer& out, printer& err);

// Marks the replaced version `version` (as put_back() takes it) as one
// that was never a use: a deleted history file of the same bytes is added,
// and nothing in the history is changed. Gives the exit status.
int withdraw(record_dir& dir, const std::string& version, console_encoding enc,
             printer& out, printer& err);

}  // namespace labdesk

#endif  // LABDESK_HISTORY_UNDO_H_
