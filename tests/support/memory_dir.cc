#include "support/memory_dir.h"

#include <cerrno>

#include "support/forwarding_dir.h"
#include "support/string_streams.h"

namespace labdesk {
namespace {

// What subdir() gives: the subdirectory, kept alive by its parent and by
// this handle alike.
class subdir_handle : public testing::forwarding_dir {
 public:
  explicit subdir_handle(std::shared_ptr<memory_dir> sub)
      : forwarding_dir(*sub), sub_(std::move(sub)) {}
  memory_dir& dir() { return *sub_; }

 private:
  std::shared_ptr<memory_dir> sub_;
};

// Collects what a writer writes, as a file would.
class string_sink : public output_sink {
 public:
  int write(std::string_view bytes) override {
    bytes_.append(bytes);
    return 0;
  }
  std::string bytes_;
};

bool is_file(memory_dir::kind t) {
  return t == memory_dir::kind::regular || t == memory_dir::kind::read_only ||
         t == memory_dir::kind::unreadable || t == memory_dir::kind::link;
}

}  // namespace

memory_dir::memory_dir()
    : log_(std::make_shared<std::vector<std::string>>()),
      next_ino_(std::make_shared<uint64_t>(1)),
      touched(*log_) {}

memory_dir::memory_dir(memory_dir& parent, const std::string& path)
    : log_(parent.log_),
      next_ino_(parent.next_ino_),
      path_(parent.path_ + path + "/"),
      touched(*log_) {}

void memory_dir::log(const std::string& op, std::string_view name) {
  std::string what = path_ + std::string(name);
  touched.push_back(what.empty() ? op : op + " " + what);
}

void memory_dir::place(const std::string& name, std::string bytes,
                       int64_t mtime) {
  entries[name] =
      entry{kind::regular, std::move(bytes), (*next_ino_)++, mtime, nullptr};
}

void memory_dir::put(const std::string& name, std::string bytes,
                     int64_t mtime) {
  place(name, std::move(bytes), mtime);
}

memory_dir& memory_dir::sub(const std::string& name) {
  entry& e = entries[name];
  if (e.type != kind::directory || !e.sub) {
    e = entry{kind::directory, "", (*next_ino_)++, 0,
              std::shared_ptr<memory_dir>(new memory_dir(*this, name))};
  }
  return *e.sub;
}

memory_dir* memory_dir::behind(record_dir& d) {
  if (auto* m = dynamic_cast<memory_dir*>(&d)) return m;
  if (auto* h = dynamic_cast<subdir_handle*>(&d)) return &h->dir();
  return nullptr;
}

file_identity memory_dir::identity_of(const entry& e) {
  return {1, e.ino, static_cast<int64_t>(e.bytes.size()),
          e.mtime * 1'000'000'000};
}

std::string memory_dir::held_name(const std::string& name) {
  return ".labdesk-held-" + name + ".held";
}

memory_dir::entry* memory_dir::regular(std::string_view name) {
  if (removed) return nullptr;
  auto it = entries.find(std::string(name));
  if (it == entries.end()) return nullptr;
  return is_file(it->second.type) ? &it->second : nullptr;
}

bool memory_dir::exists(std::string_view name) {
  log("exists", name);
  return !removed && is_bare_name(name) &&
         entries.count(std::string(name)) != 0;
}

status memory_dir::read(std::string_view name, access how, size_t max_bytes,
                        std::string* out) {
  log("read", name);
  out->clear();
  entry* e = is_bare_name(name) ? regular(name) : nullptr;
  if (e == nullptr) return status::not_found;
  if (how == access::read_here && e->type == kind::link)
    return status(status::failed, ELOOP);
  if (e->type == kind::unreadable ||
      (how == access::read_write && e->type == kind::read_only))
    return status(status::failed, EACCES);
  *out = e->bytes.substr(0, max_bytes);
  return status::ok;
}

void memory_dir::read_each_identified(
    const std::vector<std::string>& names, size_t max_bytes,
    const std::function<void(const std::string&, status, const std::string&,
                             const file_identity&)>& take) {
  std::string bytes;
  for (const std::string& name : names) {
    status st = read(name, access::read, max_bytes, &bytes);
    entry* e = st == status::ok ? regular(name) : nullptr;
    take(name, st, bytes, e != nullptr ? identity_of(*e) : file_identity{});
  }
}

status memory_dir::open_reader(std::string_view name,
                               std::unique_ptr<file_reader>* out) {
  log("open", name);
  entry* e = is_bare_name(name) ? regular(name) : nullptr;
  if (e == nullptr) return status(status::not_found, ENOENT);
  if (e->type == kind::unreadable) return status(status::failed, EACCES);
  *out = std::make_unique<testing::string_reader>(e->bytes);
  return status::ok;
}

status memory_dir::create(std::string_view name, std::string_view bytes) {
  log("create", name);
  if (!is_bare_name(name) || fail_writes || removed) return status::failed;
  if (entries.count(std::string(name)) != 0) return status::exists;
  place(std::string(name), std::string(bytes), 0);
  return status::ok;
}

std::vector<status> memory_dir::create_all(const std::vector<new_file>& files) {
  std::vector<status> made;
  for (const new_file& f : files) {
    log("create", f.name);
    if (!is_bare_name(f.name) || fail_writes || removed)
      made.push_back(status(status::failed, EIO));
    else if (entries.count(f.name) != 0)
      made.push_back(status::exists);
    else {
      place(f.name, f.bytes, f.mtime);
      made.push_back(status::ok);
    }
  }
  return made;
}

status memory_dir::create_new(const name_for_try& name_for,
                              const std::function<int(output_sink&)>& fill,
                              std::string* placed) {
  string_sink sink;
  int err = fill(sink);
  if (err == 0 && (fail_writes || removed)) err = EIO;
  if (err != 0) return status(status::failed, err);
  for (int i = 1; i <= 1000; ++i) {
    std::string name = name_for(i);
    if (entries.count(name) != 0) continue;
    log("create", name);
    place(name, std::move(sink.bytes_), 0);
    *placed = name;
    return status::ok;
  }
  return status(status::exists, EEXIST);
}

status memory_dir::replace(std::string_view name, std::string_view bytes) {
  log("replace", name);
  entry* e = is_bare_name(name) ? regular(name) : nullptr;
  if (e == nullptr) return status::not_found;
  if (fail_writes) return status::failed;
  e->bytes = bytes;
  e->ino = (*next_ino_)++;
  return status::ok;
}

status memory_dir::replace_kept(std::string_view name, std::string_view bytes,
                                record_dir&, const std::string&,
                                const name_for_try&) {
  return replace(name, bytes);
}

status memory_dir::remove(std::string_view name) {
  log("remove", name);
  std::string key(name);
  if (vanish_before_removal.count(key) != 0) entries.erase(key);
  if (!is_bare_name(name) || entries.count(key) == 0) return status::not_found;
  if (fail_removal_of.count(key) != 0) return status::failed;
  entries.erase(key);
  return status::ok;
}

status memory_dir::remove_if_holds(
    std::string_view name, const file_identity& was,
    const std::function<std::optional<std::string>()>& bytes_wanted) {
  log("remove if it holds", name);
  std::string key(name);
  if (vanish_before_removal.count(key) != 0) entries.erase(key);
  entry* e = is_bare_name(name) ? regular(name) : nullptr;
  if (e == nullptr) return status(status::not_found, ENOENT);
  if (fail_removal_of.count(key) != 0) return status(status::failed, EACCES);
  if (identity_of(*e) == was) {
    entries.erase(key);
    return status::ok;
  }
  std::optional<std::string> bytes = bytes_wanted();
  if (!bytes) return status(status::failed, EIO);
  if (e->bytes != *bytes) return status(status::exists, EEXIST);
  entries.erase(key);
  return status::ok;
}

std::vector<held_file> memory_dir::put_back_held() {
  log("put back held", "");
  std::vector<held_file> kept;
  std::vector<std::string> held;
  for (const auto& [name, e] : entries)
    if (name.starts_with(".labdesk-held-") && name.ends_with(".held"))
      held.push_back(name);
  for (const std::string& h : held) {
    std::string real = h.substr(14, h.size() - 14 - 5);
    if (entries.count(real) != 0) {
      kept.push_back({real, h});
      continue;
    }
    entries[real] = std::move(entries[h]);
    entries.erase(h);
  }
  return kept;
}

std::unique_ptr<record_dir> memory_dir::subdir(std::string_view name, bool make,
                                               int* error) {
  log(make ? "make subdir" : "subdir", name);
  *error = 0;
  std::string key(name);
  auto it = entries.find(key);
  if (removed) {
    *error = ENOENT;
  } else if (it == entries.end() && !make) {
    *error = ENOENT;
  } else if (it == entries.end() && fail_making != 0) {
    *error = fail_making;
  } else if (it != entries.end() && it->second.type != kind::directory) {
    *error = ENOTDIR;
  }
  if (*error != 0) return nullptr;
  sub(key);
  return std::make_unique<subdir_handle>(entries[key].sub);
}

status memory_dir::keep_in(std::string_view name, record_dir& to,
                           const name_for_try& name_for, bool move,
                           std::string* placed) {
  log(move ? "move" : "keep", name);
  memory_dir* target = behind(to);
  if (target == nullptr) return status(status::failed, EXDEV);
  std::string key(name);
  if (move && vanish_before_removal.count(key) != 0) entries.erase(key);
  entry* e = is_bare_name(name) ? regular(name) : nullptr;
  if (e == nullptr) return status(status::not_found, ENOENT);
  if (move && fail_removal_of.count(key) != 0)
    return status(status::failed, EACCES);
  if (fail_keeping != 0 || target->fail_writes)
    return status(status::failed, fail_keeping != 0 ? fail_keeping : EIO);
  for (int i = 1; i <= 1000; ++i) {
    std::string n = name_for(i);
    if (target->entries.count(n) != 0) continue;
    target->log("create", n);
    target->entries[n] = *e;  // a link: the same file
    *placed = n;
    if (move) entries.erase(std::string(name));
    return status::ok;
  }
  return status(status::exists, EEXIST);
}

status memory_dir::copy_in(record_dir& from, std::string_view from_name,
                           const name_for_try& name_for, bool replace,
                           std::string* placed) {
  memory_dir* source = behind(from);
  if (source == nullptr) return status(status::failed, EXDEV);
  entry* e = is_bare_name(from_name) ? source->regular(from_name) : nullptr;
  if (e == nullptr) return status(status::not_found, ENOENT);
  if (fail_writes || removed) return status(status::failed, EIO);
  for (int i = 1; i <= 1000; ++i) {
    std::string n = name_for(i);
    auto it = entries.find(n);
    if (it != entries.end() && !(replace && is_file(it->second.type))) {
      if (replace) return status(status::exists, EEXIST);
      continue;
    }
    log("copy", n);
    place(n, e->bytes, e->mtime);
    *placed = n;
    return status::ok;
  }
  return status(status::exists, EEXIST);
}

status memory_dir::list(std::string_view suffix,
                        std::vector<std::string>* names,
                        std::vector<unlisted_entry>* unlisted) {
  log("list", suffix);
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
      case kind::link:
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
  log("remove stale temporaries", "");
}

}  // namespace labdesk
