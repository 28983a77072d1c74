#ifndef LABDESK_PLATFORM_SHEET_READER_H_
#define LABDESK_PLATFORM_SHEET_READER_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/record_dir.h"
#include "platform/status.h"

namespace labdesk {

// One cell of a worksheet as its file holds it.
struct sheet_cell {
  enum class kind { text, number, boolean, error };
  unsigned column = 0;  // from 0: column A is 0
  kind what = kind::text;
  std::string text;   // UTF-8: the text, or the number as written
  double number = 0;  // for a number
  bool date = false;  // a number shown by a date or time format
};

// One row of a worksheet: its number (from 1) and its cells that hold
// something, left to right.
struct sheet_row {
  uint64_t number = 0;
  std::vector<sheet_cell> cells;
};

// Reads one worksheet of an xlsx workbook row by row: the zip by
// libarchive, the XML by expat, holding the shared strings, the styles'
// date formats and one row at a time.
class sheet_reader {
 public:
  sheet_reader();
  ~sheet_reader();
  sheet_reader(const sheet_reader&) = delete;
  sheet_reader& operator=(const sheet_reader&) = delete;

  // Opens the workbook that `in` holds (it must outlive the reader and be
  // used only through it) at the sheet named `sheet` (UTF-8), or its first
  // sheet: ok, not_found when it has no sheet of that name (sheets() then
  // names those it has), failed when it is no workbook (error() says why).
  status open(file_reader& in, const std::optional<std::string>& sheet);

  // The next row that holds a cell: ok, not_found after the last, failed
  // when the sheet is torn (error() says why).
  status next(sheet_row* out);

  // What kept a workbook from being read.
  enum class fault {
    none,
    not_zip,      // no zip archive at all
    no_workbook,  // a zip without xl/workbook.xml or the sheet it names
    torn,         // the zip ends early or cannot be read on
    bad_xml,      // a part of it is not well-formed XML
  };
  fault what_failed() const;
  // The detail of that fault: libarchive's or expat's text, or the
  // system's reason (GBK).
  const std::string& error() const;
  // The names of the workbook's sheets, in its order (UTF-8).
  const std::vector<std::string>& sheets() const;
  // Whether the workbook counts its dates from 1904 (date1904).
  bool date1904() const;

 private:
  struct impl;
  std::unique_ptr<impl> impl_;
};

// Whether the number format `code` shows a date or a time, as spreadsheets
// decide: a letter of y, m, d, h or s outside quotes and brackets (elapsed
// [h] and [mm] count), and not only an "E" exponent or "General".
bool is_date_format(std::string_view code);

}  // namespace labdesk

#endif  // LABDESK_PLATFORM_SHEET_READER_H_
