#include "reports/archived_dir.h"

#include <algorithm>
#include <cerrno>

#include "platform/tar.h"

namespace labdesk {
namespace {

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() &&
         s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

archived_dir::archived_dir(const std::string& path, size_t max_bytes) {
  tar_reader in(path);
  if (!in.ok()) {
    error_ = in.error();
    return;
  }
  opened_ = true;
  tar_member m;
  for (;;) {
    status st = in.next(max_bytes, &m);
    if (st == status::not_found) break;
    if (st != status::ok) {
      error_ = in.error();
      break;
    }
    std::string name = m.name;
    // What `tar -cf x.tar ./*.txt` packs is the directory's own file.
    if (name.rfind("./", 0) == 0) name.erase(0, 2);
    using kind = unlisted_entry::kind;
    bool nested = name.empty() || name.find('/') != std::string::npos ||
                  name == "." || name == "..";
    if (m.type == tar_member::kind::regular && !nested) {
      if (static_cast<uint64_t>(m.size) > max_bytes)
        m.bytes.assign(max_bytes + 1, '\0');
      files_[name] = std::move(m.bytes);
      continue;
    }
    if (m.type == tar_member::kind::directory && !ends_with(name, ".txt/") &&
        !ends_with(name, ".txt"))
      continue;
    kind what = nested                                  ? kind::nested
                : m.type == tar_member::kind::directory ? kind::directory
                : m.type == tar_member::kind::other     ? kind::device
                                                        : kind::link;
    others_.push_back({m.name, what, 0});
  }
  std::sort(others_.begin(), others_.end(),
            [](const unlisted_entry& a, const unlisted_entry& b) {
              return a.name < b.name;
            });
}

bool archived_dir::exists(std::string_view name) {
  return files_.count(std::string(name)) != 0;
}

status archived_dir::read(std::string_view name, access, size_t max_bytes,
                          std::string* out) {
  auto f = files_.find(std::string(name));
  if (f == files_.end()) return status(status::not_found, ENOENT);
  *out = f->second.substr(0, max_bytes);
  return status::ok;
}

status archived_dir::list(std::string_view suffix,
                          std::vector<std::string>* names,
                          std::vector<unlisted_entry>* unlisted) {
  names->clear();
  for (const auto& [name, bytes] : files_)
    if (ends_with(name, suffix)) names->push_back(name);
  if (unlisted != nullptr) {
    unlisted->clear();
    for (const unlisted_entry& e : others_)
      if (ends_with(e.name, suffix) ||
          ends_with(e.name, std::string(suffix) + "/"))
        unlisted->push_back(e);
  }
  return error_.empty() ? status(status::ok) : status(status::failed, EIO);
}

}  // namespace labdesk
