#ifndef LABDESK_HISTORY_UNDO_H_
#define LABDESK_HISTORY_UNDO_H_

#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/printer.h"
#include "platform/record_dir.h"

namespace labdesk {

// The exit statuses of labdesk-history.
inline constexpr int history_done = 0;     // all of it was done
inline constexpr int history_partial = 1;  // a part was not, and was said
inline constexpr int history_wrong = 2;    // usage, no such version, or a
                                           // DIR that cannot be used

// Lists every version in the history of `dir`, newest first, as a table on
// `out` that fits 80 columns: why it left, its number, class, name, start
// and end, and on a line of its own when it left and its file's name. With
// `student` (GBK), only that student's, and the record that is there now
// first. A file of the history that holds no version is said on `err`,
// with why, not listed. Gives the exit status.
int list_versions(record_dir& dir, const std::optional<std::string>& student,
                  printer& out, printer& err);

// Makes the bytes of the history file `version` the record again, with its
// mode and modification time: a different record that is there now is kept
// in the history as replaced first, and comes back unchanged if the
// version cannot take its place. The history file stays. Putting back a
// withdrawal adds a reinstatement of its bytes instead, and leaves the
// record alone. `version` is the file's name as typed (`enc`): its bytes,
// or where no file has them, its GBK; only a regular file of at most a
// record's size that holds a record of the number its name says is taken.
// New history files are named by `clock`. Gives the exit status.
int put_back(record_dir& dir, const std::string& version, console_encoding enc,
             printer& out, printer& err, const local_clock& clock);

// Marks the version `version` (as put_back() takes it) as one that was
// never a use: a withdrawn history file of the same bytes is added, and
// nothing in the history is changed. The record that is there now cannot
// be withdrawn, nor a withdrawal. Gives the exit status.
int withdraw(record_dir& dir, const std::string& version, console_encoding enc,
             printer& out, printer& err, const local_clock& clock);

}  // namespace labdesk

#endif  // LABDESK_HISTORY_UNDO_H_
