/*
 * Writes .xlsx workbooks through libxlsxwriter and boils failures down to one errno in failed_.
 * The constructor opens the book and makes the formats, add_sheet() sets the sheet that later
 * calls write to, and close() puts the file together. Once failed_ is set, or before a sheet is
 * added, the writing calls return without touching the library, so a caller can ask for the
 * outcome once at the end. They clear errno first and pass the library's result to check(), so
 * that an old errno is not blamed.
 */
#include "platform/xlsx.h"

#include <fcntl.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <cerrno>
#include <iterator>
#include <vector>

namespace labdesk {
namespace {

// libxlsxwriter says its own failures on standard error, in English; the
// report says them once, in its own words. While one of the calls that
// can fail that way runs, standard error goes nowhere.
class hushed_stderr {
 public:
  hushed_stderr() : saved_(::dup(STDERR_FILENO)) {
    int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // Without a saved copy there would be no way back, so standard error is then left as it is.
    // The descriptor is the whole process's: other threads are hushed too.
    if (saved_ >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
    if (null >= 0) ::close(null);
  }
  ~hushed_stderr() {
    if (saved_ < 0) return;
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  hushed_stderr(const hushed_stderr&) = delete;
  hushed_stderr& operator=(const hushed_stderr&) = delete;

 private:
  int saved_;
};

// The errno of a failed call: what the system said, where it said
// something; EINVAL for what libxlsxwriter refused of its own accord.
int errno_of(lxw_error e, int err) {
  switch (e) {
    case LXW_ERROR_CREATING_XLSX_FILE:
    case LXW_ERROR_CREATING_TMPFILE:
    case LXW_ERROR_READING_TMPFILE:
    case LXW_ERROR_ZIP_FILE_OPERATION:
    case LXW_ERROR_ZIP_FILE_ADD:
    case LXW_ERROR_ZIP_CLOSE:
      // Never 0, since a failed_ of 0 means success: a zip error that leaves errno at 0 becomes
      // EIO.
      return err != 0 ? err : EIO;
    case LXW_ERROR_MEMORY_MALLOC_FAILED:
      return ENOMEM;
    default:
      return EINVAL;
  }
}

// The number format of each style, in the order of the styles.
const char* number_format(xlsx_book::style s, const std::string& money) {
  using style = xlsx_book::style;
  switch (s) {
    case style::count:
    case style::minutes:
      return "0";
    case style::duration:
      // The brackets keep the hours from starting over at 24: 1.5 days shows as 36:00.
      return "[h]:mm";
    case style::money:
      return money.c_str();
    case style::moment:
      return "yyyy-mm-dd hh:mm";
    case style::day:
      return "yyyy-mm-dd";
    case style::month:
      return "yyyy-mm";
    case style::percent:
      return "0.0%";
    default:
      return nullptr;
  }
}

// Sets `f` to look as the style `s` does.
void shape(lxw_format* f, xlsx_book::style s, bool bold,
           const std::string& money) {
  using style = xlsx_book::style;
  if (const char* n = number_format(s, money)) format_set_num_format(f, n);
  format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
  if (bold || s == style::header || s == style::title || s == style::total)
    format_set_bold(f);
  if (s == style::title) format_set_font_size(f, 14);
  if (s == style::header) format_set_align(f, LXW_ALIGN_CENTER);
  // A character's room between a ruled cell's value and its rule.
  bool ruled = s != style::heading && s != style::title;
  if (ruled && s != style::header) {
    bool words = s == style::text || s == style::total || s == style::note;
    format_set_align(f, words ? LXW_ALIGN_LEFT : LXW_ALIGN_RIGHT);
    format_set_indent(f, 1);
  }
  if (s == style::note) format_set_text_wrap(f);
  if (ruled) format_set_border(f, LXW_BORDER_THIN);
}

}  // namespace

size_t utf8_chars(std::string_view utf8) {
  size_t n = 0;
  // Bytes of the form 10xxxxxx continue a character, so counting the others counts characters:
  // "张a" is E5 BC A0 61, four bytes, and gives 2.
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
  return n;
}

struct xlsx_book::impl {
  // Null when the constructor could not open it and after close().
  lxw_workbook* book = nullptr;
  lxw_worksheet* sheet = nullptr;
  std::string sheet_name;  // UTF-8, as the charts' ranges name it
  std::string scratch_dir;
  // Each style, plain and bold.
  std::vector<lxw_format*> plain, bold;
};

xlsx_book::xlsx_book(const std::string& path, const std::string& scratch_dir,
                     std::string_view money_unit)
    : impl_(new impl) {
  impl_->scratch_dir = scratch_dir;
  lxw_workbook_options options = {};
  // Each row is written out when a later one begins and cannot be changed after, which is why rows
  // must come in order.
  options.constant_memory = LXW_TRUE;
  // The option holds only a pointer, hence the copy of the path in impl_, which lives as long as
  // the book.
  options.tmpdir = impl_->scratch_dir.data();
  {
    hushed_stderr quiet;
    errno = 0;
    impl_->book = workbook_new_opt(path.c_str(), &options);
  }
  if (impl_->book == nullptr) {
    failed_ = errno != 0 ? errno : ENOMEM;
    return;
  }
  std::string money = "0.00\"" + std::string(money_unit) + "\"";
  // Formats are added in the order of the enum, so that a style's value is its index in both
  // vectors: style::count is 6 and plain[6] is its format. percent must stay the last style for
  // the loop to reach them all.
  for (int bold = 0; bold < 2; ++bold)
    for (int s = 0; s <= static_cast<int>(style::percent); ++s) {
      lxw_format* f = workbook_add_format(impl_->book);
      if (f == nullptr) {
        failed_ = ENOMEM;
        return;
      }
      shape(f, static_cast<style>(s), bold == 1, money);
      (bold == 0 ? impl_->plain : impl_->bold).push_back(f);
    }
}

xlsx_book::~xlsx_book() {
  // Still open here when close() was not called; closing is what frees the book. The result is
  // dropped, as nobody is left to ask.
  if (impl_->book != nullptr) {
    hushed_stderr quiet;
    workbook_close(impl_->book);
  }
}

void xlsx_book::check(int lxw_result) {
  // Only the first failure is kept. errno is read here, so nothing that may change it should come
  // between the library call and check().
  if (failed_ == 0 && lxw_result != LXW_NO_ERROR)
    failed_ = errno_of(static_cast<lxw_error>(lxw_result), errno);
}

void xlsx_book::add_sheet(std::string_view utf8) {
  if (!ok()) return;
  hushed_stderr quiet;
  errno = 0;
  impl_->sheet = workbook_add_worksheet(impl_->book, std::string(utf8).c_str());
  if (impl_->sheet == nullptr) {
    failed_ = errno != 0 ? errno : EINVAL;
    return;
  }
  worksheet_set_default_row(impl_->sheet, row_points, LXW_FALSE);
  impl_->sheet_name = utf8;
}

void xlsx_book::column_chart(const chart_plan& plan) {
  if (!ok() || impl_->sheet == nullptr) return;
  lxw_chart* chart = workbook_add_chart(impl_->book, LXW_CHART_COLUMN);
  if (chart == nullptr) {
    failed_ = ENOMEM;
    return;
  }
  lxw_chart_series* series = chart_add_series(chart, nullptr, nullptr);
  if (series == nullptr) {
    failed_ = ENOMEM;
    return;
  }
  const char* sheet = impl_->sheet_name.c_str();
  chart_series_set_categories(series, sheet, plan.first, plan.labels, plan.last,
                              plan.labels);
  chart_series_set_values(series, sheet, plan.first, plan.values, plan.last,
                          plan.values);
  chart_series_set_name(series, plan.series.c_str());
  chart_title_set_name(chart, plan.title.c_str());
  // A spreadsheet draws a date as its serial number unless told.
  if (!plan.label_format.empty())
    chart_axis_set_num_format(chart->x_axis, plan.label_format.c_str());
  if (!plan.value_format.empty())
    chart_axis_set_num_format(chart->y_axis, plan.value_format.c_str());
  chart_legend_set_position(chart, LXW_CHART_LEGEND_NONE);
  lxw_chart_fill fill = {};
  fill.color = 0x2A61AB;
  chart_series_set_fill(series, &fill);
  lxw_chart_options place = {};
  // libxlsxwriter's default chart is 480 by 288 pixels.
  place.x_scale = chart_width_points / 0.75 / 480;
  // At 96 pixels to the inch a point is 1 / 0.75 pixels: 216 points are 288 pixels, so the scale
  // is 1.
  place.y_scale = chart_height_points / 0.75 / 288;
  errno = 0;
  check(worksheet_insert_chart_opt(impl_->sheet, plan.row, plan.col, chart,
                                   &place));
}

void xlsx_book::colour_scale(uint32_t row1, uint16_t col1, uint32_t row2,
                             uint16_t col2, uint32_t light, uint32_t dark) {
  if (!ok() || impl_->sheet == nullptr) return;
  lxw_conditional_format scale = {};
  // The rule types stay 0, which makes the ends of the scale the lowest and highest values in the
  // range: of 2, 6 and 10, the 6 gets the colour halfway.
  scale.type = LXW_CONDITIONAL_2_COLOR_SCALE;
  scale.min_color = light;
  scale.max_color = dark;
  errno = 0;
  check(worksheet_conditional_format_range(impl_->sheet, row1, col1, row2, col2,
                                           &scale));
}

void xlsx_book::text(uint32_t row, uint16_t col, std::string_view utf8,
                     style s) {
  if (!ok() || impl_->sheet == nullptr) return;
  errno = 0;
  check(worksheet_write_string(impl_->sheet, row, col,
                               std::string(utf8).c_str(),
                               impl_->plain[static_cast<size_t>(s)]));
}

void xlsx_book::blank(uint32_t row, uint16_t col, style s) {
  if (!ok() || impl_->sheet == nullptr) return;
  errno = 0;
  check(worksheet_write_blank(impl_->sheet, row, col,
                              impl_->plain[static_cast<size_t>(s)]));
}

void xlsx_book::height(uint32_t row, double points) {
  if (!ok() || impl_->sheet == nullptr) return;
  errno = 0;
  check(worksheet_set_row(impl_->sheet, row, points, nullptr));
}

void xlsx_book::number(uint32_t row, uint16_t col, double value, style s,
                       bool bold) {
  if (!ok() || impl_->sheet == nullptr) return;
  errno = 0;
  check(worksheet_write_number(
      impl_->sheet, row, col, value,
      (bold ? impl_->bold : impl_->plain)[static_cast<size_t>(s)]));
}

void xlsx_book::date_time(uint32_t row, uint16_t col, int year, int month,
                          int day, int hour, int minute, style s, bool bold) {
  if (!ok() || impl_->sheet == nullptr) return;
  lxw_datetime t = {year, month, day, hour, minute, 0};
  errno = 0;
  check(worksheet_write_datetime(
      impl_->sheet, row, col, &t,
      (bold ? impl_->bold : impl_->plain)[static_cast<size_t>(s)]));
}

void xlsx_book::width(uint16_t col, double chars) {
  if (!ok() || impl_->sheet == nullptr) return;
  errno = 0;
  check(worksheet_set_column(impl_->sheet, col, col, chars, nullptr));
}

// A4 is 842 by 595 points; the margins above and below are 0.75 inch
// (54 points), those left and right 0.5 inch (36).
double xlsx_book::page_points(bool landscape) {
  // Turned sideways, the page's height is the short side: 595.28 - 108 = 487.28 points, against
  // 733.89 upright.
  return (landscape ? 595.28 : 841.89) - 2 * 54;
}

double xlsx_book::page_width_points(bool landscape) {
  return (landscape ? 841.89 : 595.28) - 2 * 36;
}

void xlsx_book::print_setup(const print_plan& plan) {
  if (!ok() || impl_->sheet == nullptr) return;
  lxw_worksheet* w = impl_->sheet;
  worksheet_set_paper(w, 9);  // A4
  // -1 keeps libxlsxwriter's default margins above and below, the 0.75 inch that page_points()
  // reckons with.
  worksheet_set_margins(w, 0.5, 0.5, -1, -1);
  if (plan.landscape) worksheet_set_landscape(w);
  // A scale of our own, not one to fit the page: a spreadsheet would then
  // drop the page breaks.
  worksheet_set_print_scale(w, static_cast<uint16_t>(plan.scale));
  worksheet_set_start_page(w, 1);
  // The split is the first row that scrolls: with the header at row 3, a split at 4 holds rows 0
  // to 3 in place.
  worksheet_freeze_panes(w, plan.header + 1, 0);
  errno = 0;
  check(worksheet_repeat_rows(w, plan.header, plan.header));
  check(worksheet_set_footer(w, plan.footer.c_str()));
  if (!plan.breaks.empty()) {
    std::vector<lxw_row_t> breaks(plan.breaks.begin(), plan.breaks.end());
    // libxlsxwriter reads the breaks up to a 0: {40, 80} is passed as {40, 80, 0}.
    breaks.push_back(0);
    check(worksheet_set_h_pagebreaks(w, breaks.data()));
  }
}

bool xlsx_book::close() {
  if (impl_->book == nullptr) return false;
  lxw_error e;
  {
    hushed_stderr quiet;
    errno = 0;
    e = workbook_close(impl_->book);
  }
  // workbook_close() frees the book even when it fails, so the pointer is dropped at once, or the
  // destructor would close it again.
  impl_->book = nullptr;
  check(e);
  // False also when the close went well but an earlier call had failed.
  return ok();
}

}  // namespace labdesk
