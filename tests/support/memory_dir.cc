#include "support/memory_dir.h"

namespace labdesk {

memory_dir::entry* memory_dir::regular(std::string_view name) {
  if (removed) return nullptr;
  auto it = entries.find(std::string(name));
  if (it == entries.end()) return nullptr;
  kind t = it->second.type;
  bool file =
      t == kind::regular || t == kind::read_only || t == kind::unreadable;
  return file ? &it->second : nullptr;
}

bool memory_dir::exists(std::string_view name) {
  touched.push_back("exists " + std::string(name));
  return !removed && is_bare_name(name) &&
         entries.count(std::string(name)) != 0;
}

status memory_dir::read(std::string_view name, access how, size_t max_bytes,
                        std::string* out) {
  touched.push_back("read " + std::string(name));
  out->clear();
  entry* e = is_bare_name(name) ? regular(name) : nullptr;
  if (e == nullptr) return status::not_found;
  if (e->type == kind::unreadable ||
      (how == access::read_write && e->type == kind::read_only))
    return status(status::failed, EACCES);
  *out = e->bytes.substr(0, max_bytes);
  return status::ok;
}

status memory_dir::create(std::string_view name, std::string_view bytes) {
  touched.push_back("create " + std::string(name));
  if (!is_bare_name(name) || fail_writes || removed) return status::failed;
  if (entries.count(std::string(name)) != 0) return status::exists;
  put(std::string(name), std::string(bytes));
  return status::ok;
}

status memory_dir::replace(std::string_view name, std::string_view bytes) {
  touched.push_back("replace " + std::string(name));
  entry* e = is_bare_name(name) ? regular(name) : nullptr;
  if (e == nullptr) return status::not_found;
  if (fail_writes) return status::failed;
  e->bytes = bytes;
  return status::ok;
}

status memory_dir::remove(std::string_view name) {
  touched.push_back("remove " + std::string(name));
  std::string key(name);
  if (vanish_before_removal.count(key) != 0) entries.erase(key);
  if (!is_bare_name(name) || entries.count(key) == 0) return status::not_found;
  if (fail_removal_of.count(key) != 0) return status::failed;
  entries.erase(key);
  return status::ok;
}

status memory_dir::list(std::string_view suffix,
                        std::vector<std::string>* names,
                        std::vector<unlisted_entry>* unlisted) {
  touched.push_back("list " + std::string(suffix));
  names->clear();
  if (unlisted != nullptr) unlisted->clear();
  if (fail_listing || removed) return status(status::failed, EIO);
  std::optional<size_t> breaks_after = listing_breaks_after;
  if (auto b = listing_breaks_on.find(listings_++);
      b != listing_breaks_on.end())
    breaks_after = b->second;
  for (const auto& [name, e] : entries) {  // std::map keeps byte order
    if (names->size() == breaks_after) return status(status::failed, EIO);
    if (!name.ends_with(suffix)) continue;
    using other = unlisted_entry::kind;
    switch (e.type) {
      case kind::regular:
      case kind::read_only:
      case kind::unreadable:
        names->push_back(name);
        break;
      case kind::directory:
      case kind::fifo:
      case kind::dangling_link:
        if (unlisted != nullptr)
          unlisted->push_back({name,
                               e.type == kind::directory ? other::directory
                               : e.type == kind::fifo    ? other::fifo
                                                         : other::dangling_link,
                               0});
        break;
    }
  }
  return status::ok;
}

void memory_dir::remove_stale_temporaries() {
  touched.push_back("remove stale temporaries");
}

}  // namespace labdesk
