#include "platform/record_dir.h"

namespace labdesk {

// One at a time: a directory that can do better says so.
void record_dir::read_each(
    const std::vector<std::string>& names, access how, size_t max_bytes,
    const std::function<void(const std::string&, status, const std::string&)>&
        take) {
  std::string bytes;
  for (const std::string& name : names) {
    status st = read(name, how, max_bytes, &bytes);
    take(name, st, bytes);
  }
}

void record_dir::read_each_prepared(
    const std::vector<std::string>& names, access how, size_t max_bytes, size_t,
    const std::function<void(size_t, status, const std::string&,
                             const file_identity&)>& prepare,
    const std::function<void(size_t)>& take) {
  size_t i = 0;
  if (how == access::read) {
    read_each_identified(
        names, max_bytes,
        [&](const std::string&, status st, const std::string& bytes,
            const file_identity& id) {
          prepare(i, st, bytes, id);
          take(i++);
        });
    return;
  }
  read_each(names, how, max_bytes,
            [&](const std::string&, status st, const std::string& bytes) {
              prepare(i, st, bytes, file_identity{});
              take(i++);
            });
}

int64_t file_identity::mtime() const {
  constexpr int64_t ns = 1'000'000'000;
  return mtime_ns / ns - (mtime_ns % ns < 0);
}

bool is_bare_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace labdesk
