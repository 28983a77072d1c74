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
