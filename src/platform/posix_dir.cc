#include "platform/posix_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace labdesk {
namespace {

// The name as a zero-terminated string for the system calls.
std::string c_name(std::string_view name) { return std::string(name); }

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(put));
  }
  return true;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() &&
         s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

posix_dir::posix_dir(const std::string& path)
    : dir_fd_(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}

posix_dir::~posix_dir() {
  if (dir_fd_ >= 0) ::close(dir_fd_);
}

bool posix_dir::exists(std::string_view name) {
  if (!is_bare_name(name)) return false;
  struct stat st;
  return ::fstatat(dir_fd_, c_name(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) ==
         0;
}

status posix_dir::read(std::string_view name, access how, size_t max_bytes,
                       std::string* out) {
  out->clear();
  if (!is_bare_name(name)) return status::not_found;
  int flags = (how == access::read ? O_RDONLY : O_RDWR) | O_NONBLOCK |
              O_NOCTTY | O_CLOEXEC;
  int fd = ::openat(dir_fd_, c_name(name).c_str(), flags);
  if (fd < 0) return status::not_found;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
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
    if (got < 0) result = status::failed;
    if (got <= 0) break;
    have += static_cast<size_t>(got);
  }
  out->resize(have);
  ::close(fd);
  return result;
}

std::optional<std::string> posix_dir::write_temporary(std::string_view bytes,
                                                      unsigned mode) {
  int fd = -1;
  std::string name;
  for (int tries = 0; fd < 0 && tries < 100; ++tries) {
    name = ".labdesk-" + std::to_string(::getpid()) + "-" +
           std::to_string(temp_counter_++) + ".tmp";
    fd = ::openat(dir_fd_, name.c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) return std::nullopt;
  }
  if (fd < 0) return std::nullopt;
  bool ok = write_all(fd, bytes) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    ::unlinkat(dir_fd_, name.c_str(), 0);
    return std::nullopt;
  }
  return name;
}

status posix_dir::create(std::string_view name, std::string_view bytes) {
  if (!is_bare_name(name)) return status::failed;
  std::optional<std::string> temp = write_temporary(bytes, 0666);
  if (!temp) return status::failed;
  std::string target = c_name(name);
  // link() never replaces an entry, so of two entries of one number at
  // once exactly one wins.
  int linked = ::linkat(dir_fd_, temp->c_str(), dir_fd_, target.c_str(), 0);
  int link_errno = errno;
  ::unlinkat(dir_fd_, temp->c_str(), 0);
  if (linked != 0)
    return link_errno == EEXIST ? status::exists : status::failed;
  if (::fsync(dir_fd_) != 0) {
    ::unlinkat(dir_fd_, target.c_str(), 0);
    return status::failed;
  }
  return status::ok;
}

status posix_dir::replace(std::string_view name, std::string_view bytes) {
  if (!is_bare_name(name)) return status::not_found;
  std::string target = c_name(name);
  struct stat st;
  if (::fstatat(dir_fd_, target.c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode))
    return status::not_found;
  std::optional<std::string> temp = write_temporary(bytes, 0600);
  if (!temp) return status::failed;
  // The record keeps its own mode, as a rewrite in place would.
  bool ok = ::fchmodat(dir_fd_, temp->c_str(), st.st_mode & 07777, 0) == 0 &&
            ::renameat(dir_fd_, temp->c_str(), dir_fd_, target.c_str()) == 0;
  if (!ok) {
    ::unlinkat(dir_fd_, temp->c_str(), 0);
    return status::failed;
  }
  // The new bytes are in place; a failed directory sync can no longer bring
  // the old ones back, but it must not pass for success.
  return ::fsync(dir_fd_) == 0 ? status::ok : status::failed;
}

status posix_dir::remove(std::string_view name) {
  if (!is_bare_name(name)) return status::not_found;
  if (::unlinkat(dir_fd_, c_name(name).c_str(), 0) == 0) return status::ok;
  return errno == ENOENT ? status::not_found : status::failed;
}

std::optional<std::vector<std::string>> posix_dir::list(
    std::string_view suffix) {
  int fd = ::openat(dir_fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return std::nullopt;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (!ends_with(name, suffix)) continue;
    bool regular = entry->d_type == DT_REG;
    if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
      struct stat st;
      regular =
          ::fstatat(dir_fd_, entry->d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
    }
    if (regular) names.emplace_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace labdesk
