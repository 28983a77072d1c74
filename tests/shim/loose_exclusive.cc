// Preloaded into labdesk to play a share mounted through smbnetfs: no hard
// links, no rename flags, and an exclusive create that only looks before
// it creates. smbnetfs hands the server a plain create, so two stations
// that both find a name free both get it; the pause here makes every
// racing station find it free.

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

template <typename fn>
fn next(const char* name) {
  return reinterpret_cast<fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int linkat(int, const char*, int, const char*, int) {
  errno = EPERM;
  return -1;
}

extern "C" int renameat2(int olddirfd, const char* oldpath, int newdirfd,
                         const char* newpath, unsigned int flags) {
  if (flags != 0) {
    errno = EINVAL;
    return -1;
  }
  return renameat(olddirfd, oldpath, newdirfd, newpath);
}

extern "C" int openat(int dirfd, const char* path, int flags, ...) {
  using fn = int (*)(int, const char*, int, ...);
  static fn real = next<fn>("openat");
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  if ((flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) {
    struct stat st;
    if (fstatat(dirfd, path, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      errno = EEXIST;
      return -1;
    }
    usleep(30000);
    flags = (flags & ~O_EXCL) | O_TRUNC;
  }
  return real(dirfd, path, flags, mode);
}
