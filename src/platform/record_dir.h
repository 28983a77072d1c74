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
  // into `out`. Anything else (missing, a directory, a FIFO) is not_found;
  // the open never blocks.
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
  // names end in `suffix`, in byte order. failed when the directory could
  // not be read to its end; `names` then holds what was found before.
  virtual status list(std::string_view suffix,
                      std::vector<std::string>* names) = 0;

  // Removes the temporary files that a write cut short by a crash left
  // behind, once they are too old to be another station's write.
  virtual void remove_stale_temporaries() = 0;
};

// Whether `name` is a bare file name within the directory.
bool is_bare_name(std::string_view name);

}  // namespace labdesk

#endif  // LABDESK_PLATFORM_RECORD_DIR_H_
