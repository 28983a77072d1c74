#ifndef LABDESK_IMPORT_CSV_H_
#define LABDESK_IMPORT_CSV_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace labdesk {

// The separator of a CSV file as its head line shows it: whichever of
// comma, semicolon and tab it has most of outside quotes; a comma when
// it has none.
char separator_of(std::string_view head_line);

// Splits CSV text into records as spreadsheets write them: fields between
// separators, a quoted field holding separators, line breaks and doubled
// quotes. Lines end in LF or CR LF. The bytes may come in pieces of any
// size; a record is handed over once its line end is in. A record keeps
// at most max_csv_record_bytes of its fields' bytes and max_csv_fields
// fields, the rest dropped, so that a file without line ends costs no more
// memory than a line.
inline constexpr size_t max_csv_record_bytes = 1 << 20;
inline constexpr size_t max_csv_fields = 16384;
class csv_splitter {
 public:
  // A record, its fields, and the line it starts on (from 1).
  using record_fn =
      std::function<void(std::vector<std::string>& fields, uint64_t line)>;

  csv_splitter(char separator, record_fn on_record);

  // Splits on through `bytes`.
  void feed(std::string_view bytes);
  // Hands over a last record without its line end. False when the text
  // ended inside a quoted field: that record is not handed over, and
  // torn_line() says where it began.
  [[nodiscard]] bool finish();
  uint64_t torn_line() const { return record_line_; }

 private:
  void end_field();
  void end_record();
  void keep(char c);

  char separator_;
  record_fn on_record_;
  std::vector<std::string> fields_;
  std::string field_;
  bool quoted_ = false;      // inside quotes
  bool was_quoted_ = false;  // the field began with a quote
  bool quote_seen_ = false;  // a quote inside quotes, which a second doubles
  bool pending_cr_ = false;
  bool any_ = false;  // the record has begun
  size_t kept_ = 0;   // bytes of the record's fields kept
  uint64_t line_ = 1;
  uint64_t record_line_ = 1;
};

// Whether a text is well-formed UTF-8, fed in pieces of any size.
class utf8_check {
 public:
  void feed(std::string_view bytes);
  // Whether all that was fed is UTF-8, with no character cut at its end.
  bool valid() const { return ok_ && need_ == 0; }

 private:
  bool ok_ = true;
  int need_ = 0;         // continuation bytes still to come
  unsigned lowest_ = 0;  // the least value the character may have
  unsigned value_ = 0;
};

}  // namespace labdesk

#endif  // LABDESK_IMPORT_CSV_H_
