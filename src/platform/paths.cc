/*
 * Opens what a path names, as a directory or a regular file, and derives a lab's name from where a
 * path lies. Failures come back as errno values. open_path() gives the descriptor to the reader it
 * makes, and fd_reader closes its own when destroyed.
 */
#include "platform/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/posix_dir.h"

namespace labdesk {

fd_reader::~fd_reader() { ::close(fd_); }

long fd_reader::read(char* buf, size_t n) {
  for (;;) {
    ssize_t got = ::read(fd_, buf, n);
    if (got >= 0) return static_cast<long>(got);
    // A signal that came before any byte was read is no failure, so the read is made again; 0
    // still means the end of the file.
    if (errno == EINTR) continue;
    error_ = errno;
    return -1;
  }
}

bool fd_reader::rewind() {
  if (::lseek(fd_, 0, SEEK_SET) == 0) return true;
  error_ = errno;
  return false;
}

namespace {

// The last name of `path`, without the slashes after it.
std::string last_name(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  size_t slash = path.rfind('/');
  // For "/" alone this gives an empty name.
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// `path` with its links, "." and ".." resolved, or as it is.
std::string resolved(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string out = real;
  ::free(real);
  return out;
}

std::string parent_of(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  size_t slash = p.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : p.substr(0, slash);
}

}  // namespace

std::string lab_of_path(const std::string& path, bool archive) {
  std::string dir = resolved(archive ? parent_of(path) : path);
  // An archive at /data/lab7/archive/a.zip has the parent /data/lab7/archive, which steps up once
  // more to give "lab7"; one at /data/lab7/a.zip gives "lab7" directly.
  if (archive && last_name(dir) == "archive") dir = parent_of(dir);
  return last_name(dir);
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
  if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
    o.what = opened_path::kind::other;
    return o;
  }
  // The path may name something else by now, so the kind is taken again from the descriptor.
  // O_NONBLOCK keeps a FIFO that appeared since stat() from holding up the open.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    // Saved before close(), which may change errno.
    o.error = errno;
    if (fd >= 0) ::close(fd);
    return o;
  }
  if (S_ISDIR(st.st_mode)) {
    o.what = opened_path::kind::directory;
    o.dir = std::make_unique<posix_dir>(fd);
  } else if (S_ISREG(st.st_mode)) {
    o.what = opened_path::kind::file;
    o.mtime = st.st_mtime;
    o.file = std::make_unique<fd_reader>(fd);
  } else {
    ::close(fd);
    o.what = opened_path::kind::other;
  }
  return o;
}

int make_directory(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) == 0) return 0;
  int err = errno;
  // EEXIST is also what mkdir gives when a plain file has the name, so directory_error() tells
  // them apart: 0 for a directory, ENOTDIR for a file.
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
