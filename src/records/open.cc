#include "records/open.h"

#include <memory>
#include <string>
#include <vector>

namespace labdesk {

namespace {

// The open uses among the files `names` of `in`: a name that starts with
// a dot is a write in progress, or left by one.
size_t uses_among(record_dir& in, const std::vector<std::string>& names) {
  size_t n = 0;
  for (const std::string& name : names)
    n += !name.starts_with(".") && !is_empty_claim(in, name);
  return n;
}

}  // namespace

bool is_empty_claim(record_dir& in, const std::string& name) {
  std::string first;
  return in.read(name, access::read, 1, &first) == status::ok && first.empty();
}

size_t open_uses(record_dir& dir) {
  int error = 0;
  std::unique_ptr<record_dir> open = dir.subdir(open_dir_name, false, &error);
  if (!open) return 0;
  std::vector<std::string> names;
  open->list("", &names);
  size_t n = uses_among(*open, names);
  if (std::unique_ptr<record_dir> forgotten =
          open->subdir(forgotten_dir_name, false, &error)) {
    names.clear();
    forgotten->list("", &names);
    n += uses_among(*forgotten, names);
  }
  return n;
}

}  // namespace labdesk
