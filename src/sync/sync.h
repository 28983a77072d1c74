#ifndef LABDESK_SYNC_SYNC_H_
#define LABDESK_SYNC_SYNC_H_

#include <cstdint>
#include <string>
#include <vector>

#include "counting/evidence.h"
#include "platform/database.h"
#include "platform/printer.h"

namespace labdesk {

// The exit statuses of labdesk-sync.
inline constexpr int sync_done = 0;     // published, every entry counted
inline constexpr int sync_partial = 1;  // published; some entries were not
inline constexpr int sync_wrong = 2;    // a wrong option, or not published

// Publishes the lab `lab` (GBK) to `db`: reads `sources` (its record
// directory, which brings its own history, notes and archives, and any
// further archives) as the report reads them, at `seen` (seconds since
// 1970, before the first read), and says on `out` what the database
// gained. A source that cannot be read, or is not read to its end,
// publishes nothing. Gives the exit status.
int run_sync(const std::string& lab, const std::vector<record_source>& sources,
             int64_t seen, database& db, printer& out, printer& err);

// `n` with its thousands set apart by commas: 98,112.
std::string grouped(int64_t n);

}  // namespace labdesk

#endif  // LABDESK_SYNC_SYNC_H_
