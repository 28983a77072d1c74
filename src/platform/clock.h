#ifndef LABDESK_PLATFORM_CLOCK_H_
#define LABDESK_PLATFORM_CLOCK_H_

#include <cstdint>
#include <string>

namespace labdesk {

// A moment as the local calendar and clock show it.
struct local_time {
  int64_t seconds = 0;  // since 1970-01-01 00:00 UTC
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

// The local time now, as the time zone of the environment has it.
local_time now_local();

// The local time of `seconds` since 1970.
local_time local_time_of(int64_t seconds);

// "YYYYMMDD-HHMMSS", as the names of archives and history files hold it.
std::string stamp_of(const local_time& t);

}  // namespace labdesk

#endif  // LABDESK_PLATFORM_CLOCK_H_
