#ifndef LABDESK_PLATFORM_TAR_H_
#define LABDESK_PLATFORM_TAR_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/status.h"
#include "platform/streams.h"

namespace labdesk {

// Writes a pax (ustar where it suffices) archive to `out`, member by
// member, as GNU tar's --sort=name --owner=0 --group=0 --numeric-owner
// would: mode 0644, uid and gid 0, no user or group names, the given
// mtime. The same members give the same bytes.
class tar_writer {
 public:
  explicit tar_writer(output_sink& out);
  ~tar_writer();
  tar_writer(const tar_writer&) = delete;
  tar_writer& operator=(const tar_writer&) = delete;

  // Adds a regular file; false once anything failed.
  bool add(std::string_view name, std::string_view bytes, int64_t mtime);
  // Writes the end of the archive: 0, or the errno (or EIO) that failed.
  int finish();

 private:
  struct impl;
  std::unique_ptr<impl> impl_;
};

// One member of an archive as read.
struct tar_member {
  enum class kind { regular, directory, symlink, hardlink, other };
  std::string name;
  kind type = kind::other;
  int64_t size = 0;  // as declared
  int64_t mtime = 0;
  std::string bytes;  // a regular member's data, when it was read
};

// Reads the members of an archive that libarchive knows (tar, pax, and
// tar.gz, tar.xz or zip too) from a file, one after another.
class tar_reader {
 public:
  // Opens `path`; ok() says whether it could be, error() why not.
  explicit tar_reader(const std::string& path);
  ~tar_reader();
  tar_reader(const tar_reader&) = delete;
  tar_reader& operator=(const tar_reader&) = delete;

  bool ok() const { return error_.empty(); }
  // Why the archive could not be opened or read on: libarchive's text, or
  // the system's.
  const std::string& error() const { return error_; }

  // The next member: ok with `out` filled (a regular member's bytes only
  // when its declared size is at most `max_bytes`), not_found at the end,
  // failed when the archive is torn or unreadable (error() says why).
  status next(size_t max_bytes, tar_member* out);

 private:
  struct impl;
  std::unique_ptr<impl> impl_;
  std::string error_;
};

}  // namespace labdesk

#endif  // LABDESK_PLATFORM_TAR_H_
