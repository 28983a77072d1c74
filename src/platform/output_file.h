#ifndef LABDESK_PLATFORM_OUTPUT_FILE_H_
#define LABDESK_PLATFORM_OUTPUT_FILE_H_

#include <functional>
#include <string>
#include <string_view>

#include "platform/streams.h"

namespace labdesk {

// Whether the descriptor `fd` is a terminal.
bool is_terminal(int fd);

// A file that takes the place of `target` only once it is whole: written
// under a temporary name in the target's directory, synced, then renamed
// over it. Until commit() succeeds the previous file is untouched, and the
// temporary is removed whenever it does not.
class replacing_file : public output_sink {
 public:
  explicit replacing_file(const std::string& target);
  ~replacing_file() override;
  replacing_file(const replacing_file&) = delete;
  replacing_file& operator=(const replacing_file&) = delete;

  // 0, or the errno that kept the temporary from being made (EISDIR for a
  // target that is a directory).
  int error() const { return error_; }
  // The temporary's path, for a library that writes a file by its name.
  const std::string& temp_path() const { return temp_; }
  // Writes all of `bytes` to the temporary: 0, or the errno.
  int write(std::string_view bytes) override;
  // Syncs the temporary, with the previous file's mode or a new file's,
  // renames it over the target and syncs the directory: 0, or the errno
  // (the temporary then removed, the target untouched).
  int commit();

 private:
  std::string target_, temp_;
  int fd_ = -1;
  int error_ = 0;
  bool committed_ = false;
};

// The system's temporary directory: $TMPDIR, or /tmp.
std::string scratch_directory();

// A new empty file in the system's temporary directory for scratch work,
// gone once it is removed: its path, or empty with the errno in `error`.
std::string scratch_file(int* error);

// Removes the file `path`, if it is there.
void remove_file(const std::string& path);

// Hands the bytes of the file `path` to `each` a piece at a time, so that
// a large file is never held whole: 0, or the errno of the failure.
int read_in_pieces(const std::string& path,
                   const std::function<void(std::string_view)>& each);

}  // namespace labdesk

#endif  // LABDESK_PLATFORM_OUTPUT_FILE_H_
