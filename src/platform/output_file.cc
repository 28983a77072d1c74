#include "platform/output_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace labdesk {
namespace {

std::string directory_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

int sync_directory(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int err = ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
  ::close(fd);
  return err;
}

}  // namespace

bool is_terminal(int fd) { return ::isatty(fd) == 1; }

namespace {

// The path of the file that `path` names, through any symbolic links:
// `path` itself when it is no link. A link to a file not there yet names
// the path it points to.
std::string file_named(const std::string& path) {
  std::string at = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    std::string to(static_cast<size_t>(st.st_size) + 1, '\0');
    ssize_t n = ::readlink(at.c_str(), to.data(), to.size());
    if (n < 0) return at;
    to.resize(static_cast<size_t>(n));
    at = to.starts_with("/") ? to : directory_of(at) + "/" + to;
  }
  return at;
}

}  // namespace

replacing_file::replacing_file(const std::string& target)
    : target_(file_named(target)) {
  struct stat st;
  if (::stat(target_.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      error_ = EISDIR;
      return;
    }
    if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
      // No file to put in place: what is written goes as it goes.
      direct_ = true;
      fd_ = ::open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
      if (fd_ < 0) error_ = errno;
      return;
    }
    if (!S_ISREG(st.st_mode)) {
      error_ = EINVAL;
      return;
    }
  }
  // Named as the record directory's temporaries are, so that a sweep there
  // takes one left by a crash, and no listing of records ever shows it.
  temp_ = directory_of(target_) + "/.labdesk-report-XXXXXX.tmp";
  fd_ = ::mkostemps(temp_.data(), 4, O_CLOEXEC);
  if (fd_ < 0) {
    error_ = errno;
    temp_.clear();
  }
}

replacing_file::~replacing_file() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
}

int replacing_file::write(std::string_view bytes) {
  if (fd_ < 0) return error_ != 0 ? error_ : EBADF;
  return fd_output(fd_).write(bytes);
}

int replacing_file::commit() {
  if (fd_ < 0) return error_ != 0 ? error_ : EBADF;
  if (direct_) {
    int err = ::close(fd_) == 0 ? 0 : errno;
    fd_ = -1;
    committed_ = true;
    return err;
  }
  // The previous file's mode and group; a new file's mode as the umask has
  // it.
  struct stat st;
  mode_t mode;
  bool replacing = ::stat(target_.c_str(), &st) == 0;
  if (replacing) {
    mode = st.st_mode & 07777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  int err = 0;
  if (replacing && ::fchown(fd_, static_cast<uid_t>(-1), st.st_gid) != 0 &&
      errno != EPERM)
    err = errno;
  if (err == 0 && ::fchmod(fd_, mode) != 0 && errno != EPERM) err = errno;
  // A library may have written the file by its name: sync what is there.
  if (err == 0) {
    int by_name = ::open(temp_.c_str(), O_RDONLY | O_CLOEXEC);
    if (by_name < 0 || ::fsync(by_name) != 0 || ::fsync(fd_) != 0) err = errno;
    if (by_name >= 0) ::close(by_name);
  }
  if (::close(fd_) != 0 && err == 0) err = errno;
  fd_ = -1;
  if (err == 0 && ::rename(temp_.c_str(), target_.c_str()) != 0) err = errno;
  if (err != 0) return err;
  committed_ = true;
  return sync_directory(directory_of(target_));
}

std::string scratch_directory() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && *dir ? dir : "/tmp";
}

std::string scratch_file(int* error) {
  std::string path = scratch_directory() + "/labdesk-report-XXXXXX";
  int fd = ::mkostemp(path.data(), O_CLOEXEC);
  *error = fd < 0 ? errno : 0;
  if (fd < 0) return "";
  ::close(fd);
  return path;
}

void remove_file(const std::string& path) { ::unlink(path.c_str()); }

int read_in_pieces(const std::string& path,
                   const std::function<void(std::string_view)>& each) {
  int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno;
  static constexpr size_t piece = 1 << 16;
  std::string buf(piece, '\0');
  int err = 0;
  for (;;) {
    ssize_t got = ::read(in, buf.data(), piece);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) err = errno;
    if (got <= 0) break;
    each(std::string_view(buf.data(), static_cast<size_t>(got)));
  }
  ::close(in);
  return err;
}

}  // namespace labdesk
