/*
 * Keeps a directory's entries in a map, with switches that make chosen calls fail. The operations
 * log a line in `touched` before anything else, even when they then refuse the name, so the log
 * shows what was asked and in what order. Reading and replacing go through regular(), which
 * answers null for an entry that is no file.
 */
#include "platform/memory_dir.h"

namespace labdesk {

memory_dir::entry* memory_dir::regular(std::string_view name) {
  auto it = entries.find(std::string(name));
  if (it == entries.end()) return nullptr;
  kind t = it->second.type;
  return t == kind::regular || t == kind::read_only ? &it->second : nullptr;
}

bool memory_dir::exists(std::string_view name) {
  touched.push_back("exists " + std::string(name));
  return is_bare_name(name) && entries.count(std::string(name)) != 0;
}

status memory_dir::read(std::string_view name, access how, size_t max_bytes,
                        std::string* out) {
  touched.push_back("read " + std::string(name));
  out->clear();
  entry* e = is_bare_name(name) ? regular(name) : nullptr;
  if (e == nullptr) return status::not_found;
  // A read-only file asked for with read_write looks the same as a missing one, and `out` stays
  // empty.
  if (how == access::read_write && e->type == kind::read_only)
    return status::not_found;
  *out = e->bytes.substr(0, max_bytes);
  return status::ok;
}

status memory_dir::create(std::string_view name, std::string_view bytes) {
  touched.push_back("create " + std::string(name));
  if (!is_bare_name(name) || fail_writes) return status::failed;
  if (entries.count(std::string(name)) != 0) return status::exists;
  put(std::string(name), std::string(bytes));
  return status::ok;
}

status memory_dir::replace(std::string_view name, std::string_view bytes) {
  touched.push_back("replace " + std::string(name));
  entry* e = is_bare_name(name) ? regular(name) : nullptr;
  if (e == nullptr) return status::not_found;
  // Looked at only once the file is found, so a missing name gives not_found here even with
  // fail_writes set; create() checks the switch first.
  if (fail_writes) return status::failed;
  e->bytes = bytes;
  return status::ok;
}

status memory_dir::remove(std::string_view name) {
  touched.push_back("remove " + std::string(name));
  std::string key(name);
  // The entry goes just before the lookup, as if something else had removed it first, so the call
  // gives not_found.
  if (vanish_before_removal.count(key) != 0) entries.erase(key);
  if (!is_bare_name(name) || entries.count(key) == 0) return status::not_found;
  if (fail_removal_of.count(key) != 0) return status::failed;
  entries.erase(key);
  return status::ok;
}

status memory_dir::list(std::string_view suffix,
                        std::vector<std::string>* names) {
  touched.push_back("list " + std::string(suffix));
  names->clear();
  if (fail_listing) return status::failed;
  for (const auto& [name, e] : entries) {  // std::map keeps byte order
    // With a limit of 2, the listing fails at the next entry after the second match, whether or
    // not that entry matches, and leaves two names in `names`. If no entry follows, it ends ok.
    if (names->size() == listing_breaks_after) return status::failed;
    bool is_file = e.type == kind::regular || e.type == kind::read_only;
    if (is_file && name.size() >= suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      names->push_back(name);
  }
  return status::ok;
}

void memory_dir::remove_stale_temporaries() {
  touched.push_back("remove stale temporaries");
}

}  // namespace labdesk
