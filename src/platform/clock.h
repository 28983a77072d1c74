#ifndef LABDESK_PLATFORM_CLOCK_H_
#define LABDESK_PLATFORM_CLOCK_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace labdesk {

// A moment as the local calendar and clock show it.
struct local_time {
  int64_t seconds = 0;  // since 1970-01-01 00:00 UTC
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

// The local time now, as the time zone of the environment has it.
local_time now_local();

// Where an operation takes the time now from: now_local, or a test's own.
using local_clock = std::function<local_time()>;

// The local time of `seconds` since 1970.
local_time local_time_of(int64_t seconds);

// "YYYYMMDD-HHMMSS", as the names of archives and history files hold it.
std::string stamp_of(const local_time& t);

// The seconds since 1970 of a local time given as a stamp_of() gives it,
// or nothing when it is not one or names no real moment (a 13th month, a
// 25th hour).
std::optional<int64_t> seconds_of_stamp(std::string_view stamp);

// The seconds since 1970 of the local time of those parts, or nothing
// when they name no real moment (a 13th month, a 25th hour).
std::optional<int64_t> seconds_of_local(int year, int month, int day, int hour,
                                        int minute, int second);

// When labdesk-archive made the archive `path`, as its name says:
// "labdesk-YYYYMMDD-HHMMSS" and then anything ("-2.tar", ".tar.gz", a
// copy's " (1).tar"); nothing for another name.
std::optional<int64_t> archive_time(std::string_view path);

}  // namespace labdesk

#endif  // LABDESK_PLATFORM_CLOCK_H_
