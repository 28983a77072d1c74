#ifndef LABDESK_PLATFORM_RECORD_DIR_H_
#define LABDESK_PLATFORM_RECORD_DIR_H_

#include <cstddef>
#include <optional>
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

  // Puts a new file `name` holding `bytes` durably in place, or nothing at
  // all: exists when any entry of that name is already there.
  virtual status create(std::string_view name, std::string_view bytes) = 0;

  // Replaces the regular file `name` durably with `bytes`, or leaves it as
  // it was: not_found when `name` is not a regular file.
  virtual status replace(std::string_view name, std::string_view bytes) = 0;

  // Removes the entry `name`.
  virtual status remove(std::string_view name) = 0;

  // The names of the regular files (links to one included) whose names end
  // in `suffix`, in byte order; nothing when the directory cannot be read.
  virtual std::optional<std::vector<std::string>> list(
      std::string_view suffix) = 0;
};

// Whether `name` is a bare file name within the directory.
bool is_bare_name(std::string_view name);

}  // namespace labdesk

#endif  // LABDESK_PLATFORM_RECORD_DIR_H_
