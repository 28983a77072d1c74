/*
 * Turns an open log of any supported kind into a stream of rows with trimmed UTF-8 cells. open_log
 * reads the file once to tell a zip from text and UTF-8 from GBK, rewinds it, and returns a source
 * for CSV, for a worksheet, or for a log that could not be opened. The CSV source queues the rows
 * of each chunk and hands them out singly, while the sheet source converts one row per call. A
 * failure is recorded in `fault_` and `detail_` and shows as status::failed from next().
 */
#include "import/log_source.h"

#include <deque>

#include "import/csv.h"
#include "platform/errors.h"
#include "platform/sheet_reader.h"

namespace labdesk {
namespace {

// These bytes are valid UTF-8, so the encoding check lets them through. Left in place they would
// stick to the first head and keep it from matching.
constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
constexpr size_t chunk_bytes = 1 << 16;

// The result is a view into `s`, whose bytes must outlive it. A text of blanks alone becomes
// empty.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  return s;
}

// Lets open_log return a source in every case: the caller learns of the failure from next() and
// fault() and has no null pointer to handle.
class unreadable_log : public log_source {
 public:
  unreadable_log(log_fault f, std::string detail,
                 std::vector<std::string> sheets = {}) {
    fault_ = f;
    detail_ = std::move(detail);
    sheets_ = std::move(sheets);
  }
  status next(log_row*) override { return status::failed; }
  bool by_cell() const override { return false; }
};

// The splitter's callback holds `this`, so the object must stay where it was made.
class csv_log : public log_source {
 public:
  csv_log(file_reader& in, bool utf8) : in_(in), utf8_(utf8) {}

  status next(log_row* out) override {
    // Loops because a chunk may complete no row. Rows already queued go out before the next read,
    // so a later fault does not lose them.
    while (ready_.empty()) {
      // Tested before `ended_`, since a torn quote sets both and would otherwise look like a
      // normal end on the next call.
      if (fault_ != log_fault::none) return status::failed;
      if (ended_) return status::not_found;
      if (!read_more()) return status::failed;
    }
    *out = std::move(ready_.front());
    ready_.pop_front();
    return status::ok;
  }
  bool by_cell() const override { return false; }

 private:
  bool read_more() {
    long got = in_.read(buf_, sizeof buf_);
    if (got < 0) {
      fault_ = log_fault::unreadable;
      detail_ = error_reason(in_.error());
      return false;
    }
    std::string_view bytes(buf_, static_cast<size_t>(got));
    if (!splitter_) {
      head_.append(bytes);
      // Tested after each append, because a short first read may bring fewer than the mark's three
      // bytes.
      if (utf8_ && head_.starts_with(byte_order_mark))
        head_.erase(0, byte_order_mark.size());
      // The separator is told by the first line, once it is in.
      size_t line_end = head_.find('\n');
      // At the end of the file a text without a newline counts as one line, and substr with npos
      // takes it whole.
      if (line_end == std::string::npos && got > 0) return true;
      splitter_ = std::make_unique<csv_splitter>(
          separator_of(std::string_view(head_).substr(0, line_end)),
          [this](std::vector<std::string>& fields, uint64_t line) {
            take(fields, line);
          });
      splitter_->feed(head_);
      head_.clear();
    } else {
      splitter_->feed(bytes);
    }
    // A short file may reach this in the same call that made the splitter, after `head_` was fed
    // to it.
    if (got == 0) {
      ended_ = true;
      if (!splitter_->finish()) {
        fault_ = log_fault::torn_quote;
        // Only the line number, in digits; the words are left to the caller.
        detail_ = std::to_string(splitter_->torn_line());
        return false;
      }
    }
    return true;
  }

  void take(std::vector<std::string>& fields, uint64_t line) {
    log_row row;
    row.number = line;
    row.cells.resize(fields.size());
    for (size_t i = 0; i < fields.size(); ++i) {
      // Trimming before decoding is sound for GBK too, as its second bytes start at 0x40 and
      // cannot be a space or a tab.
      std::string_view f = trimmed(fields[i]);
      log_cell& c = row.cells[i];
      if (utf8_) {
        c.text = std::string(f);
      } else if (std::optional<std::string> u = codec_.to_utf8(f)) {
        c.text = std::move(*u);
      } else {
        // Only this cell is marked, with its text left empty. judge_row refuses the row only if
        // the cell is in a column it uses.
        c.undecodable = true;
      }
    }
    ready_.push_back(std::move(row));
  }

  file_reader& in_;
  bool utf8_;
  gbk_codec codec_;
  std::string head_;
  std::unique_ptr<csv_splitter> splitter_;
  std::deque<log_row> ready_;
  bool ended_ = false;
  char buf_[chunk_bytes];
};

log_fault fault_of(sheet_reader::fault f) {
  switch (f) {
    case sheet_reader::fault::not_zip:
      return log_fault::not_zip;
    case sheet_reader::fault::no_workbook:
      return log_fault::no_workbook;
    case sheet_reader::fault::bad_xml:
      return log_fault::bad_xml;
    // Whatever other fault the reader gives is told as torn.
    default:
      return log_fault::torn;
  }
}

class sheet_log : public log_source {
 public:
  explicit sheet_log(std::unique_ptr<sheet_reader> sheet)
      : sheet_(std::move(sheet)) {}

  status next(log_row* out) override {
    sheet_row r;
    status st = sheet_->next(&r);
    if (st == status::failed) {
      fault_ = fault_of(sheet_->what_failed());
      detail_ = sheet_->error();
    }
    // Passes not_found on as the end of the rows, leaving `*out` as it was.
    if (st != status::ok) return st;
    *out = log_row{};
    out->number = r.number;
    for (sheet_cell& c : r.cells) {
      // A sheet row may skip columns: cells in columns 0 and 3 give four entries, with 1 and 2
      // empty, so that indexes still match the heads.
      if (c.column >= out->cells.size()) out->cells.resize(c.column + 1);
      log_cell& cell = out->cells[c.column];
      cell.text = std::string(trimmed(c.text));
      if (c.what == sheet_cell::kind::number) cell.number = c.number;
      cell.date = c.date;
    }
    return status::ok;
  }
  bool by_cell() const override { return true; }
  bool date1904() const override { return sheet_->date1904(); }

 private:
  std::unique_ptr<sheet_reader> sheet_;
};

}  // namespace

std::unique_ptr<log_source> open_log(file_reader& in,
                                     const std::optional<std::string>& sheet) {
  // One pass to tell the kind and the encoding, then back to the start.
  char buf[chunk_bytes];
  // UTF-8 is settled only after the last byte, since one bad sequence anywhere makes the whole
  // file GBK.
  utf8_check check;
  bool zip = false;
  for (bool first = true;; first = false) {
    long got = in.read(buf, sizeof buf);
    if (got < 0)
      return std::make_unique<unreadable_log>(log_fault::unreadable,
                                              error_reason(in.error()));
    if (got == 0) break;
    std::string_view bytes(buf, static_cast<size_t>(got));
    if (first && bytes.starts_with("PK\x03\x04")) {
      zip = true;
      break;
    }
    check.feed(bytes);
  }
  // Needed for a zip as well, as its first chunk has been read by now.
  if (!in.rewind())
    return std::make_unique<unreadable_log>(log_fault::unreadable,
                                            error_reason(in.error()));
  // `sheet` has no effect on a CSV log.
  if (!zip) return std::make_unique<csv_log>(in, check.valid());
  auto reader = std::make_unique<sheet_reader>();
  status st = reader->open(in, sheet);
  // Here not_found means that the workbook has no sheet of that name, so the names it does have
  // are passed on.
  if (st == status::not_found)
    return std::make_unique<unreadable_log>(log_fault::no_sheet, "",
                                            reader->sheets());
  if (st != status::ok)
    return std::make_unique<unreadable_log>(fault_of(reader->what_failed()),
                                            reader->error());
  return std::make_unique<sheet_log>(std::move(reader));
}

}  // namespace labdesk
