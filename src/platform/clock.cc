#include "platform/clock.h"

#include <cstdio>
#include <ctime>

namespace labdesk {

local_time local_time_of(int64_t seconds) {
  time_t t = static_cast<time_t>(seconds);
  tm local{};
  localtime_r(&t, &local);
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
  if (stamp.size() != 15 || stamp[8] != '-') return std::nullopt;
  int parts[6] = {};
  const int widths[6] = {4, 2, 2, 2, 2, 2};
  size_t at = 0;
  for (int p = 0; p < 6; ++p) {
    if (at == 8) ++at;
    for (int k = 0; k < widths[p]; ++k, ++at) {
      char c = stamp[at];
      if (c < '0' || c > '9') return std::nullopt;
      parts[p] = parts[p] * 10 + (c - '0');
    }
  }
  tm t{};
  t.tm_year = parts[0] - 1900;
  t.tm_mon = parts[1] - 1;
  t.tm_mday = parts[2];
  t.tm_hour = parts[3];
  t.tm_min = parts[4];
  t.tm_sec = parts[5];
  t.tm_isdst = -1;  // as the time zone had it then
  time_t s = ::mktime(&t);
  if (s == static_cast<time_t>(-1) && parts[0] != 1969) return std::nullopt;
  return static_cast<int64_t>(s);
}

std::optional<int64_t> archive_time(std::string_view path) {
  std::string_view name = path.substr(path.rfind('/') + 1);
  constexpr std::string_view prefix = "labdesk-", suffix = ".tar";
  if (!name.starts_with(prefix) || !name.ends_with(suffix)) return std::nullopt;
  name.remove_prefix(prefix.size());
  name.remove_suffix(suffix.size());
  if (name.size() > 15) {
    // "-N" when the name of that second was taken.
    if (name[15] != '-' || name.size() == 16) return std::nullopt;
    for (char c : name.substr(16))
      if (c < '0' || c > '9') return std::nullopt;
  }
  return seconds_of_stamp(name.substr(0, 15));
}

}  // namespace labdesk
