/*
 * Turns an errno value into a short GBK phrase: known values pick a text from platform_texts,
 * which gbk() converts, and the rest fall back to the C library's message. Each case returns at
 * once, so nothing falls through except where labels are stacked to share a text.
 */
#include "platform/errors.h"

#include <cerrno>
#include <cstring>

#include "platform/encoding.h"
#include "platform/texts.h"

namespace labdesk {

std::string error_reason(int err) {
  using namespace platform_texts;
  switch (err) {
    case ENOENT:
      return gbk(no_such_entry);
    case EACCES:
    case EPERM:
      return gbk(no_permission);
    // The process's own limit and the whole system's limit on open files read the same to the
    // user.
    case EMFILE:
    case ENFILE:
      return gbk(too_many_open);
    case EIO:
      return gbk(io_error);
    case ENOSPC:
      return gbk(disk_full);
    case EDQUOT:
      return gbk(over_quota);
    case EROFS:
      return gbk(read_only_fs);
    case ENOTDIR:
      return gbk(not_a_directory);
    case EISDIR:
      return gbk(is_a_directory);
    case ELOOP:
      return gbk(link_loop);
    case ENAMETOOLONG:
      return gbk(name_too_long);
    case ESTALE:
      return gbk(stale_handle);
    case EFBIG:
      return gbk(file_too_big);
    case EPIPE:
      return gbk(broken_pipe);
    case EBADF:
      return gbk(not_open);
    case EXDEV:
      return gbk(other_file_system);
    case EEXIST:
      return gbk(already_there);
    case EBUSY:
      return gbk(busy);
    case ENOTEMPTY:
      return gbk(not_empty);
    case EOPNOTSUPP:
      return gbk(not_supported);
    case EINVAL:
      return gbk(invalid);
    default: {
      // Messages are not localised (only LC_CTYPE is set), so this is
      // ASCII, which GBK holds as it is.
      char buf[256];
      // This is the GNU strerror_r, which returns the message and may leave `buf` unused, so the
      // returned pointer is what counts. It is copied into the std::string before `buf` goes away.
      return strerror_r(err, buf, sizeof buf);
    }
  }
}

}  // namespace labdesk
