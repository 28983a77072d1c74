#ifndef LABDESK_IMPORT_MOMENTS_H_
#define LABDESK_IMPORT_MOMENTS_H_

#include <cstdint>
#include <optional>
#include <string_view>

namespace labdesk {

// Times as people type them into a log, read into minutes since
// 1970-01-01 00:00 of the local calendar, as records count them. Seconds
// are dropped: a record holds minutes. Texts are UTF-8.

// A date and a time in one text: "2019-09-15 08:00", "2019/9/15 8:00",
// "2019.9.15 8:00:30", "2019-09-15T08:00", "2019年9月15日8时0分",
// "2019年9月15日 8:00", "2019年9月15日8时". Nothing for another text or no
// real moment (a 13th month, 24 o'clock), or a year out of 1900 to 9999.
std::optional<int64_t> moment_of_text(std::string_view text);

// A date alone, "2019-09-15", "2019/9/15", "2019年9月15日", as minutes of
// its midnight.
std::optional<int64_t> day_of_text(std::string_view text);

// A time of day alone, "8:00", "08:00:00", "8时", "8时30分", "8点30分", as
// minutes after midnight.
std::optional<int64_t> time_of_day_text(std::string_view text);

// A spreadsheet's serial date-time: days since 1899-12-30 (the 1900
// system, whose serials below 61 count Lotus's 29 February 1900) or
// since 1904-01-01 (`date1904`), a fraction the time of day; rounded to
// the second, then the seconds dropped. Nothing out of the years 1900 to
// 9999.
std::optional<int64_t> moment_of_serial(double serial, bool date1904);

}  // namespace labdesk

#endif  // LABDESK_IMPORT_MOMENTS_H_
