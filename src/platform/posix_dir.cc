#include "platform/posix_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sched.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <utility>

#include "platform/descriptor_gate.h"
#include "platform/in_order.h"

namespace labdesk {
namespace {

constexpr std::string_view temp_prefix = ".labdesk-";
constexpr std::string_view temp_suffix = ".tmp";
// A temporary file this old is no station's write in progress.
constexpr time_t stale_after_seconds = 60 * 60;
constexpr std::string_view claim_suffix = ".claim";
// A let-go claim on its way out; no sweep looks at it.
constexpr std::string_view gone_suffix = ".gone";
// A claim still there after this many tries, 5 ms apart, and unchanged
// half as many tries later, is a killed station's: a live one lets go
// within a few round trips. Counted, not timed, as a clock may be pinned
// (libfaketime) or jump.
constexpr int claim_patience_tries = 1000;

// A read in flight holds at most this much, several times a record's
// size; the rare longer file is read again, whole, when its turn comes.
constexpr size_t read_ahead_bytes = 4 << 10;

// The name as a zero-terminated string for the system calls.
std::string c_name(std::string_view name) { return std::string(name); }

// Removes `name` of `dir_fd`: 0, or the errno. Through FUSE a file's
// close reaches the file system after close() returns, and a share
// refuses to remove a file still open there (smbnetfs: EBUSY), so a
// removal right after a close is tried again for a little while.
int unlink_soon(int dir_fd, const char* name, int flags = 0) {
  for (int tries = 0;; ++tries) {
    if (::unlinkat(dir_fd, name, flags) == 0) return 0;
    if (errno != EBUSY || tries == 40) return errno;
    ::usleep(5000);
  }
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// One new entry at a time under a name, where a new file's O_EXCL may not
// reach the server: smbnetfs creates the file whether or not it is there,
// so two stations could both claim one name. A share makes a directory
// only once, so a directory beside the name is the claim.
class name_claim {
 public:
  // Claims `target` of `dir_fd`, waiting out another station's claim and
  // taking over one whose station was killed; `aside` gives a fresh name.
  name_claim(int dir_fd, const std::string& target,
             const std::function<std::string()>& aside);
  ~name_claim();
  // 0 once claimed, or the errno.
  int error() const { return error_; }

 private:
  // Moves the claim `seen` aside and removes it, or gives it back when it
  // is a live claim made since it was seen.
  void take_over(const struct stat& seen);

  int dir_fd_;
  std::string name_;
  std::function<std::string()> aside_;
  int error_ = 0;
};

// Moved aside before it is removed: a share fails a look-up of a name
// being removed (delete pending), which the stations waiting for the claim
// make as they try again.
name_claim::~name_claim() {
  if (error_ != 0) return;
  std::string gone = aside_() + std::string(gone_suffix);
  // A rename reported failed may have been done (NFS): then the claim is
  // under its new name.
  if (::renameat(dir_fd_, name_.c_str(), dir_fd_, gone.c_str()) == 0 ||
      (unlink_soon(dir_fd_, name_.c_str(), AT_REMOVEDIR) != 0 &&
       errno == ENOENT))
    unlink_soon(dir_fd_, gone.c_str(), AT_REMOVEDIR);
}

name_claim::name_claim(int dir_fd, const std::string& target,
                       const std::function<std::string()>& aside)
    : dir_fd_(dir_fd),
      name_(std::string(temp_prefix) + target.substr(0, 200) +
            std::string(claim_suffix)),
      aside_(aside) {
  // Only a claim that has stood a while is looked at: one being removed
  // makes the server fail a stat (delete pending), and smbnetfs then drops
  // its connection, failing every call for seconds.
  struct stat seen {};
  bool looked = false;
  int tries = 0;
  for (;;) {
    if (::mkdirat(dir_fd_, name_.c_str(), 0700) == 0) return;
    if (errno != EEXIST) {
      error_ = errno;
      return;
    }
    if (++tries < claim_patience_tries) {
      ::usleep(5000);
      continue;
    }
    struct stat now;
    if (::fstatat(dir_fd_, name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) {
        error_ = errno;
        return;
      }
      tries = 0;  // let go meanwhile
    } else if (!looked || !same_file(now, seen)) {
      // Held, or held again: look once more in a while.
      seen = now;
      looked = true;
      tries = claim_patience_tries / 2;
    } else {
      take_over(seen);
      looked = false;
      tries = 0;
    }
  }
}

void name_claim::take_over(const struct stat& seen) {
  std::string moved = aside_();
  if (::renameat(dir_fd_, name_.c_str(), dir_fd_, moved.c_str()) != 0) return;
  struct stat st;
  if (::fstatat(dir_fd_, moved.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (same_file(st, seen) ||
      ::renameat(dir_fd_, moved.c_str(), dir_fd_, name_.c_str()) != 0)
    unlink_soon(dir_fd_, moved.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0);
}

// Whether the file system lacks a way of putting a file in place, as
// opposed to refusing this one step.
bool unsupported(int err) {
  return err == EPERM || err == EOPNOTSUPP || err == ENOSYS;
}
bool flags_unsupported(int err) {
  return err == EINVAL || err == EOPNOTSUPP || err == ENOSYS;
}
// Whether the system does not permit this owner here, as opposed to
// failing to write it.
bool ownership_refused(int err) {
  return err == EPERM || err == EINVAL || err == EOPNOTSUPP || err == ENOSYS;
}

// At most how many files a thread of the pool reads before it hands them
// over: each hand-over may cost a wake-up, which for one small file costs
// more than its read. With the window of two steps a reader, at most
// 2 * 16 * 64 reads of read_ahead_bytes wait: 8 MiB.
constexpr size_t most_files_per_step = 64;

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

// Whether the directory `dir_fd` is on such a file system.
bool is_remote_dir(int dir_fd) {
  struct statfs fs;
  return ::fstatfs(dir_fd, &fs) == 0 && is_remote_fs(fs.f_type);
}

// How many files to read at once in a directory, `remote` or not.
// Far away, a file waits on round trips, not on a core: sixteen at once
// hid them on sshfs, with or without added latency, and more gained
// nothing. On a local disk a file costs only the system's work; each
// reader has a descriptor table of its own, so all the cores but two, one
// for the calling thread that takes the results and one to spare.
size_t read_limits_for(bool remote) {
  if (remote) return 16;
  size_t cores = usable_cores();
  return std::clamp<size_t>(cores > 2 ? cores - 2 : 0, 2, 16);
}

bool out_of_descriptors(const status& st) {
  return st == status::failed && (st.error() == EMFILE || st.error() == ENFILE);
}

file_identity identity_of(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
          st.st_size,
          static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 +
              st.st_mtim.tv_nsec};
}

// A regular file read from its start through its own descriptor.
class fd_reader : public file_reader {
 public:
  explicit fd_reader(int fd) : fd_(fd) {}
  ~fd_reader() override { ::close(fd_); }
  fd_reader(const fd_reader&) = delete;
  fd_reader& operator=(const fd_reader&) = delete;

  long read(char* buf, size_t n) override {
    for (;;) {
      ssize_t got = ::read(fd_, buf, n);
      if (got >= 0) return static_cast<long>(got);
      if (errno == EINTR) continue;
      error_ = errno;
      return -1;
    }
  }
  int error() const override { return error_; }
  bool rewind() override { return ::lseek(fd_, 0, SEEK_SET) == 0; }

 private:
  int fd_;
  int error_ = 0;
};

// Opens `name` in `dir_fd` for reading without waiting on a FIFO or a
// device: the descriptor of a regular file, or -1 with errno, ENOENT for
// an entry of any other kind.
int open_regular(int dir_fd, const char* name, int flags, struct stat* st) {
  int fd = ::openat(dir_fd, name, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  int err = ::fstat(fd, st) != 0 ? errno : S_ISREG(st->st_mode) ? 0 : ENOENT;
  if (err == 0) return fd;
  ::close(fd);
  errno = err;
  return -1;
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

bool posix_dir::exists(std::string_view name) {
  if (!is_bare_name(name)) return false;
  struct stat st;
  return ::fstatat(dir_fd_, c_name(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) ==
         0;
}

status posix_dir::read(std::string_view name, access how, size_t max_bytes,
                       std::string* out) {
  return read_file(name, how, max_bytes, out, nullptr);
}

status posix_dir::read_file(std::string_view name, access how, size_t max_bytes,
                            std::string* out, struct stat* seen) {
  out->clear();
  if (dir_fd_ < 0) return status(status::failed, open_error_);
  if (!is_bare_name(name)) return status::not_found;
  int flags = (how == access::read_write ? O_RDWR : O_RDONLY) |
              (how == access::read_here ? O_NOFOLLOW : 0) | O_NONBLOCK |
              O_NOCTTY | O_CLOEXEC;
  int fd = ::openat(dir_fd_, c_name(name).c_str(), flags);
  if (fd < 0) {
    int err = errno;
    // A directory opened for writing, or a path through a file.
    if (err == ENOENT || err == ENOTDIR || err == EISDIR || err == ENXIO)
      return status(status::not_found, err);
    return status(status::failed, err);
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return status(status::failed, err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return status::not_found;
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
    if (got < 0) result = status(status::failed, errno);
    if (got <= 0) break;
    have += static_cast<size_t>(got);
  }
  out->resize(have);
  ::close(fd);
  if (seen != nullptr) *seen = st;
  return result;
}

held_signals::held_signals() {
  sigset_t ending;
  sigemptyset(&ending);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&ending, sig);
  sigprocmask(SIG_BLOCK, &ending, &before_);
}

held_signals::~held_signals() { sigprocmask(SIG_SETMASK, &before_, nullptr); }

std::string posix_dir::temporary_name() {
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

int posix_dir::open_temporary(mode_t mode, std::string* name) {
  for (int tries = 0; tries < 100; ++tries) {
    *name = temporary_name();
    int fd =
        ::openat(dir_fd_, name->c_str(),
                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

std::optional<posix_dir::temporary> posix_dir::write_temporary(
    std::string_view bytes, const struct stat* like, const timespec* mtime,
    bool sync) {
  std::string name;
  int fd = open_temporary(like ? 0600 : 0666, &name);
  if (fd < 0) return std::nullopt;
  struct stat st;
  // A failed write leaves its errno for what follows.
  bool ok = fd_output(fd).write(bytes) == 0 && ::fstat(fd, &st) == 0;
  if (ok && like != nullptr) {
    // The owner first: changing it may clear the set-id bits of the mode.
    // A user may not give a file away, but may still give it the group.
    if (st.st_uid != like->st_uid || st.st_gid != like->st_gid) {
      int given = ::fchown(fd, like->st_uid, like->st_gid);
      if (given != 0 && ownership_refused(errno))
        given = ::fchown(fd, static_cast<uid_t>(-1), like->st_gid);
      ok = given == 0 || ownership_refused(errno);
    }
    mode_t mode = like->st_mode & 07777;
    if (ok && (st.st_mode & 07777) != mode) ok = ::fchmod(fd, mode) == 0;
  }
  if (ok && mtime != nullptr) {
    timespec times[2] = {{0, UTIME_OMIT}, *mtime};
    ok = ::futimens(fd, times) == 0;
  }
  if (sync) {
    ok = ok && ::fsync(fd) == 0;
  } else if (ok && remote_) {
    // The write-back starts now, so that a batch synced file by file
    // afterwards waits for the disk once, not once a file; a system without
    // it only syncs later. A local batch is synced at once, which starts
    // it for all.
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  }
  // A network file system may report a failed write only here.
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    int err = errno;
    unlink_soon(dir_fd_, name.c_str());
    errno = err;
    return std::nullopt;
  }
  return temporary{name, st.st_dev, st.st_ino};
}

bool posix_dir::now_holds(const std::string& target, dev_t dev, ino_t ino) {
  struct stat st;
  return ::fstatat(dir_fd_, target.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         st.st_dev == dev && st.st_ino == ino;
}

status posix_dir::place_new(const temporary& t, const std::string& target,
                            bool keep_if_taken) {
  const char* temp = t.name.c_str();
  for (;;) {
    switch (placing_) {
      case placing::link: {
        // link() never replaces an entry, so of two entries of one number
        // at once exactly one wins.
        int linked = ::linkat(dir_fd_, temp, dir_fd_, target.c_str(), 0);
        int err = errno;
        bool done = linked == 0 || now_holds(target, t.dev, t.ino);
        if (!done && unsupported(err)) {
          // No hard links here (exFAT, vfat, some shares).
          placing_ = placing::rename_noreplace;
          continue;
        }
        if (done || !(keep_if_taken && err == EEXIST))
          unlink_soon(dir_fd_, temp);
        if (done) return status::ok;
        return err == EEXIST ? status::exists : status::failed;
      }
      case placing::rename_noreplace: {
        int renamed = ::renameat2(dir_fd_, temp, dir_fd_, target.c_str(),
                                  RENAME_NOREPLACE);
        int err = errno;
        if (renamed == 0 || now_holds(target, t.dev, t.ino)) return status::ok;
        if (flags_unsupported(err)) {
          placing_ = placing::claim;
          continue;
        }
        if (!(keep_if_taken && err == EEXIST)) unlink_soon(dir_fd_, temp);
        return err == EEXIST ? status::exists : status::failed;
      }
      case placing::claim: {
        name_claim held(dir_fd_, target, [this] { return temporary_name(); });
        if (held.error() != 0) {
          unlink_soon(dir_fd_, temp);
          return status::failed;
        }
        // An empty file claims the name; only then does the whole record
        // take it, so the name never holds part of one.
        int claim = ::openat(
            dir_fd_, target.c_str(),
            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (claim < 0) {
          int err = errno;
          if (!(keep_if_taken && err == EEXIST)) unlink_soon(dir_fd_, temp);
          return err == EEXIST ? status::exists : status::failed;
        }
        ::close(claim);
        if (::renameat(dir_fd_, temp, dir_fd_, target.c_str()) == 0 ||
            now_holds(target, t.dev, t.ino))
          return status::ok;
        unlink_soon(dir_fd_, temp);
        unlink_soon(dir_fd_, target.c_str());
        return status::failed;
      }
    }
  }
}

status posix_dir::create(std::string_view name, std::string_view bytes) {
  if (!is_bare_name(name)) return status::failed;
  std::string target = c_name(name);
  held_signals hold;
  std::optional<temporary> temp = write_temporary(bytes, nullptr);
  if (!temp) return status::failed;
  status placed = place_new(*temp, target);
  if (placed != status::ok) return placed;
  if (::fsync(dir_fd_) != 0) {
    unlink_soon(dir_fd_, target.c_str());
    return status::failed;
  }
  return status::ok;
}

status posix_dir::swap_in(const temporary& t, const std::string& target,
                          const std::function<bool(const std::string&)>& keep) {
  const char* temp = t.name.c_str();
  if (can_exchange_) {
    // The record and the new bytes trade names: a record removed meanwhile
    // makes this fail instead of coming back.
    int exchanged =
        ::renameat2(dir_fd_, temp, dir_fd_, target.c_str(), RENAME_EXCHANGE);
    int err = errno;
    if (exchanged == 0 || now_holds(target, t.dev, t.ino)) {
      // The temporary name holds what was the record.
      if (!keep || !keep(t.name)) unlink_soon(dir_fd_, temp);
      return status::ok;
    }
    if (!flags_unsupported(err)) {
      unlink_soon(dir_fd_, temp);
      return err == ENOENT ? status::not_found : status::failed;
    }
    can_exchange_ = false;
  }
  if (::renameat(dir_fd_, temp, dir_fd_, target.c_str()) == 0 ||
      now_holds(target, t.dev, t.ino))
    return status::ok;
  unlink_soon(dir_fd_, temp);
  return status::failed;
}

status posix_dir::replace(std::string_view name, std::string_view bytes) {
  return replace_with(name, bytes, {});
}

status posix_dir::replace_kept(std::string_view name, std::string_view bytes,
                               record_dir& to_dir, const std::string& kept,
                               const name_for_try& name_for) {
  auto* to = dynamic_cast<posix_dir*>(&to_dir);
  if (to == nullptr) return status(status::failed, EXDEV);
  // What the exchange gave back is the kept version, or a version another
  // station wrote since it was kept, which goes to the history too.
  return replace_with(name, bytes, [&](const std::string& swapped) {
    struct stat out, in_history;
    if (::fstatat(dir_fd_, swapped.c_str(), &out, AT_SYMLINK_NOFOLLOW) != 0)
      return false;
    if (::fstatat(to->dir_fd_, kept.c_str(), &in_history,
                  AT_SYMLINK_NOFOLLOW) == 0 &&
        in_history.st_dev == out.st_dev && in_history.st_ino == out.st_ino)
      return false;
    for (int i = 1; i <= 1000; ++i) {
      std::string target = name_for(i);
      int err = move_without_replacing(swapped, to->dir_fd_, target, out);
      if (err == 0) {
        ::fsync(to->dir_fd_);
        return true;
      }
      if (err != EEXIST) return false;
    }
    return false;
  });
}

status posix_dir::replace_with(
    std::string_view name, std::string_view bytes,
    const std::function<bool(const std::string&)>& keep) {
  if (!is_bare_name(name)) return status::not_found;
  std::string target = c_name(name);
  struct stat st;
  if (::fstatat(dir_fd_, target.c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode))
    return status::not_found;
  held_signals hold;
  std::optional<temporary> temp = write_temporary(bytes, &st);
  if (!temp) return status::failed;
  status swapped = swap_in(*temp, target, keep);
  if (swapped != status::ok) return swapped;
  // The new bytes are in place; a failed directory sync can no longer bring
  // the old ones back, but it must not pass for success.
  return ::fsync(dir_fd_) == 0 ? status::ok : status::failed;
}

status posix_dir::remove(std::string_view name) {
  if (!is_bare_name(name)) return status::not_found;
  if (unlink_soon(dir_fd_, c_name(name).c_str()) == 0) return status::ok;
  return errno == ENOENT ? status::not_found : status::failed;
}

void posix_dir::read_each(const std::vector<std::string>& names, access how,
                          size_t max_bytes,
                          const std::function<void(const std::string&, status,
                                                   const std::string&)>& take) {
  read_each_seen(
      names, how, max_bytes,
      [&](const std::string& name, status st, const std::string& bytes,
          const struct stat&) { take(name, st, bytes); });
}

void posix_dir::read_each_prepared(
    const std::vector<std::string>& names, access how, size_t max_bytes,
    size_t places,
    const std::function<void(size_t, status, const std::string&,
                             const file_identity&)>& prepare,
    const std::function<void(size_t)>& take) {
  size_t i = 0;
  read_each_seen(
      names, how, max_bytes,
      [&](const std::string&, status, const std::string&, const struct stat&) {
        take(i++);
      },
      places, &prepare);
}

void posix_dir::read_each_identified(
    const std::vector<std::string>& names, size_t max_bytes,
    const std::function<void(const std::string&, status, const std::string&,
                             const file_identity&)>& take) {
  read_each_seen(names, access::read, max_bytes,
                 [&](const std::string& name, status st,
                     const std::string& bytes, const struct stat& seen) {
                   take(name, st, bytes,
                        st == status::ok ? identity_of(seen) : file_identity{});
                 });
}

status posix_dir::open_reader(std::string_view name,
                              std::unique_ptr<file_reader>* out) {
  if (dir_fd_ < 0) return status(status::failed, open_error_);
  if (!is_bare_name(name)) return status(status::not_found, ENOENT);
  struct stat st;
  int fd = open_regular(dir_fd_, c_name(name).c_str(), O_RDONLY, &st);
  if (fd < 0)
    return errno == ENOENT ? status(status::not_found, ENOENT)
                           : status(status::failed, errno);
  *out = std::make_unique<fd_reader>(fd);
  return status::ok;
}

void posix_dir::read_each_seen(
    const std::vector<std::string>& names, access how, size_t max_bytes,
    const std::function<void(const std::string&, status, const std::string&,
                             const struct stat&)>& take,
    size_t places,
    const std::function<void(size_t, status, const std::string&,
                             const file_identity&)>* prepare) {
  struct got {
    status st;
    std::string bytes;
    struct stat seen {};
    bool prepared = false;
  };
  size_t ahead = std::min(max_bytes, read_ahead_bytes);
  descriptor_gate gate(readers_);
  auto read_gated = [&](const std::string& name, size_t limit, got& g) {
    gate.enter();
    g.st = read_file(name, how, limit, &g.bytes, &g.seen);
    gate.leave();
  };
  // Steps small enough that every reader has several, for the few files
  // of a share that each wait on round trips.
  const size_t step =
      std::clamp<size_t>(names.size() / (4 * readers_), 1,
                         std::clamp<size_t>(places, 1, most_files_per_step));
  // No file is read before the one `places` before it is taken.
  const size_t window = std::clamp<size_t>(places / step, 1, 2 * readers_);
  // A descriptor table of the reader's own: every open and close of the
  // process otherwise queues on one table's lock. It holds what the process
  // had open until the pool ends, with the reads. ThreadSanitizer knows one
  // table a process and would take one number in two tables for a race.
  auto own_table = [] {
#ifndef __SANITIZE_THREAD__
    ::unshare(CLONE_FILES);
#endif
  };
  // A read that needs doing again, whole or alone, is done by the calling
  // thread, and only then prepared.
  auto again = [&](const got& g) {
    return (g.st == status::ok && g.bytes.size() == ahead &&
            ahead < max_bytes) ||
           out_of_descriptors(g.st);
  };
  auto prepare_one = [&](size_t i, got& g) {
    (*prepare)(i, g.st, g.bytes,
               g.st == status::ok ? identity_of(g.seen) : file_identity{});
    g.prepared = true;
    std::string().swap(g.bytes);
  };
  in_order<std::vector<got>>(
      (names.size() + step - 1) / step, pool_limits{readers_, window},
      [&](size_t k) {
        size_t from = k * step;
        size_t to = std::min(names.size(), from + step);
        std::vector<got> chunk(to - from);
        for (size_t i = from; i < to; ++i) {
          got& g = chunk[i - from];
          read_gated(names[i], ahead, g);
          if (prepare != nullptr && !again(g)) prepare_one(i, g);
        }
        return chunk;
      },
      [&](size_t k, std::vector<got>& chunk) {
        for (size_t j = 0; j < chunk.size(); ++j) {
          size_t i = k * step + j;
          const std::string& name = names[i];
          got& g = chunk[j];
          if (g.st == status::ok && g.bytes.size() == ahead &&
              ahead < max_bytes)
            read_gated(name, max_bytes, g);
          if (out_of_descriptors(g.st))
            gate.alone([&] {
              g.st = read_file(name, how, max_bytes, &g.bytes, &g.seen);
            });
          if (prepare != nullptr && !g.prepared) prepare_one(i, g);
          take(name, g.st, g.bytes, g.seen);
        }
      },
      own_table);
}

namespace {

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

// Whether `entry` of `dir_fd` is a temporary file last written before
// `stale_before`.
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

void remove_stale(int dir_fd, const std::string& name) {
  unlink_soon(dir_fd, name.c_str(),
              name.ends_with(claim_suffix) ? AT_REMOVEDIR : 0);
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

}  // namespace

status posix_dir::list(std::string_view suffix, std::vector<std::string>* names,
                       std::vector<unlisted_entry>* unlisted) {
  names->clear();
  if (unlisted != nullptr) unlisted->clear();
  if (dir_fd_ < 0) return status(status::failed, open_error_);
  bool sweep = std::exchange(sweep_due_, false);
  time_t stale_before = ::time(nullptr) - stale_after_seconds;
  std::vector<std::string> stale;
  int err = for_each_entry(dir_fd_, [&](const dirent& entry) {
    std::string_view name = entry.d_name;
    if (sweep && is_stale_temporary(dir_fd_, entry, stale_before)) {
      stale.emplace_back(name);
      return;
    }
    if (!name.ends_with(suffix)) return;
    if (entry.d_type == DT_REG) {
      names->emplace_back(name);
      return;
    }
    // Links are followed, as the reads follow them; a type the directory
    // does not give is asked for.
    std::optional<unlisted_entry::kind> other;
    int stat_err = 0;
    struct stat st;
    if (::fstatat(dir_fd_, entry.d_name, &st, 0) == 0) {
      other = kind_of(st.st_mode);
    } else {
      stat_err = errno;
      struct stat link;
      bool is_link =
          ::fstatat(dir_fd_, entry.d_name, &link, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(link.st_mode);
      if (stat_err == ENOENT && !is_link) return;  // gone since the listing
      other = stat_err == ELOOP    ? unlisted_entry::kind::link_loop
              : stat_err == ENOENT ? unlisted_entry::kind::dangling_link
                                   : unlisted_entry::kind::unreadable;
    }
    if (!other)
      names->emplace_back(name);
    else if (unlisted != nullptr)
      unlisted->push_back({std::string(name), *other, stat_err});
  });
  for (const std::string& name : stale) remove_stale(dir_fd_, name);
  std::sort(names->begin(), names->end());
  if (unlisted != nullptr)
    std::sort(unlisted->begin(), unlisted->end(),
              [](const unlisted_entry& a, const unlisted_entry& b) {
                return a.name < b.name;
              });
  return err == 0 ? status() : status(status::failed, err);
}

bool posix_dir::gone() {
  struct stat st;
  return dir_fd_ >= 0 && ::fstat(dir_fd_, &st) == 0 && st.st_nlink == 0;
}

posix_dir::~posix_dir() {
  if (sweep_due_) {
    time_t stale_before = ::time(nullptr) - stale_after_seconds;
    std::vector<std::string> stale;
    for_each_entry(dir_fd_, [&](const dirent& entry) {
      if (is_stale_temporary(dir_fd_, entry, stale_before))
        stale.emplace_back(entry.d_name);
    });
    for (const std::string& name : stale) remove_stale(dir_fd_, name);
  }
  if (dir_fd_ >= 0) ::close(dir_fd_);
}

// A whole walk of a large directory costs as much as a search's reads of
// it: the sweep waits for one that is done anyway.
void posix_dir::remove_stale_temporaries() { sweep_due_ = true; }

status posix_dir::create_new(const std::function<std::string(int)>& name_for,
                             const std::function<int(output_sink&)>& fill,
                             std::string* placed) {
  if (dir_fd_ < 0) return status(status::failed, open_error_);
  held_signals hold;
  std::string name;
  int fd = open_temporary(0666, &name);
  if (fd < 0) return status(status::failed, errno);
  fd_output sink(fd);
  int err = fill(sink);
  struct stat st;
  if (err == 0 && ::fstat(fd, &st) != 0) err = errno;
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    unlink_soon(dir_fd_, name.c_str());
    return status(status::failed, err);
  }
  temporary t{name, st.st_dev, st.st_ino};
  status s = place_first_free(t, name_for, placed);
  if (s != status::ok) return s;
  if (::fsync(dir_fd_) == 0) return status::ok;
  return status(status::failed, errno);
}

status posix_dir::place_first_free(const temporary& t,
                                   const name_for_try& name_for,
                                   std::string* placed) {
  for (int i = 1;; ++i) {
    std::string target = name_for(i);
    status s = place_new(t, target, /*keep_if_taken=*/true);
    if (s == status::ok) {
      *placed = target;
      return s;
    }
    if (s != status::exists || i >= 1000) {
      int err = errno;
      unlink_soon(dir_fd_, t.name.c_str());
      return s == status::exists ? status(status::exists, EEXIST)
                                 : status(status::failed, err);
    }
  }
}

std::vector<status> posix_dir::create_all(const std::vector<new_file>& files) {
  std::vector<status> result(files.size(), status(status::failed, EBADF));
  if (dir_fd_ < 0) return result;
  held_signals hold;
  std::vector<std::optional<temporary>> temps(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    if (!is_bare_name(files[i].name)) {
      result[i] = status(status::failed, EINVAL);
      continue;
    }
    timespec mtime{static_cast<time_t>(files[i].mtime), 0};
    temps[i] = write_temporary(files[i].bytes, nullptr, &mtime, /*sync=*/false);
    if (!temps[i]) result[i] = status(status::failed, errno);
  }
  // Nothing takes its name before its bytes are on the disk. A local file
  // system puts them all there at once, as `sync -f` does, with one commit
  // of its journal where each file's fsync would make one; a network one is
  // asked file by file, each fsync reaching the server. Should the one sync
  // fail, each file's own tells which.
  bool all_synced = !remote_ && ::syncfs(dir_fd_) == 0;
  for (size_t i = 0; i < files.size() && !all_synced; ++i) {
    if (!temps[i]) continue;
    int fd = ::openat(dir_fd_, temps[i]->name.c_str(),
                      O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    bool synced = fd >= 0 && ::fsync(fd) == 0;
    int err = errno;
    if (fd >= 0) ::close(fd);
    if (!synced) {
      unlink_soon(dir_fd_, temps[i]->name.c_str());
      temps[i].reset();
      result[i] = status(status::failed, err);
    }
  }
  bool placed_any = false;
  for (size_t i = 0; i < files.size(); ++i) {
    if (!temps[i]) continue;
    result[i] = place_new(*temps[i], files[i].name);
    if (result[i] == status::failed) result[i] = status(status::failed, errno);
    placed_any = placed_any || result[i] == status::ok;
  }
  if (placed_any && ::fsync(dir_fd_) != 0) {
    int err = errno;
    for (status& r : result)
      if (r == status::ok) r = status(status::failed, err);
  }
  return result;
}

namespace {

constexpr std::string_view held_prefix = ".labdesk-held-";
constexpr std::string_view held_suffix = ".held";

}  // namespace

status posix_dir::remove_if_holds(
    std::string_view name, const file_identity& was,
    const std::function<std::optional<std::string>()>& bytes_wanted) {
  if (!is_bare_name(name)) return status::not_found;
  std::string real = c_name(name);
  std::string held = std::string(held_prefix) + real + std::string(held_suffix);
  if (::renameat2(dir_fd_, real.c_str(), dir_fd_, held.c_str(),
                  RENAME_NOREPLACE) != 0) {
    int err = errno;
    if (err == ENOENT) return status::not_found;
    if (!flags_unsupported(err)) return status(status::failed, err);
    // No flags here: the held name is ours alone, so a plain rename serves.
    if (::renameat(dir_fd_, real.c_str(), dir_fd_, held.c_str()) != 0)
      return errno == ENOENT ? status(status::not_found)
                             : status(status::failed, errno);
  }
  // The same file, not written since it was read, holds the same bytes:
  // labdesk writes a record only under a new name. Else the bytes tell. A
  // link is the file it names; one whose file has gone meanwhile holds
  // nothing to lose.
  struct stat id;
  bool seen = ::fstatat(dir_fd_, held.c_str(), &id, 0) == 0;
  struct stat link;
  bool dangling =
      !seen && errno == ENOENT &&
      ::fstatat(dir_fd_, held.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(link.st_mode);
  if (((seen && S_ISREG(id.st_mode) && identity_of(id) == was) || dangling) &&
      unlink_soon(dir_fd_, held.c_str()) == 0)
    return status::ok;
  std::optional<std::string> bytes = bytes_wanted();
  std::string now;
  status st = bytes ? read(held, access::read, bytes->size() + 1, &now)
                    : status(status::failed, EIO);
  if (st == status::ok && now == *bytes) {
    if (unlink_soon(dir_fd_, held.c_str()) == 0) return status::ok;
    st = status(status::failed, errno);
  }
  // Changed meanwhile, or unreadable: it goes back, unless its name was
  // taken again, and then it stays held for put_back_held to name.
  if (!move_back(held, real)) return status(status::failed, errno);
  return st == status::ok ? status(status::exists) : st;
}

bool posix_dir::move_back(const std::string& held, const std::string& real) {
  if (::renameat2(dir_fd_, held.c_str(), dir_fd_, real.c_str(),
                  RENAME_NOREPLACE) == 0)
    return true;
  if (!flags_unsupported(errno)) return false;
  if (::linkat(dir_fd_, held.c_str(), dir_fd_, real.c_str(), 0) == 0)
    return unlink_soon(dir_fd_, held.c_str()) == 0;
  if (!unsupported(errno)) return false;
  // Neither flags nor links (exFAT): only a free name is renamed onto.
  struct stat st;
  if (::fstatat(dir_fd_, real.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::renameat(dir_fd_, held.c_str(), dir_fd_, real.c_str()) == 0;
}

std::vector<held_file> posix_dir::put_back_held() {
  std::vector<held_file> kept;
  std::vector<std::string> held;
  for_each_entry(dir_fd_, [&](const dirent& entry) {
    std::string_view n = entry.d_name;
    if (n.size() > held_prefix.size() + held_suffix.size() &&
        n.starts_with(held_prefix) && n.ends_with(held_suffix))
      held.emplace_back(n);
  });
  std::sort(held.begin(), held.end());
  for (const std::string& h : held) {
    std::string real = h.substr(
        held_prefix.size(), h.size() - held_prefix.size() - held_suffix.size());
    if (!move_back(h, real)) kept.push_back({real, h});
  }
  return kept;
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

int posix_dir::move_without_replacing(const std::string& name, int to_fd,
                                      const std::string& target,
                                      const struct stat& st) {
  // A step reported failed may have been done (NFS): the target then is
  // this very file.
  auto there = [&] {
    struct stat t;
    return ::fstatat(to_fd, target.c_str(), &t, AT_SYMLINK_NOFOLLOW) == 0 &&
           t.st_dev == st.st_dev && t.st_ino == st.st_ino;
  };
  if (::renameat2(dir_fd_, name.c_str(), to_fd, target.c_str(),
                  RENAME_NOREPLACE) == 0)
    return 0;
  int err = errno;
  // Moved, unless the target was a link to it already and it is still here.
  if (there() && !now_holds(name, st.st_dev, st.st_ino)) return 0;
  if (!flags_unsupported(err)) return err;
  int linked = ::linkat(dir_fd_, name.c_str(), to_fd, target.c_str(), 0);
  err = errno;
  if (linked == 0 || there()) {
    // The name goes only while it is still this file: another station may
    // have put a new record there meanwhile.
    if (now_holds(name, st.st_dev, st.st_ino) &&
        unlink_soon(dir_fd_, name.c_str()) == 0)
      return 0;
    err = errno != 0 && errno != EEXIST ? errno : EAGAIN;
    unlink_soon(to_fd, target.c_str());
    return err;
  }
  if (!unsupported(err)) return err;
  // Neither (exFAT, smbnetfs): an empty file claims the name, and the file
  // is then renamed over the claim, which is ours alone.
  name_claim held(to_fd, target, [this] { return temporary_name(); });
  if (held.error() != 0) return held.error();
  int claim =
      ::openat(to_fd, target.c_str(),
               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (claim < 0) return errno;
  ::close(claim);
  if (::renameat(dir_fd_, name.c_str(), to_fd, target.c_str()) == 0) return 0;
  err = errno;
  unlink_soon(to_fd, target.c_str());
  return err;
}

status posix_dir::keep_in(std::string_view name, record_dir& to_dir,
                          const name_for_try& name_for, bool move,
                          std::string* placed) {
  auto* to = dynamic_cast<posix_dir*>(&to_dir);
  if (to == nullptr) return status(status::failed, EXDEV);
  if (dir_fd_ < 0) return status(status::failed, open_error_);
  if (to->dir_fd_ < 0) return status(status::failed, to->open_error_);
  if (!is_bare_name(name)) return status(status::not_found, ENOENT);
  std::string n = c_name(name);
  held_signals hold;
  struct stat lst;
  if (::fstatat(dir_fd_, n.c_str(), &lst, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? status(status::not_found, ENOENT)
                           : status(status::failed, errno);
  if (!S_ISREG(lst.st_mode) && !S_ISLNK(lst.st_mode))
    return status(status::not_found, ENOENT);
  auto synced = [&](bool both) -> status {
    if (::fsync(to->dir_fd_) != 0 || (both && ::fsync(dir_fd_) != 0))
      return status(status::failed, errno);
    return status::ok;
  };
  if (S_ISREG(lst.st_mode)) {
    for (int i = 1; i <= 1000; ++i) {
      std::string target = name_for(i);
      int err = 0;
      if (move) {
        err = move_without_replacing(n, to->dir_fd_, target, lst);
      } else if (::linkat(dir_fd_, n.c_str(), to->dir_fd_, target.c_str(), 0) !=
                 0) {
        err = errno;
        if (to->now_holds(target, lst.st_dev, lst.st_ino)) err = 0;
      }
      if (err == 0) {
        *placed = target;
        return synced(move);
      }
      if (err == EEXIST) continue;
      if (err == ENOENT) return status(status::not_found, ENOENT);
      // Without hard links the version is kept as a copy.
      if (move || !unsupported(err)) return status(status::failed, err);
      break;
    }
  }
  // A copy: of what a link names, or where there are no hard links.
  std::string bytes;
  struct stat st;
  status r =
      read_file(name, access::read, static_cast<size_t>(-1), &bytes, &st);
  if (r != status::ok) return r;
  std::optional<temporary> t = to->write_temporary(bytes, &st, &st.st_mtim);
  if (!t) return status(status::failed, errno);
  status s = to->place_first_free(*t, name_for, placed);
  if (s != status::ok) return s;
  if (status ok = synced(false); ok != status::ok) return ok;
  if (!move) return status::ok;
  if (unlink_soon(dir_fd_, n.c_str()) != 0) {
    int err = errno;
    unlink_soon(to->dir_fd_, placed->c_str());
    return status(status::failed, err);
  }
  return ::fsync(dir_fd_) == 0 ? status(status::ok)
                               : status(status::failed, errno);
}

status posix_dir::copy_in(record_dir& from_dir, std::string_view from_name,
                          const name_for_try& name_for, bool replace,
                          std::string* placed) {
  auto* from = dynamic_cast<posix_dir*>(&from_dir);
  if (from == nullptr) return status(status::failed, EXDEV);
  if (dir_fd_ < 0) return status(status::failed, open_error_);
  std::string bytes;
  struct stat st;
  status r = from->read_file(from_name, access::read, static_cast<size_t>(-1),
                             &bytes, &st);
  if (r != status::ok) return r;
  held_signals hold;
  std::optional<temporary> t = write_temporary(bytes, &st, &st.st_mtim);
  if (!t) return status(status::failed, errno);
  status s;
  if (replace) {
    *placed = name_for(1);
    struct stat there;
    bool exists = ::fstatat(dir_fd_, placed->c_str(), &there, 0) == 0 &&
                  S_ISREG(there.st_mode);
    s = exists ? swap_in(*t, *placed) : place_new(*t, *placed);
  } else {
    s = place_first_free(*t, name_for, placed);
  }
  if (s != status::ok) return s;
  return ::fsync(dir_fd_) == 0 ? status(status::ok)
                               : status(status::failed, errno);
}

opened_path open_path(const std::string& path) {
  opened_path o;
  struct stat st;
  // Only a directory or a regular file is opened: a FIFO would wait for a
  // writer, and a device may do something on being opened.
  if (::stat(path.c_str(), &st) != 0) {
    o.error = errno;
    return o;
  }
  if (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 || ::fstat(fd, &st) != 0) {
      o.error = errno;
      if (fd >= 0) ::close(fd);
      return o;
    }
    if (S_ISDIR(st.st_mode)) {
      o.what = opened_path::kind::directory;
      o.dir = std::make_unique<posix_dir>(fd);
      return o;
    }
    if (S_ISREG(st.st_mode)) {
      o.what = opened_path::kind::file;
      o.mtime = st.st_mtime;
      o.file = std::make_unique<fd_reader>(fd);
      return o;
    }
    ::close(fd);
  }
  o.what = opened_path::kind::other;
  return o;
}

int make_directory(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) == 0) return 0;
  int err = errno;
  return err == EEXIST ? directory_error(path) : err;
}

int directory_error(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

int enter_directory(const std::string& path) {
  return ::chdir(path.c_str()) == 0 ? 0 : errno;
}

}  // namespace labdesk
