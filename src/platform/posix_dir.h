#ifndef LABDESK_PLATFORM_POSIX_DIR_H_
#define LABDESK_PLATFORM_POSIX_DIR_H_

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/record_dir.h"

namespace labdesk {

// A record directory on disk: a local disk, a USB stick or a directory that
// several stations share over the network. Each primitive is the system
// call it names, by bare name relative to the directory's descriptor, and
// every failure carries the errno of the call that failed. The composed
// operations are in platform/placing.
class posix_dir : public record_dir {
 public:
  // Opens `path` once; if that fails every operation fails.
  explicit posix_dir(const std::string& path);
  // Takes over `fd`, a directory opened for reading.
  explicit posix_dir(int fd);
  ~posix_dir() override;
  posix_dir(const posix_dir&) = delete;
  posix_dir& operator=(const posix_dir&) = delete;

  status look(std::string_view name, bool follow, entry_info* out) override;
  using record_dir::list;
  status list(std::string_view suffix, std::vector<std::string>* names,
              std::vector<unlisted_entry>* unlisted) override;
  // Keeps several reads in flight (platform/parallel_read): sixteen on a
  // network share or FUSE, whose files wait on round trips; on a local
  // disk all the cores but two.
  using record_dir::read_each;
  void read_each(name_source& names, const read_plan& plan,
                 const std::function<void(file_read&)>& prepare,
                 const std::function<void(size_t)>& take) override;
  // Reads each file as the listing finds it, on the pool of read_each().
  scan_result scan(std::string_view suffix, size_t max_bytes,
                   const scan_keep& keep) override;
  status open_reader(std::string_view name,
                     std::unique_ptr<file_reader>* out) override;
  std::unique_ptr<record_dir> subdir(std::string_view name, bool make,
                                     int* error) override;
  // Its link count is 0 once it is removed; a share may not tell.
  bool gone() override;
  // Removes ".labdesk-*.tmp" files and ".labdesk-*.claim" directories
  // older than an hour, along with the next listing of the directory,
  // which reads every name anyway, or when this object goes if none comes.
  void remove_stale_temporaries() override;
  size_t changes_at_once() const override;
  int handle() const override { return dir_fd_; }

  // A temporary ".labdesk-HOST-PID-N-RANDOM.tmp", made with O_EXCL. A
  // batch's write-back starts at once on a share, whose files are each
  // synced after.
  status write_temporary(const temporary_spec& spec, temporary* out) override;
  status sync_file(std::string_view name) override;
  // One syncfs on a local file system, with one commit of its journal
  // where each file's fsync would make one; refused on a share, where
  // only each file's own fsync reaches the server.
  status sync_batch() override;
  size_t files_per_batch() const override;
  status sync() override;
  status link(std::string_view name, record_dir& to,
              std::string_view target) override;
  status rename(std::string_view name, record_dir& to, std::string_view target,
                rename_how how) override;
  status make_claim(std::string_view name) override;
  status create_empty(std::string_view name) override;
  // Through FUSE a file's close reaches the file system after close()
  // returns, and a share refuses to remove a file still open there
  // (smbnetfs: EBUSY): a removal is tried again for up to 200 ms.
  status remove(std::string_view name) override;
  status remove_claim(std::string_view name) override;
  std::string fresh_name() override;

 private:
  // Hands each name list() gives to `each`, in the directory's order, and
  // what it leaves out to `unlisted` where given; failed when the
  // directory could not be read to its end.
  status list_entries(std::string_view suffix,
                      std::vector<unlisted_entry>* unlisted,
                      const std::function<void(std::string_view)>& each);
  status read_file(const std::string& name, access how, size_t max_bytes,
                   std::string* out, file_identity* id);
  // The directory's descriptor, or the failure that left it without one.
  status usable() const;
  void sweep_stale();

  int dir_fd_;
  int open_error_;          // why the directory could not be opened, or 0
  bool remote_;             // at the other end of a network or of FUSE
  size_t readers_;          // reads in flight at most
  bool sweep_due_ = false;  // stale temporaries to remove at the next listing
  std::string host_;
  unsigned long temp_counter_ = 0;
};

}  // namespace labdesk

#endif  // LABDESK_PLATFORM_POSIX_DIR_H_
