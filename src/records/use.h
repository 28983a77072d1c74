#ifndef LABDESK_RECORDS_USE_H_
#define LABDESK_RECORDS_USE_H_

#include <cstdint>
#include <optional>
#include <string>

#include "records/record.h"

namespace labdesk {

// One use of a lab machine as the reports count it. Times are minutes since
// 1970-01-01 00:00, after hours and minutes have been carried as the fee
// calculator carries them: 8时90分 is 9时30分, 25时0分 is 1时0分 of the next
// day.
struct use {
  std::string number, clas, name;  // GBK, as stored
  int64_t start = 0;
  int64_t end = 0;
  int64_t minutes() const { return end - start; }
};

inline constexpr int64_t minutes_per_day = 24 * 60;

// What keeps a record with well-formed times from being a use.
enum class use_fault { none, begin_date, end_date, end_before_begin };

// The use that `s` stands for, when both dates are real calendar dates and
// the end is not before the start.
use_fault use_of(const student& s, use* out);

// Why the bytes of a record file are no use, or nothing: a fault of the
// record, else of its use.
struct use_reading {
  record_fault record = record_fault::none;
  use_fault use = use_fault::none;
  bool ok() const {
    return record == record_fault::none && use == use_fault::none;
  }
};

// The one reading of a record file, for the modification, the desk, the
// reports, the history and the import alike, so that none takes what
// another refuses: the bytes of the file `file_name` as a record that
// labdesk writes (read_record: the labels, the number the file's name,
// both times in the entry's form, values GBK) of a real use (use_of: real
// dates, the end not before the start). Fills `s` and `u` as far as it
// gets.
use_reading read_use(std::string_view file_name, std::string_view bytes,
                     gbk_codec& codec, student* s, use* u);

// read_use() but for the check of the values, which needs a codec of its
// own per thread: check_values() then finishes it.
use_reading read_use_unchecked(std::string_view file_name,
                               std::string_view bytes, student* s, use* u);

// A moment as a calendar shows it.
struct civil_time {
  int64_t year;
  unsigned month, day, hour, minute;
};
civil_time civil(int64_t minutes);

// A moment as a record holds it, as the entry has it typed: no leading
// zeros.
student::begintime typed_time(int64_t minutes);

// The day of a moment, as days since 1970-01-01.
int64_t day_of(int64_t minutes);

// The days since 1970-01-01 of a real calendar date, or nothing.
std::optional<int64_t> days_of(int64_t year, unsigned month, unsigned day);

// "YYYY-MM-DD", "YYYY-MM" and "YYYY-MM-DD HH:MM"; the year has four digits
// or more.
std::string date_text(int64_t minutes);
std::string month_text(int64_t minutes);
std::string moment_text(int64_t minutes);

}  // namespace labdesk

#endif  // LABDESK_RECORDS_USE_H_
