#ifndef LABDESK_PLATFORM_XLSX_H_
#define LABDESK_PLATFORM_XLSX_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace labdesk {

// A workbook written by libxlsxwriter to a file, its rows flushed as they
// go (so a million rows take no more memory than one): text is text and
// numbers are numbers, so that no cell is ever taken for a formula. Rows
// and columns count from 0; on each sheet, rows are written in order.
// Every call's result is looked at: the first failure stops the workbook,
// and error() names it. libxlsxwriter's own messages never reach the
// user.
class xlsx_book {
 public:
  // The most rows a sheet holds, and the most characters a cell does.
  static constexpr uint32_t max_rows = 1048576;
  static constexpr size_t max_cell_chars = 32767;
  // The most characters of a sheet's name.
  static constexpr size_t max_sheet_name_chars = 31;

  // How a cell looks. The table's cells are ruled round, the lines above
  // and below it are not; a total row's cells are bold.
  enum class style {
    text,
    heading,  // a line of the title block or below the table, unruled
    title,    // the report's first line, larger and bold
    header,   // bold, centred over its column
    total,    // bold text
    note,     // text that wraps within its column
    count,
    minutes,   // a number of minutes
    duration,  // a number of days, shown as [h]:mm
    money,     // shown with two decimals and the unit
    moment,    // a date-time, shown as yyyy-mm-dd hh:mm
    day,       // shown as yyyy-mm-dd
    month,     // shown as yyyy-mm
    percent,   // a share, shown as a percentage with one decimal
  };

  // Every row's height, and the title's, in points: room for Chinese
  // characters and digits on one line, centred on it.
  static constexpr double row_points = 18;
  static constexpr double title_points = 24;

  // How a sheet prints: on A4, landscape when asked, at `scale` percent,
  // the header row `header` repeated on every page, a page begun at each
  // row of `breaks`, pages numbered from 1 on each sheet, and the footer
  // `footer` in the header and footer codes of a spreadsheet (&P the
  // page).
  struct print_plan {
    uint32_t header = 0;
    bool landscape = false;
    int scale = 100;
    std::vector<uint32_t> breaks;
    std::string footer;  // UTF-8
  };
  // What a page holds at 100 percent, in points: the height for rows, and
  // the width.
  static double page_points(bool landscape);
  static double page_width_points(bool landscape);
  // The width a column of width `chars` prints at, in points, as
  // LibreOffice prints the default font: 7 points a character and 5 of
  // padding (measured on its PDF).
  static constexpr double column_points(double chars) { return chars * 7 + 5; }
  // The most breaks a sheet holds.
  static constexpr size_t max_breaks = 1023;

  // Starts the workbook `path`, its scratch files in `scratch_dir`, money
  // shown with the unit `money_unit` after it; ok() says whether it could
  // be.
  xlsx_book(const std::string& path, const std::string& scratch_dir,
            std::string_view money_unit);
  ~xlsx_book();
  xlsx_book(const xlsx_book&) = delete;
  xlsx_book& operator=(const xlsx_book&) = delete;

  bool ok() const { return failed_ == 0; }
  // 0, or the errno of a failure to write (or EINVAL for a cell, a name
  // or a row that libxlsxwriter refused).
  int error() const { return failed_; }

  // Starts a sheet named `utf8` (a valid name, not yet taken) and makes
  // it the sheet that the calls below write.
  void add_sheet(std::string_view utf8);
  // A text of at most max_cell_chars characters.
  void text(uint32_t row, uint16_t col, std::string_view utf8, style s);
  // A cell with nothing in it, as the table's cells look.
  void blank(uint32_t row, uint16_t col, style s);
  // The height of the row `row`, which is yet to be written, in points.
  void height(uint32_t row, double points);
  void number(uint32_t row, uint16_t col, double value, style s, bool bold);
  // A date and time from 1900 on.
  void date_time(uint32_t row, uint16_t col, int year, int month, int day,
                 int hour, int minute, style s, bool bold);
  // The width of a column, in characters.
  void width(uint16_t col, double chars);
  // The size of the charts column_chart() inserts, in points.
  static constexpr double chart_width_points = 360, chart_height_points = 216;
  // A column chart titled `title_utf8` (a single series named
  // `series_utf8`) of the values in column `values` against the labels in
  // column `labels`, rows `first` to `last` of this sheet; its top left
  // corner at (`row`, `col`); the labels and the values shown in the
  // number formats given (empty: as the cells show them).
  struct chart_plan {
    uint32_t first = 0, last = 0;
    uint16_t labels = 0, values = 0;
    std::string title, series;  // UTF-8
    std::string label_format, value_format;
    uint32_t row = 0;
    uint16_t col = 0;
  };
  void column_chart(const chart_plan& plan);
  // Shades the numbers of the cells from (`row1`, `col1`) to (`row2`,
  // `col2`) from `light` at the least to `dark` at the most (0xRRGGBB).
  void colour_scale(uint32_t row1, uint16_t col1, uint32_t row2, uint16_t col2,
                    uint32_t light, uint32_t dark);
  // Prints the sheet as `plan` says, with half-inch margins left and
  // right, the header row frozen in view.
  void print_setup(const print_plan& plan);
  // Writes the file: true when it was written whole.
  bool close();

 private:
  struct impl;
  void check(int lxw_result);
  std::unique_ptr<impl> impl_;
  int failed_ = 0;
};

// The characters of UTF-8 text, as a cell counts them.
size_t utf8_chars(std::string_view utf8);

}  // namespace labdesk

#endif  // LABDESK_PLATFORM_XLSX_H_
