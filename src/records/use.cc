/*
 * Converts the typed dates and times of a record to minutes since 1970-01-01 00:00, and such
 * minutes back to calendar fields and text. Reading a file takes two stages: the record is parsed
 * first, then use_of() checks its dates and the order of its times. In the other direction civil()
 * splits a moment, and typed_time() and the text functions build on that split.
 */
#include "records/use.h"

#include <chrono>
#include <cstdio>

namespace labdesk {
namespace {

int64_t number_of(const std::string& digits) {  // 1 to 4 ASCII digits
  int64_t n = 0;
  for (char c : digits) n = n * 10 + (c - '0');
  return n;
}

std::optional<int64_t> moment_of(const student::begintime& t) {
  std::optional<int64_t> days =
      days_of(number_of(t.year), static_cast<unsigned>(number_of(t.month)),
              static_cast<unsigned>(number_of(t.day)));
  if (!days) return std::nullopt;
  // Hours and minutes are added without a range check, which is what carries them over: day 1 at
  // 25:10 gives 1440 + 1500 + 10 = 2950.
  return *days * minutes_per_day + number_of(t.hour) * 60 + number_of(t.minu);
}

int64_t floor_div(int64_t a, int64_t b) {
  // Integer division truncates toward zero, so a negative inexact quotient needs one less: -1 /
  // 1440 is 0, and the result is -1.
  return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

}  // namespace

std::optional<int64_t> days_of(int64_t year, unsigned month, unsigned day) {
  using namespace std::chrono;
  year_month_day ymd{std::chrono::year{static_cast<int>(year)},
                     std::chrono::month{month}, std::chrono::day{day}};
  if (year > 9999 || !ymd.ok()) return std::nullopt;
  return sys_days{ymd}.time_since_epoch().count();
}

use_fault use_of(const student& s, use* out) {
  std::optional<int64_t> start = moment_of(s.b);
  if (!start) return use_fault::begin_date;
  std::optional<int64_t> end = moment_of(s.e);
  if (!end) return use_fault::end_date;
  // Equal moments pass as a use of zero minutes; on a fault `*out` is left as it was.
  if (*end < *start) return use_fault::end_before_begin;
  *out = use{s.id, s.clas, s.name, *start, *end};
  return use_fault::none;
}

use_reading read_use_unchecked(std::string_view file_name,
                               std::string_view bytes, student* s, use* u) {
  use_reading r;
  r.record = read_record_unchecked(file_name, bytes, s);
  // Dates are converted only after the record is accepted, since number_of() does not check its
  // digits.
  if (r.record == record_fault::none) r.use = use_of(*s, u);
  return r;
}

use_reading read_use(std::string_view file_name, std::string_view bytes,
                     gbk_codec& codec, student* s, use* u) {
  use_reading r;
  r.record = read_record(file_name, bytes, codec, s);
  if (r.record == record_fault::none) r.use = use_of(*s, u);
  return r;
}

student::begintime typed_time(int64_t minutes) {
  civil_time c = civil(minutes);
  return {std::to_string(c.year), std::to_string(c.month),
          std::to_string(c.day), std::to_string(c.hour),
          std::to_string(c.minute)};
}

int64_t day_of(int64_t minutes) { return floor_div(minutes, minutes_per_day); }

civil_time civil(int64_t minutes) {
  using namespace std::chrono;
  int64_t days = day_of(minutes);
  // Stays within 0 to 1439 even before 1970, because the day is floored: for -1 it is -1 + 1440 =
  // 1439, or 23:59.
  int64_t clock = minutes - days * minutes_per_day;
  year_month_day ymd{sys_days{std::chrono::days{days}}};
  return civil_time{
      static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
      static_cast<unsigned>(ymd.day()), static_cast<unsigned>(clock / 60),
      static_cast<unsigned>(clock % 60)};
}

std::string date_text(int64_t minutes) {
  civil_time t = civil(minutes);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u",
                static_cast<long long>(t.year), t.month, t.day);
  return buf;
}

std::string month_text(int64_t minutes) {
  std::string date = date_text(minutes);
  // Cutting from the end also suits a five-digit year: 10001-02-26 becomes 10001-02.
  return date.substr(0, date.size() - 3);  // without "-DD"
}

std::string moment_text(int64_t minutes) {
  civil_time t = civil(minutes);
  char buf[16];
  std::snprintf(buf, sizeof buf, " %02u:%02u", t.hour, t.minute);
  return date_text(minutes) + buf;
}

}  // namespace labdesk
