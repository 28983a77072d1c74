#ifndef LABDESK_PLATFORM_TAR_H_
#define LABDESK_PLATFORM_TAR_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/record_dir.h"
#include "platform/status.h"
#include "platform/streams.h"

struct archive_entry;  // libarchive's

namespace labdesk {

// Writes a tar archive to `out`, member by member, as GNU tar's
// --format=gnu --sort=name --owner=0 --group=0 --numeric-owner would: mode
// 0644, uid and gid 0, no user or group names, the given mtime. A name is
// written as its bytes, whatever the locale, so the same members give the
// same bytes anywhere and a GBK name comes back as it went in.
class tar_writer {
 public:
  explicit tar_writer(output_sink& out);
  ~tar_writer();
  tar_writer(const tar_writer&) = delete;
  tar_writer& operator=(const tar_writer&) = delete;

  // How adding a member went: `refused` when the format cannot hold this
  // one (the archive goes on without it), `failed` when nothing more can
  // be written.
  enum class added { ok, refused, failed };
  added add(std::string_view name, std::string_view bytes, int64_t mtime);
  // Writes the end of the archive: 0, or the errno (or EIO) that failed.
  int finish();

 private:
  struct impl;
  std::unique_ptr<impl> impl_;
};

// One member of an archive as read.
struct tar_member {
  enum class kind { regular, directory, symlink, hardlink, other };
  // Its path as bytes: where the archive says it is UTF-8 (a pax path, a
  // zip name flagged so), as GBK, the records' encoding, when GBK can hold
  // it; else as the archive holds it.
  std::string name;
  kind type = kind::other;
  int64_t size = 0;  // as declared
  int64_t mtime = 0;
  std::string bytes;  // a regular member's data, when it was read
};

// Reads the members of an archive that libarchive knows (tar, pax, GNU,
// and tar.gz, tar.xz, tar.bz2 or zip) one after another, holding only the
// member being read. The names are read the same under every locale.
class tar_reader {
 public:
  // Reads from `in`, which outlives it; ok() says whether it is an
  // archive, error() why not.
  explicit tar_reader(file_reader& in);
  ~tar_reader();
  tar_reader(const tar_reader&) = delete;
  tar_reader& operator=(const tar_reader&) = delete;

  bool ok() const { return error_.empty(); }
  // Why the archive could not be opened or read on: libarchive's text, or
  // the system's reason (GBK).
  const std::string& error() const { return error_; }

  // The next member: ok with `out` filled (a regular member's bytes only
  // when its declared size is at most `max_bytes`), not_found at the end,
  // failed when the archive is torn or unreadable (error() says why).
  status next(size_t max_bytes, tar_member* out);

  // Reads on in the data of the member that next() just gave without its
  // bytes, however long, up to `n` bytes into `buf`: how many, 0 at its
  // end, or -1 with error() saying why.
  long read_part(char* buf, size_t n);

 private:
  // The next header into `e`, as archive_read_next_header gives it;
  // ARCHIVE_FATAL with error() set when the archive could not be read
  // again as a zip.
  int next_header(::archive_entry** e);
  // Reads the data of the member whose header `out` holds.
  status read_data(tar_member* out);

  struct impl;
  std::unique_ptr<impl> impl_;
  std::string error_;
};

// Reads the members of a tar_reader on a thread of its own, a batch of them
// ahead of the one taken, so that unpacking an archive and counting what it
// holds share the time. At most four batches are held, each of at most
// 256 members and 1 MiB, or of one longer member. Where no thread can be
// started, it reads each member as it is asked for.
class tar_read_ahead {
 public:
  // Reads from `in`, which must be ok() and outlive it, and be used only
  // through it meanwhile; `max_bytes` as for tar_reader::next.
  tar_read_ahead(tar_reader& in, size_t max_bytes);
  ~tar_read_ahead();
  tar_read_ahead(const tar_read_ahead&) = delete;
  tar_read_ahead& operator=(const tar_read_ahead&) = delete;

  // As tar_reader::next; once it has failed, the reader's error() says why.
  // What the reading threw is thrown here.
  status next(tar_member* out);

 private:
  struct shared;
  std::unique_ptr<shared> shared_;
};

}  // namespace labdesk

#endif  // LABDESK_PLATFORM_TAR_H_
