#ifndef LABDESK_TESTS_SUPPORT_TEMP_DIR_H_
#define LABDESK_TESTS_SUPPORT_TEMP_DIR_H_

#include <filesystem>
#include <map>
#include <string>

namespace labdesk::testing {

// A fresh directory under `parent`, by default the system's temporary
// directory, removed with everything in it when the object goes away.
class temp_dir {
 public:
  explicit temp_dir(const std::filesystem::path& parent =
                        std::filesystem::temp_directory_path());
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Writes `bytes` to the file `name` inside it.
  void write(const std::string& name, const std::string& bytes) const;

 private:
  std::filesystem::path path_;
};

// Makes a file or directory that even root cannot change, for as long as
// it lives.
class immutable {
 public:
  explicit immutable(const std::filesystem::path& p);
  ~immutable();
  immutable(const immutable&) = delete;
  immutable& operator=(const immutable&) = delete;
  bool ok() const { return ok_; }
  // Why not, when not: the account lacks CAP_LINUX_IMMUTABLE (EPERM), or
  // the file system has no such flag.
  int error() const { return error_; }

 private:
  bool set(int flags);
  std::filesystem::path path_;
  bool ok_ = false;
  int error_ = 0;
};

// The bytes of a file.
std::string read_file(const std::filesystem::path& p);

// Every entry below `root`, by relative path, as one comparable line of
// text: "file" and its bytes, "dir", "link -> target" or "fifo".
std::map<std::string, std::string> snapshot(const std::filesystem::path& root);

// `snap` without an empty "history" directory: a change that failed may
// make the history of a record directory, but keeps nothing in it.
std::map<std::string, std::string> without_empty_history(
    std::map<std::string, std::string> snap);

}  // namespace labdesk::testing

#endif  // LABDESK_TESTS_SUPPORT_TEMP_DIR_H_
