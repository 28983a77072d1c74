#ifndef LABDESK_PLATFORM_POSIX_DIR_H_
#define LABDESK_PLATFORM_POSIX_DIR_H_

#include <string>

#include "platform/record_dir.h"

namespace labdesk {

// A record directory on disk. Writes go through a temporary file whose name
// does not end in ".txt", synced before it takes the record's name, and the
// directory is synced after.
class posix_dir : public record_dir {
 public:
  // Opens `path` once; if that fails every operation fails.
  explicit posix_dir(const std::string& path);
  ~posix_dir() override;
  posix_dir(const posix_dir&) = delete;
  posix_dir& operator=(const posix_dir&) = delete;

  bool exists(std::string_view name) override;
  status read(std::string_view name, access how, size_t max_bytes,
              std::string* out) override;
  status create(std::string_view name, std::string_view bytes) override;
  status replace(std::string_view name, std::string_view bytes) override;
  status remove(std::string_view name) override;
  std::optional<std::vector<std::string>> list(
      std::string_view suffix) override;

 private:
  // Writes `bytes` to a new synced temporary file with `mode`; its name, or
  // nothing on failure (and then no file is left).
  std::optional<std::string> write_temporary(std::string_view bytes,
                                             unsigned mode);

  int dir_fd_;
  unsigned long temp_counter_ = 0;
};

}  // namespace labdesk

#endif  // LABDESK_PLATFORM_POSIX_DIR_H_
