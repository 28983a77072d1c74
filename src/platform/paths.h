#ifndef LABDESK_PLATFORM_PATHS_H_
#define LABDESK_PLATFORM_PATHS_H_

#include <cstdint>
#include <memory>
#include <string>

#include "platform/record_dir.h"

namespace labdesk {

// A regular file read from its start through its own descriptor, which it
// closes.
class fd_reader : public file_reader {
 public:
  explicit fd_reader(int fd) : fd_(fd) {}
  ~fd_reader() override;
  fd_reader(const fd_reader&) = delete;
  fd_reader& operator=(const fd_reader&) = delete;

  long read(char* buf, size_t n) override;
  int error() const override { return error_; }
  bool rewind() override;

 private:
  int fd_;
  int error_ = 0;
};

// What a path names, opened without waiting: a FIFO or a device is named,
// never opened for reading.
struct opened_path {
  enum class kind { directory, file, other, failed };
  kind what = kind::failed;
  int error = 0;                      // for failed: the errno
  std::unique_ptr<record_dir> dir;    // for a directory
  std::unique_ptr<file_reader> file;  // for a regular file
  int64_t mtime = 0;                  // of a regular file, seconds
};
opened_path open_path(const std::string& path);

// The lab a source lies in, as its path names it (the bytes of a
// directory's name): a directory's own name, and for an archive the
// directory it lies in, or that directory's parent when it is the
// record directory's archive/. "." and ".." are resolved to the names
// they stand for.
std::string lab_of_path(const std::string& path, bool archive);

// Makes `path` the working directory, where the records are then kept: 0,
// or the errno of the failure.
int enter_directory(const std::string& path);

// Makes the directory `path` unless it is there: 0, or the errno.
int make_directory(const std::string& path);

// 0 when `path` names a directory (following links), else the errno that
// says why not (ENOTDIR for another kind of file).
int directory_error(const std::string& path);

}  // namespace labdesk

#endif  // LABDESK_PLATFORM_PATHS_H_
