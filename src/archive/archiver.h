#ifndef LABDESK_ARCHIVE_ARCHIVER_H_
#define LABDESK_ARCHIVE_ARCHIVER_H_

#include <cstdint>
#include <string>

#include "platform/posix_dir.h"
#include "platform/printer.h"

namespace labdesk {

// The exit statuses of labdesk-archive.
inline constexpr int archive_done = 0;     // all of it was done
inline constexpr int archive_partial = 1;  // an entry was not archived,
                                           // removed or restored
inline constexpr int archive_wrong = 2;    // usage, an unreadable DIR, or
                                           // an archive not made

// A file bigger than this is no record, nor anything choice 9 should take
// unseen; it is named and kept.
inline constexpr size_t max_archived_bytes = 16 << 20;
// No record is nearly this long: a bigger member is not restored.
inline constexpr size_t max_record_bytes_for_restore = 1 << 20;

// What an archiving run is given.
struct archive_request {
  std::string dir_shown;   // GBK, as messages name the record directory
  std::string adir;        // where the archive goes, as a path
  std::string adir_shown;  // GBK
  std::string stamp;       // YYYYMMDD-HHMMSS, the local time of the run
  bool clear = false;
};

// Archives every regular "*.txt" entry of `dir` into a new archive in
// `adir` (a directory made when missing), sorted by name; synced, placed
// without replacing anything, and read back against what was written.
// With `clear`, then removes each archived file that still holds the
// archived bytes. One line goes to `out`, every entry not archived or not
// removed to `err`. Gives the exit status.
int make_archive(posix_dir& dir, posix_dir& adir, const archive_request& r,
                 printer& out, printer& err);

// Puts the bare "*.txt" regular members of the archive `path` back into
// `dir` as new records, never replacing one; a member equal to the file of
// its name is skipped. Gives the exit status.
int restore_archive(const std::string& path, const std::string& shown,
                    posix_dir& dir, printer& out, printer& err);

}  // namespace labdesk

#endif  // LABDESK_ARCHIVE_ARCHIVER_H_
