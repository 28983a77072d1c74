/*
 * Keeps a record directory in memory, answering with statuses and errno values like those of a
 * file system and logging many of the calls. Each directory maps names to entries, and an entry
 * for a subdirectory may own another memory_dir. The whole tree shares one log, its counters and a
 * table of directories by handle; link and rename use that table to find their destination, even
 * behind a wrapper.
 */
#include "support/memory_dir.h"

#include <cerrno>

#include "platform/placing.h"
#include "support/forwarding_dir.h"
#include "support/string_streams.h"

namespace labdesk {

// What a directory and its subdirectories share: the log, the file
// numbers, and which memory_dir each handle is.
struct memory_dir::shared {
  // One log for the whole tree, so that the order of calls across directories can be seen.
  std::vector<std::string> log;
  uint64_t next_ino = 1;
  uint64_t next_temp = 0;
  std::vector<memory_dir*> dirs;  // by handle; null once gone
};

namespace {

// What subdir() gives: the subdirectory, kept alive by its parent and by
// this handle alike.
class subdir_handle : public testing::forwarding_dir {
 public:
  // The base takes its reference before the pointer is moved into sub_. Moving a shared_ptr leaves
  // the directory where it is, so the reference stays good.
  explicit subdir_handle(std::shared_ptr<memory_dir> sub)
      : forwarding_dir(*sub), sub_(std::move(sub)) {}
  memory_dir& dir() { return *sub_; }

 private:
  std::shared_ptr<memory_dir> sub_;
};

// Collects what a writer writes, as a file would.
class string_sink : public output_sink {
 public:
  // Zero means success; write_temporary treats anything else that a fill returns as an errno.
  int write(std::string_view bytes) override {
    bytes_.append(bytes);
    return 0;
  }
  std::string bytes_;
};

// A link here is one whose target exists: its entry holds the bytes itself. A dangling_link is not
// a file.
bool is_file(memory_dir::kind t) {
  return t == memory_dir::kind::regular || t == memory_dir::kind::read_only ||
         t == memory_dir::kind::unreadable || t == memory_dir::kind::link;
}

}  // namespace

memory_dir::memory_dir()
    : shared_(std::make_shared<shared>()), handle_(0), touched(shared_->log) {
  shared_->dirs.push_back(this);
}

memory_dir::memory_dir(memory_dir& parent, const std::string& path)
    : shared_(parent.shared_),
      path_(parent.path_ + path + "/"),
      handle_(static_cast<int>(shared_->dirs.size())),
      touched(shared_->log) {
  shared_->dirs.push_back(this);
}

memory_dir::~memory_dir() {
  // The slot is emptied, not erased, because erasing would shift the handles of later directories.
  shared_->dirs[static_cast<size_t>(handle_)] = nullptr;
}

// "look" of "a" in "open/" is logged as "look open/a"; a "list" of the top with no suffix is just
// "list".
void memory_dir::log(const std::string& op, std::string_view name) {
  std::string what = path_ + std::string(name);
  touched.push_back(what.empty() ? op : op + " " + what);
}

void memory_dir::put(const std::string& name, std::string bytes,
                     int64_t mtime) {
  // Putting a name again replaces the entry under a new file number, so it counts as another file
  // even with equal bytes and time.
  entries[name] = entry{kind::regular, std::move(bytes), shared_->next_ino++,
                        mtime,         nullptr,          0644};
}

memory_dir& memory_dir::sub(const std::string& name) {
  entry& e = entries[name];
  // Whatever else had the name is replaced. A directory from make_claim has no memory_dir yet and
  // gets one here, with a new file number.
  if (e.type != kind::directory || !e.sub) {
    e = entry{kind::directory,
              "",
              shared_->next_ino++,
              0,
              std::shared_ptr<memory_dir>(new memory_dir(*this, name)),
              0755};
  }
  return *e.sub;
}

memory_dir* memory_dir::behind(record_dir& d) {
  if (auto* m = dynamic_cast<memory_dir*>(&d)) return m;
  if (auto* h = dynamic_cast<subdir_handle*>(&d)) return &h->dir();
  return nullptr;
}

memory_dir* memory_dir::other(record_dir& to) {
  // Handles are numbered within one tree, so `to` has to belong to this one. A handle out of range
  // or a directory already gone gives null, which link and rename report as EXDEV.
  int h = to.handle();
  if (h < 0 || static_cast<size_t>(h) >= shared_->dirs.size()) return nullptr;
  return shared_->dirs[static_cast<size_t>(h)];
}

file_identity memory_dir::identity_of(const entry& e) {
  // Entries keep whole seconds and the identity has nanoseconds: an mtime of 5 becomes
  // 5,000,000,000.
  return {1, e.ino, static_cast<int64_t>(e.bytes.size()),
          e.mtime * 1'000'000'000};
}

std::string memory_dir::held_name(const std::string& name) {
  return held_name_of(name);
}

// The pointer leads into the map and holds until that entry is erased.
memory_dir::entry* memory_dir::regular(std::string_view name) {
  auto it = entries.find(std::string(name));
  if (it == entries.end()) return nullptr;
  return is_file(it->second.type) ? &it->second : nullptr;
}

status memory_dir::look(std::string_view name, bool follow, entry_info* out) {
  log("look", name);
  *out = entry_info{};
  auto it =
      is_bare_name(name) ? entries.find(std::string(name)) : entries.end();
  if (it == entries.end()) return status(status::not_found, ENOENT);
  const entry& e = it->second;
  // Without follow, both sorts of link are reported as links. With it, a dangling one is not found
  // and the other looks like a regular file.
  bool link = e.type == kind::link || e.type == kind::dangling_link;
  if (follow && e.type == kind::dangling_link)
    return status(status::not_found, ENOENT);
  out->kind = link && !follow             ? entry_kind::link
              : e.type == kind::directory ? entry_kind::directory
              : e.type == kind::fifo      ? entry_kind::other
                                          : entry_kind::regular;
  out->id = identity_of(e);
  out->mode = e.mode;
  return status::ok;
}

status memory_dir::read_one(const std::string& name, access how,
                            size_t max_bytes, std::string* bytes,
                            file_identity* id) {
  log("read", name);
  bytes->clear();
  *id = file_identity{};
  entry* e = is_bare_name(name) ? regular(name) : nullptr;
  if (e == nullptr) return status(status::not_found, ENOENT);
  // Like an open with O_NOFOLLOW, which refuses a link with ELOOP.
  if (how == access::read_here && e->type == kind::link)
    return failed_with(ELOOP);
  // A read_only file is refused only when the caller also wants to write. Past this check the
  // bytes are cut to max_bytes but the identity has the full size: 10 bytes read with a limit of 4
  // give 4 bytes and a size of 10.
  if (e->type == kind::unreadable ||
      (how == access::read_write && e->type == kind::read_only))
    return failed_with(EACCES);
  *bytes = e->bytes.substr(0, max_bytes);
  *id = identity_of(*e);
  return status::ok;
}

void memory_dir::read_each(name_source& names, const read_plan& plan,
                           const std::function<void(file_read&)>& prepare,
                           const std::function<void(size_t)>& take) {
  // Names are read one at a time and in order. A failed read goes to prepare and take as well,
  // with its status in r.st, so indexes match the positions of the names.
  size_t i = 0;
  for (std::string name; names.next(&name); ++i) {
    file_read r;
    r.index = i;
    r.name = name;
    r.st = read_one(name, plan.how, plan.max_bytes, &r.bytes, &r.id);
    prepare(r);
    take(i);
  }
}

status memory_dir::open_reader(std::string_view name,
                               std::unique_ptr<file_reader>* out) {
  log("open", name);
  entry* e = is_bare_name(name) ? regular(name) : nullptr;
  if (e == nullptr) return status(status::not_found, ENOENT);
  if (e->type == kind::unreadable) return failed_with(EACCES);
  *out = std::make_unique<testing::string_reader>(e->bytes);
  return status::ok;
}

std::unique_ptr<record_dir> memory_dir::subdir(std::string_view name, bool make,
                                               int* error) {
  log(make ? "make subdir" : "subdir", name);
  *error = 0;
  std::string key(name);
  auto it = entries.find(key);
  if (it == entries.end() && !make)
    *error = ENOENT;
  else if (it != entries.end() && it->second.type != kind::directory)
    *error = ENOTDIR;
  if (*error != 0) return nullptr;
  // Makes a missing subdirectory, or gives a claimed one its memory_dir, so that the pointer below
  // is not null.
  sub(key);
  // The handle shares ownership, so the subdirectory stays usable even if its entry is removed
  // meanwhile.
  return std::make_unique<subdir_handle>(entries[key].sub);
}

void memory_dir::remove_stale_temporaries() {
  // Only logged: temporaries stay among the entries.
  log("remove stale temporaries", "");
}

std::string memory_dir::fresh_name() {
  // The counter belongs to the whole tree, so temporaries of two directories do not share a name.
  return ".labdesk-mem-" + std::to_string(shared_->next_temp++) + ".tmp";
}

status memory_dir::write_temporary(const temporary_spec& spec, temporary* out) {
  string_sink sink;
  // The fill runs before a name is taken, so a failed one leaves no entry, no log line and no used
  // number.
  if (int err = spec.fill ? spec.fill(sink) : 0; err != 0)
    return failed_with(err);
  std::string name = fresh_name();
  log("write", name);
  entry e{kind::regular,
          std::move(sink.bytes_),
          shared_->next_ino++,
          spec.mtime_ns ? *spec.mtime_ns / 1'000'000'000 : 0,
          nullptr,
          spec.like ? spec.like->mode : 0644};
  *out = temporary{name, identity_of(e)};
  entries[name] = std::move(e);
  return status::ok;
}

// There is nothing to flush, so only the name is checked, and the call is not logged.
status memory_dir::sync_file(std::string_view name) {
  return entries.count(std::string(name)) != 0
             ? status(status::ok)
             : status(status::not_found, ENOENT);
}

status memory_dir::link(std::string_view name, record_dir& to,
                        std::string_view target) {
  log("link", name);
  memory_dir* into = other(to);
  if (into == nullptr) return failed_with(EXDEV);
  entry* e = regular(name);
  if (e == nullptr || e->type == kind::link)
    return status(status::not_found, ENOENT);
  std::string t(target);
  if (into->entries.count(t) != 0) return status(status::exists, EEXIST);
  into->log("create", t);
  // The copy keeps the file number, so both names show the same identity. The bytes are copied
  // too, and a later put to one name leaves the other alone.
  into->entries[t] = *e;  // the same file
  return status::ok;
}

status memory_dir::rename(std::string_view name, record_dir& to,
                          std::string_view target, rename_how how) {
  log("rename", name);
  memory_dir* into = other(to);
  if (into == nullptr) return failed_with(EXDEV);
  std::string n(name), t(target);
  auto from = entries.find(n);
  if (from == entries.end()) return status(status::not_found, ENOENT);
  auto there = into->entries.find(t);
  if (how == rename_how::no_replace && there != into->entries.end())
    return status(status::exists, EEXIST);
  // Both names have to exist. The entries change places whole, and no "create" is logged.
  if (how == rename_how::exchange) {
    if (there == into->entries.end()) return status(status::not_found, ENOENT);
    std::swap(from->second, there->second);
    return status::ok;
  }
  if (there != into->entries.end() && there->second.type == kind::directory &&
      from->second.type != kind::directory)
    return failed_with(EISDIR);
  into->log("create", t);
  // The entry is taken out and its old name erased before it is stored, so that renaming a file to
  // its own name keeps it.
  entry moved = std::move(from->second);
  entries.erase(n);
  into->entries[t] = std::move(moved);
  return status::ok;
}

status memory_dir::make_claim(std::string_view name) {
  std::string n(name);
  if (entries.count(n) != 0) return status(status::exists, EEXIST);
  // A claim is a directory without a memory_dir; sub() supplies one if it is opened later.
  entries[n] =
      entry{kind::directory, "", shared_->next_ino++, 0, nullptr, 0700};
  return status::ok;
}

status memory_dir::create_empty(std::string_view name) {
  std::string n(name);
  if (entries.count(n) != 0) return status(status::exists, EEXIST);
  entries[n] = entry{kind::regular, "", shared_->next_ino++, 0, nullptr, 0600};
  return status::ok;
}

status memory_dir::remove(std::string_view name) {
  log("remove", name);
  auto it =
      is_bare_name(name) ? entries.find(std::string(name)) : entries.end();
  if (it == entries.end()) return status(status::not_found, ENOENT);
  // Directories are refused here, and remove_claim refuses everything else.
  if (it->second.type == kind::directory) return failed_with(EISDIR);
  entries.erase(it);
  return status::ok;
}

status memory_dir::remove_claim(std::string_view name) {
  auto it = entries.find(std::string(name));
  if (it == entries.end()) return status(status::not_found, ENOENT);
  if (it->second.type != kind::directory) return failed_with(ENOTDIR);
  entries.erase(it);
  return status::ok;
}

status memory_dir::list(std::string_view suffix,
                        std::vector<std::string>* names,
                        std::vector<unlisted_entry>* unlisted) {
  log("list", suffix);
  names->clear();
  if (unlisted != nullptr) unlisted->clear();
  for (const auto& [name, e] : entries) {  // std::map keeps byte order
    // An empty suffix matches every name.
    if (!name.ends_with(suffix)) continue;
    using other = unlisted_entry::kind;
    switch (e.type) {
      case kind::regular:
      case kind::read_only:
      case kind::unreadable:
      case kind::link:
        // Unreadable files are listed too, since listing needs only the name; reading them is what
        // fails.
        names->push_back(name);
        break;
      case kind::directory:
      case kind::fifo:
      case kind::dangling_link:
        // A caller that passes null gets the file names alone and is not told what was left out.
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

}  // namespace labdesk
