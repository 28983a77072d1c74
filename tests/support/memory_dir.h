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

// A record directory in memory for tests: the primitives of a file system
// with hard links, rename flags and exchange, each call recorded in a log.
// Its subdirectories are memory_dirs too, and record what they do in the
// same log. Faults are injected by wrappers (support/faulty_dir.h).
class memory_dir : public record_dir {
  // First, as `touched` refers to it.
  struct shared;
  std::shared_ptr<shared> shared_;
  std::string path_;  // "" at the top, "history/" below it
  int handle_;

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
    uint32_t mode = 0644;
  };

  memory_dir();
  ~memory_dir() override;
  memory_dir(const memory_dir&) = delete;
  memory_dir& operator=(const memory_dir&) = delete;

  std::map<std::string, entry> entries;
  // How many batches of new files were synced here: a disk's commit each.
  int batch_syncs = 0;
  // Every call as "op name", in order; a subdirectory's names with its
  // path before them ("read history/x.txt").
  std::vector<std::string>& touched;

  // Adds a regular file, a new one.
  void put(const std::string& name, std::string bytes, int64_t mtime = 0);
  // The subdirectory `name`, made when missing.
  memory_dir& sub(const std::string& name);
  // The path of its names in the log: "" at the top, "history/" below.
  const std::string& path() const { return path_; }

  status look(std::string_view name, bool follow, entry_info* out) override;
  using record_dir::list;
  status list(std::string_view suffix, std::vector<std::string>* names,
              std::vector<unlisted_entry>* unlisted) override;
  using record_dir::read_each;
  void read_each(name_source& names, const read_plan& plan,
                 const std::function<void(file_read&)>& prepare,
                 const std::function<void(size_t)>& take) override;
  status open_reader(std::string_view name,
                     std::unique_ptr<file_reader>* out) override;
  std::unique_ptr<record_dir> subdir(std::string_view name, bool make,
                                     int* error) override;
  bool gone() override { return false; }
  void remove_stale_temporaries() override;
  int handle() const override { return handle_; }
  status write_temporary(const temporary_spec& spec, temporary* out) override;
  status sync_file(std::string_view name) override;
  status sync_batch() override {
    ++batch_syncs;
    return status::ok;
  }
  size_t files_per_batch() const override { return 4096; }
  status sync() override { return status::ok; }
  status link(std::string_view name, record_dir& to,
              std::string_view target) override;
  status rename(std::string_view name, record_dir& to, std::string_view target,
                rename_how how) override;
  status make_claim(std::string_view name) override;
  status create_empty(std::string_view name) override;
  status remove(std::string_view name) override;
  status remove_claim(std::string_view name) override;
  std::string fresh_name() override;

  // The memory_dir behind `d`: `d` itself, or what subdir() gave.
  static memory_dir* behind(record_dir& d);
  // The identity of a regular file, as a read gives it.
  static file_identity identity_of(const entry& e);
  // The name a file moved aside by remove_if_holds has, as on disk.
  static std::string held_name(const std::string& name);

 private:
  // A subdirectory of `parent`, sharing its log and its file numbers.
  memory_dir(memory_dir& parent, const std::string& path);

  entry* regular(std::string_view name);
  // The memory_dir a primitive over two directories names as `to`.
  memory_dir* other(record_dir& to);
  void log(const std::string& op, std::string_view name);
  status read_one(const std::string& name, access how, size_t max_bytes,
                  std::string* bytes, file_identity* id);
};

}  // namespace labdesk

#endif  // LABDESK_TESTS_SUPPORT_MEMORY_DIR_H_
