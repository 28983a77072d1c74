#ifndef LABDESK_TESTS_SUPPORT_MEMORY_DIR_H_
#define LABDESK_TESTS_SUPPORT_MEMORY_DIR_H_

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/record_dir.h"

namespace labdesk {

// A record directory in memory for tests: it records every operation and
// can be told to fail writes, removals or the listing, or to lose a file to
// another station just before it is removed. Its subdirectories are
// memory_dirs too, and record what they do in the same log.
class memory_dir : public record_dir {
  // First, as `touched` refers to it.
  std::shared_ptr<std::vector<std::string>> log_;
  std::shared_ptr<uint64_t> next_ino_;
  std::string path_;  // "" at the top, "history/" below it

 public:
  // read_only may be read, not written; unreadable exists but may not be
  // opened at all; link is a symbolic link to a regular file of `bytes`.
  enum class kind {
    regular,
    read_only,
    unreadable,
    directory,
    fifo,
    dangling_link,
    link
  };
  struct entry {
    kind type = kind::regular;
    std::string bytes;
    uint64_t ino = 0;   // which file it is; every write makes a new one
    int64_t mtime = 0;  // seconds since 1970
    std::shared_ptr<memory_dir> sub = nullptr;  // for a directory
  };

  memory_dir();
  memory_dir(const memory_dir&) = delete;
  memory_dir& operator=(const memory_dir&) = delete;

  std::map<std::string, entry> entries;
  // Every call as "op name", in order; a subdirectory's names with its
  // path before them ("read history/x.txt").
  std::vector<std::string>& touched;
  bool fail_writes = false;
  // The directory itself was removed: nothing can be found or written.
  bool removed = false;
  bool fail_listing = false;
  // The listing fails after giving this many names.
  std::optional<size_t> listing_breaks_after;
  // Only the listing of this number (0 for the first) fails so, after
  // giving that many names.
  std::map<int, size_t> listing_breaks_on;
  std::set<std::string> fail_removal_of;
  std::set<std::string> vanish_before_removal;
  // subdir() cannot make a subdirectory: with this errno.
  int fail_making = 0;
  // keep_in() fails with this errno.
  int fail_keeping = 0;

  // Adds a regular file, a new one.
  void put(const std::string& name, std::string bytes, int64_t mtime = 0);
  // The subdirectory `name`, made when missing.
  memory_dir& sub(const std::string& name);

  bool exists(std::string_view name) override;
  status read(std::string_view name, access how, size_t max_bytes,
              std::string* out) override;
  void read_each_identified(
      const std::vector<std::string>& names, size_t max_bytes,
      const std::function<void(const std::string&, status, const std::string&,
                               const file_identity&)>& take) override;
  status open_reader(std::string_view name,
                     std::unique_ptr<file_reader>* out) override;
  status create(std::string_view name, std::string_view bytes) override;
  std::vector<status> create_all(const std::vector<new_file>& files) override;
  status create_new(const name_for_try& name_for,
                    const std::function<int(output_sink&)>& fill,
                    std::string* placed) override;
  status replace(std::string_view name, std::string_view bytes) override;
  status replace_kept(std::string_view name, std::string_view bytes,
                      record_dir& to, const std::string& kept,
                      const name_for_try& name_for) override;
  status remove(std::string_view name) override;
  status remove_if_holds(
      std::string_view name, const file_identity& was,
      const std::function<std::optional<std::string>()>& bytes_wanted) override;
  std::vector<held_file> put_back_held() override;
  std::unique_ptr<record_dir> subdir(std::string_view name, bool make,
                                     int* error) override;
  status keep_in(std::string_view name, record_dir& to,
                 const name_for_try& name_for, bool move,
                 std::string* placed) override;
  status copy_in(record_dir& from, std::string_view from_name,
                 const name_for_try& name_for, bool replace,
                 std::string* placed) override;
  using record_dir::list;
  status list(std::string_view suffix, std::vector<std::string>* names,
              std::vector<unlisted_entry>* unlisted) override;
  bool gone() override { return removed; }
  void remove_stale_temporaries() override;

  // The memory_dir behind `d`: `d` itself, or what subdir() gave.
  static memory_dir* behind(record_dir& d);
  // The identity of a regular file, as read_each_identified gives it.
  static file_identity identity_of(const entry& e);
  // The name a file moved aside by remove_if_holds has, as on disk.
  static std::string held_name(const std::string& name);

 private:
  // A subdirectory of `parent`, sharing its log and its file numbers.
  memory_dir(memory_dir& parent, const std::string& path);

  entry* regular(std::string_view name);
  void log(const std::string& op, std::string_view name);
  // The entry `name` holding `bytes` as a new file.
  void place(const std::string& name, std::string bytes, int64_t mtime);

  int listings_ = 0;
};

}  // namespace labdesk

#endif  // LABDESK_TESTS_SUPPORT_MEMORY_DIR_H_
