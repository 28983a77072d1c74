#include "platform/clock.h"

#include <cstdio>
#include <ctime>

namespace labdesk {

local_time local_time_of(int64_t seconds) {
  time_t t = static_cast<time_t>(seconds);
  tm local{};
  localtime_r(&t, &local);
  return {seconds,         local.tm_year + 1900, local.tm_mon + 1,
          local.tm_mday,   local.tm_hour,        local.tm_min,
          local.tm_sec};
}

local_time now_local() { return local_time_of(::time(nullptr)); }

std::string stamp_of(const local_time& t) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d-%02d%02d%02d", t.year, t.month,
                t.day, t.hour, t.minute, t.second);
  return buf;
}

}  // namespace labdesk
