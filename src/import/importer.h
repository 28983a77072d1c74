#ifndef LABDESK_IMPORT_IMPORTER_H_
#define LABDESK_IMPORT_IMPORTER_H_

#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/printer.h"
#include "platform/record_dir.h"

namespace labdesk {

// labdesk-import's exit statuses.
inline constexpr int import_done = 0;     // every row taken or held already
inline constexpr int import_partial = 1;  // rows refused or not written
inline constexpr int import_wrong = 2;    // usage, or no log could be read

// One log given to the import: its name as messages show it (GBK), and
// the open file, or the errno that kept it from being opened.
struct import_source {
  std::string shown;
  file_reader* in = nullptr;
  int open_error = 0;
};

// How the import runs.
struct import_request {
  bool dry_run = false;    // judge every row, write nothing
  bool overnight = false;  // a time of day's end before its start: next day
  std::optional<std::string> sheet;  // UTF-8; else each workbook's first
};

// Takes every use of `sources`, in order, into the history of `dir` as
// imported versions named at the one time `clock` gives at the start:
// each row judged as the entry judges a record, a refused row said on
// `err` with its line or cell and reason, a row whose bytes the
// directory holds already (a record, or a version in its history)
// skipped, the rest written as records are, in batches; overlapping
// uses of one student named on `err`. Says the run in one line on `out`.
// Gives import_done, import_partial or import_wrong.
int import_logs(std::vector<import_source>& sources, record_dir& dir,
                const import_request& how, const local_clock& clock,
                printer& out, printer& err);

}  // namespace labdesk

#endif  // LABDESK_IMPORT_IMPORTER_H_
