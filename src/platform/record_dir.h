#ifndef LABDESK_PLATFORM_RECORD_DIR_H_
#define LABDESK_PLATFORM_RECORD_DIR_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace labdesk {

// How a file is opened for reading: `read_write` also requires that it could
// be written, as the modification and deletion do.
enum class access { read, read_write };

// An entry whose name ends in the listed suffix but which is no regular
// file, nor a link to one: the listing leaves it out and says why.
struct unlisted_entry {
  enum class kind {
    directory,
    fifo,
    socket,
    device,
    dangling_link,  // a link whose target is not there
    link_loop,
    unreadable,  // the system would not say what it is: see `error`
    link,        // an archive's member that links to another
    nested,      // an archive's member under a path, not a bare name
  };
  std::string name;
  kind what;
  int error = 0;  // for `unreadable`, the errno
};

// The record directory: every file the program touches, by bare name. A name
// holding "/", or "." or "..", names nothing, so no typed text reaches
// outside the directory.
class record_dir {
 public:
  virtual ~record_dir() = default;

  // True when the directory holds an entry of exactly this name, of any
  // kind, a dangling link included.
  virtual bool exists(std::string_view name) = 0;

  // Reads at most `max_bytes` from the start of the regular file `name`
  // into `out`. A missing entry, or one that is not a regular file (a
  // directory, a FIFO) is not_found; one that exists but cannot be opened
  // `how` or read is failed, with the system's reason. The open never
  // blocks. Safe to call from several threads at once, as read_each does.
  virtual status read(std::string_view name, access how, size_t max_bytes,
                      std::string* out) = 0;

  // Reads each of `names` as `read` does, and hands over its name, status
  // and bytes to `take` on the calling thread, in the order of `names`.
  // Reads may be in flight meanwhile, but only a bounded window of them is
  // held in memory.
  virtual void read_each(
      const std::vector<std::string>& names, access how, size_t max_bytes,
      const std::function<void(const std::string& name, status,
                               const std::string& bytes)>& take);

  // Puts a new file `name` holding `bytes` durably in place, or nothing at
  // all: exists when any entry of that name is already there.
  virtual status create(std::string_view name, std::string_view bytes) = 0;

  // Replaces the regular file `name` durably with `bytes`, or leaves it as
  // it was: not_found when `name` is not a regular file.
  virtual status replace(std::string_view name, std::string_view bytes) = 0;

  // Removes the entry `name`: not_found when it was not there.
  virtual status remove(std::string_view name) = 0;

  // Fills `names` with the regular files (links to one included) whose
  // names end in `suffix`, in byte order, and `unlisted`, when given, with
  // every other entry of such a name. failed when the directory could not
  // be read to its end; both then hold what was found before.
  virtual status list(std::string_view suffix, std::vector<std::string>* names,
                      std::vector<unlisted_entry>* unlisted) = 0;
  status list(std::string_view suffix, std::vector<std::string>* names) {
    return list(suffix, names, nullptr);
  }

  // Whether the directory itself has been removed since it was opened:
  // then nothing can be written to it, nor found in it.
  virtual bool gone() = 0;

  // Removes the temporary files that a write cut short by a crash left
  // behind, once they are too old to be another station's write.
  virtual void remove_stale_temporaries() = 0;
};

// Whether `name` is a bare file name within the directory.
bool is_bare_name(std::string_view name);

}  // namespace labdesk

#endif  // LABDESK_PLATFORM_RECORD_DIR_H_
