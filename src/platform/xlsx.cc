#include "platform/xlsx.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <cerrno>
#include <cstdlib>

namespace labdesk {

struct xlsx_sheet::impl {
  lxw_workbook* book = nullptr;
  lxw_worksheet* sheet = nullptr;
  lxw_format* bold = nullptr;
  lxw_format* money = nullptr;
  lxw_format* date_time = nullptr;
  lxw_format* date = nullptr;
};

xlsx_sheet::xlsx_sheet(const std::string& path) : impl_(new impl) {
  impl_->book = workbook_new(path.c_str());
  if (impl_->book == nullptr) {
    failed_ = "cannot start the workbook";
    return;
  }
  impl_->sheet = workbook_add_worksheet(impl_->book, nullptr);
  impl_->bold = workbook_add_format(impl_->book);
  format_set_bold(impl_->bold);
  impl_->money = workbook_add_format(impl_->book);
  format_set_num_format(impl_->money, "0.00");
  impl_->date_time = workbook_add_format(impl_->book);
  format_set_num_format(impl_->date_time, "yyyy-mm-dd hh:mm");
  impl_->date = workbook_add_format(impl_->book);
  format_set_num_format(impl_->date, "yyyy-mm-dd");
}

xlsx_sheet::~xlsx_sheet() {
  if (impl_->book != nullptr) workbook_close(impl_->book);
}

void xlsx_sheet::text(uint32_t row, uint16_t col, std::string_view utf8) {
  if (!ok()) return;
  worksheet_write_string(impl_->sheet, row, col, std::string(utf8).c_str(),
                         nullptr);
}

void xlsx_sheet::header(uint32_t row, uint16_t col, std::string_view utf8) {
  if (!ok()) return;
  worksheet_write_string(impl_->sheet, row, col, std::string(utf8).c_str(),
                         impl_->bold);
}

void xlsx_sheet::number(uint32_t row, uint16_t col, double value) {
  if (!ok()) return;
  worksheet_write_number(impl_->sheet, row, col, value, nullptr);
}

void xlsx_sheet::money(uint32_t row, uint16_t col, double value) {
  if (!ok()) return;
  worksheet_write_number(impl_->sheet, row, col, value, impl_->money);
}

void xlsx_sheet::date_time(uint32_t row, uint16_t col, int year, int month,
                           int day, int hour, int minute) {
  if (!ok()) return;
  lxw_datetime t = {year, month, day, hour, minute, 0};
  worksheet_write_datetime(impl_->sheet, row, col, &t, impl_->date_time);
}

void xlsx_sheet::date(uint32_t row, uint16_t col, int year, int month,
                      int day) {
  if (!ok()) return;
  lxw_datetime t = {year, month, day, 0, 0, 0};
  worksheet_write_datetime(impl_->sheet, row, col, &t, impl_->date);
}

void xlsx_sheet::width(uint16_t col, double chars) {
  if (!ok()) return;
  worksheet_set_column(impl_->sheet, col, col, chars, nullptr);
}

void xlsx_sheet::freeze_header() {
  if (!ok()) return;
  worksheet_freeze_panes(impl_->sheet, 1, 0);
}

bool xlsx_sheet::close() {
  if (impl_->book == nullptr) return false;
  lxw_error e = workbook_close(impl_->book);
  impl_->book = nullptr;
  if (e != LXW_NO_ERROR) failed_ = lxw_strerror(e);
  return e == LXW_NO_ERROR && failed_.empty();
}

bool is_terminal(int fd) { return ::isatty(fd) == 1; }

std::string scratch_file() {
  const char* dir = std::getenv("TMPDIR");
  std::string path = std::string(dir != nullptr && *dir ? dir : "/tmp") +
                     "/labdesk-report-XXXXXX";
  int fd = ::mkstemp(path.data());
  if (fd < 0) return "";
  ::close(fd);
  return path;
}

void remove_file(const std::string& path) { ::unlink(path.c_str()); }

std::optional<std::string> take_file(const std::string& path, int* error) {
  int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  *error = in < 0 ? errno : 0;
  std::string bytes;
  char buf[65536];
  while (*error == 0) {
    ssize_t got = ::read(in, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) *error = errno;
    if (got <= 0) break;
    bytes.append(buf, static_cast<size_t>(got));
  }
  if (in >= 0) ::close(in);
  ::unlink(path.c_str());
  if (*error != 0) return std::nullopt;
  return bytes;
}

}  // namespace labdesk
