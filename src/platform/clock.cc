/*
 * Converts between seconds since 1970, local calendar parts and the YYYYMMDD-HHMMSS stamps used in
 * file names. The way back is a chain: archive_time cuts the stamp out of a name, seconds_of_stamp
 * cuts the stamp into numbers, and seconds_of_local checks them and asks mktime. Both directions
 * depend on the time zone of the environment, so a stamp read under another zone can give other
 * seconds.
 */
#include "platform/clock.h"

#include <cstdio>
#include <ctime>

namespace labdesk {

local_time local_time_of(int64_t seconds) {
  time_t t = static_cast<time_t>(seconds);
  tm local{};
  localtime_r(&t, &local);
  // tm counts years from 1900 and months from 0.
  return {seconds,       local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
          local.tm_hour, local.tm_min,         local.tm_sec};
}

local_time now_local() { return local_time_of(::time(nullptr)); }

std::string stamp_of(const local_time& t) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d-%02d%02d%02d", t.year, t.month,
                t.day, t.hour, t.minute, t.second);
  return buf;
}

std::optional<int64_t> seconds_of_stamp(std::string_view stamp) {
  // The exact length keeps the unchecked stamp[at] below in bounds: 14 digits and the dash at 8.
  if (stamp.size() != 15 || stamp[8] != '-') return std::nullopt;
  int parts[6] = {};
  const int widths[6] = {4, 2, 2, 2, 2, 2};
  size_t at = 0;
  for (int p = 0; p < 6; ++p) {
    // Steps over the dash, so 20190915-083000 gives 2019, 9, 15, 8, 30 and 0.
    if (at == 8) ++at;
    for (int k = 0; k < widths[p]; ++k, ++at) {
      char c = stamp[at];
      if (c < '0' || c > '9') return std::nullopt;
      parts[p] = parts[p] * 10 + (c - '0');
    }
  }
  return seconds_of_local(parts[0], parts[1], parts[2], parts[3], parts[4],
                          parts[5]);
}

std::optional<int64_t> seconds_of_local(int year, int month, int day, int hour,
                                        int minute, int second) {
  // mktime would carry a 13th month into the next year.
  const int days_in[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  // The month is tested first because it indexes days_in; that table grants February 29 days, and
  // the leap test takes the last one back.
  if (month < 1 || month > 12 || day < 1 || day > days_in[month - 1] ||
      (month == 2 && day == 29 && !leap) || hour < 0 || hour > 23 ||
      minute < 0 || minute > 59 || second < 0 || second > 59)
    return std::nullopt;
  tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;  // as the time zone had it then
  time_t s = ::mktime(&t);
  if (s == static_cast<time_t>(-1) && year != 1969) return std::nullopt;
  return static_cast<int64_t>(s);
}

std::optional<int64_t> archive_time(std::string_view path) {
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is the name.
  std::string_view name = path.substr(path.rfind('/') + 1);
  constexpr std::string_view prefix = "labdesk-";
  if (!name.starts_with(prefix)) return std::nullopt;
  name.remove_prefix(prefix.size());
  // A digit after the stamp would make it another, longer number.
  if (name.size() > 15 && name[15] >= '0' && name[15] <= '9')
    return std::nullopt;
  return seconds_of_stamp(name.substr(0, 15));
}

}  // namespace labdesk
