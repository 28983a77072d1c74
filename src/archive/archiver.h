#ifndef LABDESK_ARCHIVE_ARCHIVER_H_
#define LABDESK_ARCHIVE_ARCHIVER_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/printer.h"
#include "platform/record_dir.h"
#include "records/history.h"

namespace labdesk {

// The exit statuses of labdesk-archive.
inline constexpr int archive_done = 0;     // all of it was done
inline constexpr int archive_partial = 1;  // an entry was not archived,
                                           // removed or restored
inline constexpr int archive_wrong = 2;    // usage, an unusable DIR, or
                                           // an archive not made

// A file bigger than this is no record, nor anything a clearing should take
// unseen: it is named and kept. A member bigger than this is not restored,
// so whatever a clearing removed can be brought back.
inline constexpr size_t max_archived_bytes = 16 << 20;

// Where a record directory keeps its archives unless told otherwise.
inline constexpr std::string_view archive_dir_name = "archive";

// Where the messages of an archiving run go, and how they name things.
struct archive_voice {
  printer& err;
  std::string dir_shown;   // GBK: what names the record directory's files
                           // ("room/"), empty for none
  std::string adir_shown;  // GBK: what names the archive directory
};

// What an archiving run did.
struct archive_outcome {
  int status = archive_done;
  bool made = false;          // an archive was written and read back whole
  std::string placed;         // its name in the archive directory
  size_t archived = 0;        // files in it, records and history
  size_t removed = 0;         // of those, removed with `clear`
  size_t records_listed = 0;  // the "*.txt" files of the directory
  // With `clear`: those of them that are still there, not archived or not
  // removed.
  std::vector<std::string> records_kept;
};

// Archives every regular "*.txt" entry of `dir`, every file of its history
// as "history/NAME" and every note of its desk as "open/closed/NAME", into
// a new archive "labdesk-STAMP.tar" of `adir` (stamp YYYYMMDD-HHMMSS of
// `when`, the time taken before the first file is read, also the first
// member ".labdesk-archive"; "-2", "-3"... when taken), by name; written
// durably, placed without replacing anything, and read back against what
// was written. With `clear`, then removes each archived file that still
// holds the archived bytes, the ending signals held. A record an earlier
// clearing left moved aside, whose name was taken since, goes into the
// history as a version that left at `when`. Every file not archived,
// removed or put back is said through `voice`; nothing is removed unless
// the archive counts.
archive_outcome make_archive(record_dir& dir, record_dir& adir,
                             const local_time& when, bool clear,
                             const archive_voice& voice);

// Puts the bare "*.txt" regular members of the archive `in` back into
// `dir` as new files, and the "history/NAME" members into its history,
// never replacing a file; each gets its member's modification time. A
// member equal to the file of its name is skipped; of several members of
// one name the last is the one restored. `shown` (GBK) names the archive
// in messages, and one line on `out` says what was done. Gives the exit
// status.
int restore_archive(file_reader& in, const std::string& shown, record_dir& dir,
                    printer& out, printer& err);

}  // namespace labdesk

#endif  // LABDESK_ARCHIVE_ARCHIVER_H_
