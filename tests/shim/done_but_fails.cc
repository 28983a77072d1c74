// Preloaded into labdesk to play a network file system whose reply to a
// step was lost: the step is done, yet it reports failure, as NFS does when
// it retries a link or rename that had gone through.
//
//   LABDESK_DONE_BUT_FAILS=linkat     link done, EEXIST reported
//   LABDESK_DONE_BUT_FAILS=renameat   rename done, ENOENT reported
//   LABDESK_DONE_BUT_FAILS=renameat2  rename with flags done, EIO reported
//   LABDESK_DONE_BUT_FAILS=close      the close of a temporary file done,
//                                     EIO reported: a network file system
//                                     tells of a failed write there

#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

bool lose_reply(const char* call) {
  const char* which = getenv("LABDESK_DONE_BUT_FAILS");
  return which != nullptr && strcmp(which, call) == 0;
}

template <typename fn>
fn next(const char* name) {
  return reinterpret_cast<fn>(dlsym(RTLD_NEXT, name));
}

int reported(int result, const char* call, int err) {
  if (result != 0 || !lose_reply(call)) return result;
  errno = err;
  return -1;
}

}  // namespace

extern "C" int linkat(int olddirfd, const char* oldpath, int newdirfd,
                      const char* newpath, int flags) {
  using fn = int (*)(int, const char*, int, const char*, int);
  static fn real = next<fn>("linkat");
  return reported(real(olddirfd, oldpath, newdirfd, newpath, flags), "linkat",
                  EEXIST);
}

extern "C" int renameat(int olddirfd, const char* oldpath, int newdirfd,
                        const char* newpath) {
  using fn = int (*)(int, const char*, int, const char*);
  static fn real = next<fn>("renameat");
  return reported(real(olddirfd, oldpath, newdirfd, newpath), "renameat",
                  ENOENT);
}

extern "C" int renameat2(int olddirfd, const char* oldpath, int newdirfd,
                         const char* newpath, unsigned int flags) {
  using fn = int (*)(int, const char*, int, const char*, unsigned int);
  static fn real = next<fn>("renameat2");
  return reported(real(olddirfd, oldpath, newdirfd, newpath, flags),
                  "renameat2", EIO);
}

extern "C" int close(int fd) {
  using fn = int (*)(int);
  static fn real = next<fn>("close");
  if (!lose_reply("close")) return real(fd);
  char link[64], path[PATH_MAX] = {};
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, path, sizeof path - 1);
  bool temporary = n > 0 && strstr(path, "/.labdesk-") != nullptr &&
                   strcmp(path + n - 4, ".tmp") == 0;
  int result = real(fd);
  if (result != 0 || !temporary) return result;
  errno = EIO;
  return -1;
}
