#include "platform/streams.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace labdesk {
namespace {

// Waits until `fd` is ready for `events`, for a descriptor that another
// program left non-blocking.
void wait_for(int fd, short events) {
  pollfd p = {fd, events, 0};
  while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
}

bool would_block(int err) { return err == EAGAIN || err == EWOULDBLOCK; }

}  // namespace

size_t fd_input::read(char* buf, size_t n) {
  for (;;) {
    ssize_t got = ::read(fd_, buf, n);
    if (got >= 0) return static_cast<size_t>(got);
    if (would_block(errno))
      wait_for(fd_, POLLIN);
    else if (errno != EINTR)
      return 0;
  }
}

int fd_output::write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t put = ::write(fd_, bytes.data(), bytes.size());
    if (put < 0) {
      if (would_block(errno))
        wait_for(fd_, POLLOUT);
      else if (errno != EINTR)
        return errno;
      continue;
    }
    bytes.remove_prefix(static_cast<size_t>(put));
  }
  return 0;
}

int close_output(int fd) {
  // A descriptor that was never open is no failure: nothing was lost.
  if (::close(fd) == 0 || errno == EBADF) return 0;
  // After EINTR the descriptor is closed on Linux, and its fate unknown.
  return errno;
}

}  // namespace labdesk
