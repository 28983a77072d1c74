#ifndef LABDESK_IMPORT_LOG_SOURCE_H_
#define LABDESK_IMPORT_LOG_SOURCE_H_

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "import/log_table.h"
#include "platform/encoding.h"
#include "platform/record_dir.h"
#include "platform/status.h"

namespace labdesk {

// Why a log could not be read, or no further.
enum class log_fault {
  none,
  unreadable,   // the system would not read it
  not_zip,      // it starts as a zip but is none
  no_workbook,  // a zip but no workbook, or without the sheet it names
  torn,         // a workbook that ends early
  bad_xml,      // a workbook part that is no well-formed XML
  no_sheet,     // no sheet of the name asked for
  torn_quote,   // a CSV file that ends inside a quoted field
};

// The rows of one old log, one at a time, whatever its kind.
class log_source {
 public:
  virtual ~log_source() = default;
  // The next row that holds anything: ok, not_found after the last, failed
  // when it can be read no further (fault() and detail() say why).
  virtual status next(log_row* out) = 0;
  // Whether its rows are named by cell (C12), as a sheet's are, or by line.
  virtual bool by_cell() const = 0;
  // Whether its date cells count from 1904.
  virtual bool date1904() const { return false; }
  log_fault fault() const { return fault_; }
  // The library's or the system's words on it (GBK), or for no_sheet
  // the sheets it has, UTF-8, one per entry of sheets().
  const std::string& detail() const { return detail_; }
  const std::vector<std::string>& sheets() const { return sheets_; }

 protected:
  log_fault fault_ = log_fault::none;
  std::string detail_;
  std::vector<std::string> sheets_;
};

// Opens the log that `in` holds: an xlsx workbook (a zip) at its sheet
// `sheet` or its first one, or else CSV text, UTF-8 (with or without a
// byte-order mark) when it is all UTF-8 and GBK otherwise, separated by
// what its first line has most of. `in` must outlive the source and be
// used only through it. A log that cannot be opened comes back with its
// fault() set and no rows.
std::unique_ptr<log_source> open_log(file_reader& in,
                                     const std::optional<std::string>& sheet);

}  // namespace labdesk

#endif  // LABDESK_IMPORT_LOG_SOURCE_H_
