#ifndef LABDESK_PLATFORM_XLSX_H_
#define LABDESK_PLATFORM_XLSX_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace labdesk {

// A spreadsheet of one sheet, written by libxlsxwriter to a file: text is
// text and numbers are numbers, so that no cell is ever taken for a
// formula. Rows and columns count from 0.
class xlsx_sheet {
 public:
  // Starts the workbook `path`; ok() says whether it could be.
  explicit xlsx_sheet(const std::string& path);
  ~xlsx_sheet();
  xlsx_sheet(const xlsx_sheet&) = delete;
  xlsx_sheet& operator=(const xlsx_sheet&) = delete;

  bool ok() const { return failed_.empty(); }
  // What failed, in libxlsxwriter's words.
  const std::string& error() const { return failed_; }

  void text(uint32_t row, uint16_t col, std::string_view utf8);
  void header(uint32_t row, uint16_t col, std::string_view utf8);
  void number(uint32_t row, uint16_t col, double value);
  // A number shown with two decimals, as a fee in 元.
  void money(uint32_t row, uint16_t col, double value);
  // A date and time, shown as YYYY-MM-DD HH:MM; a date alone as YYYY-MM-DD.
  void date_time(uint32_t row, uint16_t col, int year, int month, int day,
                 int hour, int minute);
  void date(uint32_t row, uint16_t col, int year, int month, int day);
  // The width of a column, in characters.
  void width(uint16_t col, double chars);
  // Keeps the first row in view.
  void freeze_header();
  // Writes the file: true when it was written whole.
  bool close();

 private:
  struct impl;
  std::unique_ptr<impl> impl_;
  std::string failed_;
};

// Whether the descriptor `fd` is a terminal.
bool is_terminal(int fd);

// A new empty file for scratch work in the system's temporary directory,
// gone when the process ends or when it is removed: its path, or empty.
std::string scratch_file();
// Removes the file `path`, if it is there.
void remove_file(const std::string& path);

// The bytes of the file `path`, which is then removed; nothing (and the
// errno in `error`) when it cannot be read.
std::optional<std::string> take_file(const std::string& path, int* error);

}  // namespace labdesk

#endif  // LABDESK_PLATFORM_XLSX_H_
