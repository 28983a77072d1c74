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
// temporary is removed whenever it does not. A symbolic link stays: the
// file it names is replaced. A terminal, a character device or a FIFO is
// written directly, as a shell's ">" writes it; any other kind of file
// (a directory, a socket, a block device) is refused before anything is
// written.
class replacing_file : public output_sink {
 public:
  explicit replacing_file(const std::string& target);
  ~replacing_file() override;
  replacing_file(const replacing_file&) = delete;
  replacing_file& operator=(const replacing_file&) = delete;

  // 0, or the errno that kept the file from being opened: EISDIR for a
  // directory, EINVAL for another kind that is not written (a socket, a
  // block device).
  int error() const { return error_; }
  // Whether it writes the target itself, a device or a FIFO, with no
  // temporary file to name.
  bool direct() const { return direct_; }
  // The temporary's path, for a library that writes a file by its name;
  // empty when direct().
  const std::string& temp_path() const { return temp_; }
  // Writes all of `bytes` to the temporary, or to the target when direct:
  // 0, or the errno.
  int write(std::string_view bytes) override;
  // Syncs the temporary, with the previous file's mode and group (where
  // the account may give it) or a new file's mode, renames it over the
  // target and syncs the directory: 0, or the errno (the temporary then
  // removed, the target untouched). For a direct target, only closes it.
  int commit();

 private:
  std::string target_, temp_;
  int fd_ = -1;
  int error_ = 0;
  bool committed_ = false;
  bool direct_ = false;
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
