#include "platform/posix_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sched.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <utility>

#include "platform/parallel_read.h"
#include "platform/parallel_sort.h"
#include "platform/paths.h"
#include "platform/placing.h"

namespace labdesk {
namespace {

constexpr std::string_view temp_prefix = ".labdesk-";
constexpr std::string_view temp_suffix = ".tmp";
constexpr std::string_view claim_suffix = ".claim";
// A temporary file this old is no station's write in progress.
constexpr time_t stale_after_seconds = 60 * 60;

// The name as a zero-terminated string for the system calls.
std::string c_name(std::string_view name) { return std::string(name); }

// The failure of the system call just made.
status from_errno() {
  int err = errno;
  if (err == ENOENT) return status(status::not_found, err);
  if (err == EEXIST) return status(status::exists, err);
  return failed_with(err);
}

// Runs `call` until it is no longer refused as busy, for a little while.
template <typename fn>
int soon(fn call) {
  for (int tries = 0;; ++tries) {
    if (call() == 0) return 0;
    if (errno != EBUSY || tries == 40) return -1;
    ::usleep(5000);
  }
}

// The cores this process may run on.
size_t usable_cores() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return static_cast<size_t>(CPU_COUNT(&set));
}

// Whether the file system's files lie at the other end of a network or of
// a process (FUSE), where each file costs round trips.
bool is_remote_fs(decltype(statfs::f_type) type) {
  switch (type) {
    case FUSE_SUPER_MAGIC:
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case SMB2_SUPER_MAGIC:
    case CIFS_SUPER_MAGIC:
    case V9FS_MAGIC:
    case CEPH_SUPER_MAGIC:
    case AFS_SUPER_MAGIC:
    case AFS_FS_MAGIC:
    case CODA_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

bool is_remote_dir(int dir_fd) {
  struct statfs fs;
  return ::fstatfs(dir_fd, &fs) == 0 && is_remote_fs(fs.f_type);
}

// How many files to read at once. Far away, a file waits on round trips,
// not on a core: sixteen at once hid them on sshfs, with or without added
// latency, and more gained nothing. On a local disk a file costs only the
// system's work; each reader has a descriptor table of its own, so all the
// cores but two, one for the calling thread that takes the results and one
// to spare.
size_t read_limits_for(bool remote) {
  if (remote) return 16;
  size_t cores = usable_cores();
  return std::clamp<size_t>(cores > 2 ? cores - 2 : 0, 2, 16);
}

file_identity identity_of(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
          st.st_size,
          static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 +
              st.st_mtim.tv_nsec};
}

entry_info info_of(const struct stat& st) {
  entry_info info;
  info.kind = S_ISREG(st.st_mode)   ? entry_kind::regular
              : S_ISDIR(st.st_mode) ? entry_kind::directory
              : S_ISLNK(st.st_mode) ? entry_kind::link
                                    : entry_kind::other;
  info.id = identity_of(st);
  info.mode = st.st_mode & 07777;
  info.uid = st.st_uid;
  info.gid = st.st_gid;
  return info;
}

// This station's name as it may stand in a file name.
std::string host_name() {
  char buf[256] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return "host";
  std::string host;
  for (const char* c = buf; *c != '\0' && host.size() < 64; ++c) {
    bool plain = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') ||
                 (*c >= '0' && *c <= '9') || *c == '-' || *c == '.';
    host.push_back(plain ? *c : '_');
  }
  return host.empty() ? "host" : host;
}

// Calls `each` with every entry of the directory `dir_fd`: 0 when the
// directory was read to its end, else the errno that cut it short.
template <typename visit>
int for_each_entry(int dir_fd, visit each) {
  int fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    int err = errno;
    ::close(fd);
    return err;
  }
  int err = 0;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      // readdir() tells an error from the end only by errno.
      err = errno;
      break;
    }
    each(*entry);
  }
  ::closedir(dir);
  return err;
}

// Whether `entry` of `dir_fd` is a temporary file or claim last written
// before `stale_before`.
bool is_stale_temporary(int dir_fd, const dirent& entry, time_t stale_before) {
  std::string_view name = entry.d_name;
  bool claim = name.ends_with(claim_suffix);
  if (!name.starts_with(temp_prefix) || !(claim || name.ends_with(temp_suffix)))
    return false;
  struct stat st;
  return ::fstatat(dir_fd, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         (claim ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode)) &&
         st.st_mtime < stale_before;
}

// Removes the stale temporaries and claims `names` of `dir_fd`, as far as
// they go: what stays is taken at the next sweep.
void remove_all(int dir_fd, const std::vector<std::string>& names) {
  for (const std::string& name : names)
    soon([&] {
      return ::unlinkat(dir_fd, name.c_str(),
                        name.ends_with(claim_suffix) ? AT_REMOVEDIR : 0);
    });
}

// What a listed name that is no regular file is, when `type` says it.
std::optional<unlisted_entry::kind> kind_of(mode_t type) {
  using kind = unlisted_entry::kind;
  if (S_ISREG(type)) return std::nullopt;
  if (S_ISDIR(type)) return kind::directory;
  if (S_ISFIFO(type)) return kind::fifo;
  if (S_ISSOCK(type)) return kind::socket;
  if (S_ISCHR(type) || S_ISBLK(type)) return kind::device;
  return kind::unreadable;
}

// What a listed name of `dir_fd` that the directory does not call regular
// is: nothing for a regular file (a link to one), else why it is left out;
// `gone` when it went since the listing.
std::optional<unlisted_entry> unlisted_of(int dir_fd, const char* name,
                                          bool* gone) {
  *gone = false;
  struct stat st;
  if (::fstatat(dir_fd, name, &st, 0) == 0) {
    std::optional<unlisted_entry::kind> k = kind_of(st.st_mode);
    if (!k) return std::nullopt;
    return unlisted_entry{name, *k, 0};
  }
  int err = errno;
  struct stat link;
  bool is_link = ::fstatat(dir_fd, name, &link, AT_SYMLINK_NOFOLLOW) == 0 &&
                 S_ISLNK(link.st_mode);
  if (err == ENOENT && !is_link) {
    *gone = true;
    return std::nullopt;
  }
  using kind = unlisted_entry::kind;
  return unlisted_entry{name,
                        err == ELOOP    ? kind::link_loop
                        : err == ENOENT ? kind::dangling_link
                                        : kind::unreadable,
                        err};
}

// Writes what `spec` says into the open temporary `fd`, then syncs it or
// starts its write-back: 0, or the errno.
int fill_temporary(int fd, const temporary_spec& spec, bool remote,
                   struct stat* st) {
  fd_output sink(fd);
  int err = spec.fill ? spec.fill(sink) : 0;
  if (err == 0 && ::fstat(fd, st) != 0) err = errno;
  if (err == 0 && spec.like != nullptr) {
    // The owner first: changing it may clear the set-id bits of the mode.
    // A user may not give a file away, but may still give it the group.
    const entry_info& like = *spec.like;
    if (st->st_uid != like.uid || st->st_gid != like.gid) {
      int given = ::fchown(fd, like.uid, like.gid);
      if (given != 0 && ownership_refused(errno))
        given = ::fchown(fd, static_cast<uid_t>(-1), like.gid);
      if (given != 0 && !ownership_refused(errno)) err = errno;
    }
    if (err == 0 && (st->st_mode & 07777) != like.mode &&
        ::fchmod(fd, like.mode) != 0)
      err = errno;
  }
  if (err == 0 && spec.mtime_ns) {
    timespec times[2] = {{0, UTIME_OMIT},
                         {static_cast<time_t>(*spec.mtime_ns / 1'000'000'000),
                          static_cast<long>(*spec.mtime_ns % 1'000'000'000)}};
    if (::futimens(fd, times) != 0) err = errno;
  }
  if (err == 0 && spec.sync && ::fsync(fd) != 0) err = errno;
  // The write-back starts now, so that a batch synced file by file after
  // waits for the disk once, not once a file; a system without it only
  // syncs later. A local batch is synced at once, which starts it for all.
  if (err == 0 && !spec.sync && remote)
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  return err;
}

}  // namespace

posix_dir::posix_dir(const std::string& path)
    : dir_fd_(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
      open_error_(dir_fd_ < 0 ? errno : 0),
      remote_(is_remote_dir(dir_fd_)),
      readers_(read_limits_for(remote_)),
      host_(host_name()) {}

posix_dir::posix_dir(int fd)
    : dir_fd_(fd),
      open_error_(fd < 0 ? EBADF : 0),
      remote_(is_remote_dir(dir_fd_)),
      readers_(read_limits_for(remote_)),
      host_(host_name()) {}

posix_dir::~posix_dir() {
  if (sweep_due_) sweep_stale();
  if (dir_fd_ >= 0) ::close(dir_fd_);
}

// As many as it reads at once: the removals of a clearing wait on round
// trips as reads do (three a file on sshfs), while a local disk takes the
// directory's lock for each.
size_t posix_dir::changes_at_once() const { return remote_ ? readers_ : 1; }

status posix_dir::usable() const {
  return dir_fd_ < 0 ? failed_with(open_error_) : status(status::ok);
}

status posix_dir::look(std::string_view name, bool follow, entry_info* out) {
  *out = entry_info{};
  if (status u = usable(); u != status::ok) return u;
  if (!is_bare_name(name)) return status(status::not_found, EINVAL);
  struct stat st;
  if (::fstatat(dir_fd_, c_name(name).c_str(), &st,
                follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
    return from_errno();
  *out = info_of(st);
  return status::ok;
}

status posix_dir::read_file(const std::string& name, access how,
                            size_t max_bytes, std::string* out,
                            file_identity* id) {
  out->clear();
  *id = file_identity{};
  if (status u = usable(); u != status::ok) return u;
  if (!is_bare_name(name)) return status(status::not_found, EINVAL);
  int flags = (how == access::read_write ? O_RDWR : O_RDONLY) |
              (how == access::read_here ? O_NOFOLLOW : 0) | O_NONBLOCK |
              O_NOCTTY | O_CLOEXEC;
  int fd = ::openat(dir_fd_, name.c_str(), flags);
  if (fd < 0) {
    int err = errno;
    // A directory opened for writing, or a path through a file.
    if (err == ENOENT || err == ENOTDIR || err == EISDIR || err == ENXIO)
      return status(status::not_found, err);
    return failed_with(err);
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return failed_with(err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return status(status::not_found, ENOENT);
  }
  // The size saves the read that would only find the end; a file that
  // grows meanwhile is read up to its size when opened.
  size_t want = std::min(max_bytes, static_cast<size_t>(st.st_size));
  out->resize(want);
  size_t have = 0;
  status result = status::ok;
  while (have < want) {
    ssize_t got =
        ::pread(fd, out->data() + have, want - have, static_cast<off_t>(have));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) result = failed_with(errno);
    if (got <= 0) break;
    have += static_cast<size_t>(got);
  }
  out->resize(have);
  ::close(fd);
  if (result == status::ok) *id = identity_of(st);
  return result;
}

void posix_dir::read_each(name_source& names, const read_plan& plan,
                          const std::function<void(file_read&)>& prepare,
                          const std::function<void(size_t)>& take) {
  access how = plan.how;
  read_in_parallel(
      names, plan, readers_,
      [this, how](const std::string& name, size_t max, std::string* bytes,
                  file_identity* id) {
        return read_file(name, how, max, bytes, id);
      },
      prepare, take);
}

status posix_dir::open_reader(std::string_view name,
                              std::unique_ptr<file_reader>* out) {
  if (status u = usable(); u != status::ok) return u;
  if (!is_bare_name(name)) return status(status::not_found, ENOENT);
  int fd = ::openat(dir_fd_, c_name(name).c_str(),
                    O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return from_errno();
  struct stat st;
  int err = ::fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : ENOENT;
  if (err != 0) {
    ::close(fd);
    return err == ENOENT ? status(status::not_found, err) : failed_with(err);
  }
  *out = std::make_unique<fd_reader>(fd);
  return status::ok;
}

status posix_dir::list_entries(
    std::string_view suffix, std::vector<unlisted_entry>* unlisted,
    const std::function<void(std::string_view)>& each) {
  if (status u = usable(); u != status::ok) return u;
  bool sweep = std::exchange(sweep_due_, false);
  time_t stale_before = ::time(nullptr) - stale_after_seconds;
  std::vector<std::string> stale;
  int err = for_each_entry(dir_fd_, [&](const dirent& entry) {
    std::string_view name = entry.d_name;
    if (sweep && is_stale_temporary(dir_fd_, entry, stale_before)) {
      stale.emplace_back(name);
      return;
    }
    if (!name.ends_with(suffix) || name == "." || name == "..") return;
    if (entry.d_type == DT_REG) {
      each(name);
      return;
    }
    // Links are followed, as the reads follow them; a type the directory
    // does not give is asked for.
    bool gone = false;
    std::optional<unlisted_entry> other =
        unlisted_of(dir_fd_, entry.d_name, &gone);
    if (gone) return;
    if (!other)
      each(name);
    else if (unlisted != nullptr)
      unlisted->push_back(std::move(*other));
  });
  remove_all(dir_fd_, stale);
  return err == 0 ? status() : failed_with(err);
}

status posix_dir::list(std::string_view suffix, std::vector<std::string>* names,
                       std::vector<unlisted_entry>* unlisted) {
  names->clear();
  if (unlisted != nullptr) unlisted->clear();
  status st = list_entries(suffix, unlisted, [&](std::string_view name) {
    names->emplace_back(name);
  });
  // A million names take a third of a second to sort on one core.
  sort_names(names, usable_cores());
  if (unlisted != nullptr)
    std::sort(unlisted->begin(), unlisted->end(),
              [](const unlisted_entry& a, const unlisted_entry& b) {
                return a.name < b.name;
              });
  return st;
}

scan_result posix_dir::scan(std::string_view suffix, size_t max_bytes,
                            const scan_keep& keep) {
  scan_result found;
  read_one_file read_one = [this](const std::string& name, size_t max,
                                  std::string* bytes, file_identity* id) {
    return read_file(name, access::read, max, bytes, id);
  };
  reads_as_listed reads(readers_, max_bytes, read_one, keep);
  found.listing = list_entries(suffix, nullptr, [&](std::string_view name) {
    reads.add(name);
    ++found.listed;
  });
  found.kept = reads.finish();
  return found;
}

std::unique_ptr<record_dir> posix_dir::subdir(std::string_view name, bool make,
                                              int* error) {
  *error = dir_fd_ < 0 ? open_error_ : is_bare_name(name) ? 0 : EINVAL;
  if (*error != 0) return nullptr;
  std::string n = c_name(name);
  auto open_it = [&] {
    return ::openat(dir_fd_, n.c_str(),
                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  };
  int fd = open_it();
  if (fd < 0 && errno == ENOENT && make) {
    struct stat parent;
    if (::fstat(dir_fd_, &parent) != 0) {
      *error = errno;
      return nullptr;
    }
    if (::mkdirat(dir_fd_, n.c_str(), 0700) == 0) {
      fd = open_it();
      // Whoever may write records may write here: the directory's own
      // mode, group and set-group-ID bit, and its owner where permitted.
      // The owner first, as changing it may clear the set-group-ID bit.
      bool ok = fd >= 0;
      if (ok && ::fchown(fd, parent.st_uid, parent.st_gid) != 0 &&
          ownership_refused(errno) &&
          ::fchown(fd, static_cast<uid_t>(-1), parent.st_gid) != 0)
        ok = ownership_refused(errno);
      ok = ok && ::fchmod(fd, parent.st_mode & 07777) == 0 &&
           ::fsync(dir_fd_) == 0;
      if (!ok) {
        int err = errno;
        if (fd >= 0) ::close(fd);
        *error = err;
        return nullptr;
      }
    } else if (errno == EEXIST) {
      fd = open_it();  // another station made it meanwhile
    } else {
      fd = -1;
    }
  }
  if (fd < 0) {
    *error = errno;
    return nullptr;
  }
  return std::make_unique<posix_dir>(fd);
}

bool posix_dir::gone() {
  struct stat st;
  return dir_fd_ >= 0 && ::fstat(dir_fd_, &st) == 0 && st.st_nlink == 0;
}

void posix_dir::sweep_stale() {
  time_t stale_before = ::time(nullptr) - stale_after_seconds;
  std::vector<std::string> stale;
  for_each_entry(dir_fd_, [&](const dirent& entry) {
    if (is_stale_temporary(dir_fd_, entry, stale_before))
      stale.emplace_back(entry.d_name);
  });
  remove_all(dir_fd_, stale);
}

// A whole walk of a large directory costs as much as a search's reads of
// it: the sweep waits for one that is done anyway.
void posix_dir::remove_stale_temporaries() { sweep_due_ = true; }

std::string posix_dir::fresh_name() {
  // Host, process and counter keep the name apart from every other write;
  // the random part also from a process of the same number on a station of
  // the same name.
  uint32_t random = 0;
  if (::getrandom(&random, sizeof random, GRND_NONBLOCK) != sizeof random)
    random = static_cast<uint32_t>(::clock());
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", random);
  return std::string(temp_prefix) + host_ + "-" + std::to_string(::getpid()) +
         "-" + std::to_string(temp_counter_++) + "-" + hex +
         std::string(temp_suffix);
}

status posix_dir::write_temporary(const temporary_spec& spec, temporary* out) {
  if (status u = usable(); u != status::ok) return u;
  std::string name;
  int fd = -1;
  for (int tries = 0; tries < 100 && fd < 0; ++tries) {
    name = fresh_name();
    fd = ::openat(dir_fd_, name.c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  spec.like ? 0600 : 0666);
    if (fd < 0 && errno != EEXIST) return failed_with(errno);
  }
  if (fd < 0) return failed_with(EEXIST);
  struct stat st;
  int err = fill_temporary(fd, spec, remote_, &st);
  // A network file system may report a failed write only here.
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    remove_all(dir_fd_, {name});
    return failed_with(err);
  }
  *out = temporary{name, identity_of(st)};
  return status::ok;
}

status posix_dir::sync_file(std::string_view name) {
  int fd = ::openat(dir_fd_, c_name(name).c_str(),
                    O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return from_errno();
  int err = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return err == 0 ? status(status::ok) : failed_with(err);
}

status posix_dir::sync_batch() {
  if (remote_) return failed_with(EOPNOTSUPP);
  return ::syncfs(dir_fd_) == 0 ? status(status::ok) : failed_with(errno);
}

// At 256 files a batch, one syncfs each, 5,000 files took a third longer
// to put in place than at 4,096. On a share each file is synced on its
// own anyway, and a longer batch would only keep signals waiting.
size_t posix_dir::files_per_batch() const { return remote_ ? 256 : 4096; }

status posix_dir::sync() {
  if (status u = usable(); u != status::ok) return u;
  return ::fsync(dir_fd_) == 0 ? status(status::ok) : failed_with(errno);
}

status posix_dir::link(std::string_view name, record_dir& to,
                       std::string_view target) {
  if (to.handle() < 0) return failed_with(EXDEV);
  if (::linkat(dir_fd_, c_name(name).c_str(), to.handle(),
               c_name(target).c_str(), 0) == 0)
    return status::ok;
  return from_errno();
}

status posix_dir::rename(std::string_view name, record_dir& to,
                         std::string_view target, rename_how how) {
  if (to.handle() < 0) return failed_with(EXDEV);
  unsigned flags = how == rename_how::no_replace ? RENAME_NOREPLACE
                   : how == rename_how::exchange ? RENAME_EXCHANGE
                                                 : 0;
  int done = flags == 0
                 ? ::renameat(dir_fd_, c_name(name).c_str(), to.handle(),
                              c_name(target).c_str())
                 : ::renameat2(dir_fd_, c_name(name).c_str(), to.handle(),
                               c_name(target).c_str(), flags);
  return done == 0 ? status(status::ok) : from_errno();
}

status posix_dir::make_claim(std::string_view name) {
  if (::mkdirat(dir_fd_, c_name(name).c_str(), 0700) == 0) return status::ok;
  return from_errno();
}

status posix_dir::create_empty(std::string_view name) {
  int fd = ::openat(dir_fd_, c_name(name).c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return from_errno();
  ::close(fd);
  return status::ok;
}

status posix_dir::remove(std::string_view name) {
  if (status u = usable(); u != status::ok) return u;
  if (!is_bare_name(name)) return status(status::not_found, EINVAL);
  std::string n = c_name(name);
  if (soon([&] { return ::unlinkat(dir_fd_, n.c_str(), 0); }) == 0)
    return status::ok;
  return from_errno();
}

status posix_dir::remove_claim(std::string_view name) {
  std::string n = c_name(name);
  if (soon([&] { return ::unlinkat(dir_fd_, n.c_str(), AT_REMOVEDIR); }) == 0)
    return status::ok;
  return from_errno();
}

}  // namespace labdesk
