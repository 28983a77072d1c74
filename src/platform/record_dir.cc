/*
 * Builds the whole-file helpers of a record directory on its virtual look(), list() and
 * read_each(). The reading helpers go through read_in_order(), which parks each file in a slot
 * until its turn comes on the calling thread. A name that is not bare is answered by exists()
 * without a look at the directory.
 */
#include "platform/record_dir.h"

#include <utility>

namespace labdesk {
namespace {

// Files whose bytes wait for their turn on the calling thread, at most:
// with the read-ahead of a read in flight, a few MiB.
constexpr size_t waiting_files = 1024;

// read_each() of `names`, every file handed to `take` whole, in order.
void read_in_order(record_dir& dir, const std::vector<std::string>& names,
                   const read_plan& plan,
                   const std::function<void(file_read&)>& take) {
  name_list source(names);
  // With 1024 places, file 1024 reuses slot 0, which read_each() allows only once take(0) is done.
  // An empty list gives no slots and must leave before the % below divides by zero.
  std::vector<file_read> slots(std::min(plan.places, names.size()));
  if (slots.empty()) return;
  dir.read_each(
      source, plan,
      [&](file_read& r) { slots[r.index % slots.size()] = std::move(r); },
      [&](size_t i) { take(slots[i % slots.size()]); });
}

}  // namespace

int64_t file_identity::mtime() const {
  constexpr int64_t ns = 1'000'000'000;
  // Division rounds toward zero, so a part second before 1970 needs one less: -1500000000 ns gives
  // -1 - 1 = -2, while 1500000000 gives 1.
  return mtime_ns / ns - (mtime_ns % ns < 0);
}

bool record_dir::exists(std::string_view name) {
  entry_info info;
  return is_bare_name(name) && look(name, false, &info) == status::ok;
}

status record_dir::read(std::string_view name, access how, size_t max_bytes,
                        std::string* out) {
  std::vector<std::string> one = {std::string(name)};
  status st = status::not_found;
  out->clear();
  read_in_order(*this, one, read_plan{how, max_bytes, 1}, [&](file_read& r) {
    st = r.st;
    *out = std::move(r.bytes);
  });
  return st;
}

void record_dir::read_each(
    const std::vector<std::string>& names, access how, size_t max_bytes,
    const std::function<void(const std::string&, status, const std::string&)>&
        take) {
  read_in_order(*this, names, read_plan{how, max_bytes, waiting_files},
                [&](file_read& r) { take(r.name, r.st, r.bytes); });
}

scan_result record_dir::scan(std::string_view suffix, size_t max_bytes,
                             const scan_keep& keep) {
  scan_result found;
  std::vector<std::string> names;
  // A listing that breaks off does not end the scan: the names found so far are still read and
  // counted.
  found.listing = list(suffix, &names);
  found.listed = names.size();
  read_each(names, access::read, max_bytes,
            [&](const std::string& name, status st, const std::string& bytes) {
              if (keep(name, st, bytes)) found.kept.push_back(name);
            });
  return found;
}

void record_dir::read_each_identified(
    const std::vector<std::string>& names, size_t max_bytes,
    const std::function<void(const std::string&, status, const std::string&,
                             const file_identity&)>& take) {
  read_in_order(*this, names, read_plan{access::read, max_bytes, waiting_files},
                [&](file_read& r) { take(r.name, r.st, r.bytes, r.id); });
}

bool is_bare_name(std::string_view name) {
  // A system call would end the name at a NUL and so act on a shorter one.
  return !name.empty() && name != "." && name != ".." &&
         name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace labdesk
