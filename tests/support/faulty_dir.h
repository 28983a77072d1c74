#ifndef LABDESK_TESTS_SUPPORT_FAULTY_DIR_H_
#define LABDESK_TESTS_SUPPORT_FAULTY_DIR_H_

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "support/forwarding_dir.h"

namespace labdesk::testing {

// The faults a faulty_dir injects, shared by the directory and the
// subdirectories it gives; names are paths from the top, as "open/NAME".
struct faults {
  // Every new file fails to be written: a full disk, with this errno.
  bool fail_writes = false;
  int write_error = EIO;
  bool fail_listing = false;
  // Only the listings of these directories fail: "" the top, "open/".
  std::set<std::string> fail_listing_of;
  // The listing fails after giving this many names.
  std::optional<size_t> listing_breaks_after;
  // Only the listing of this number (0 for the first) fails so, after
  // giving that many names.
  std::map<int, size_t> listing_breaks_on;
  // Removing these (or moving them away) is refused.
  std::set<std::string> fail_removal_of;
  // These vanish just before they are removed or moved, as another
  // station removed them.
  std::set<std::string> vanish_before_removal;
  // A subdirectory that is missing cannot be made: with this errno.
  int fail_making = 0;
  // A link into another directory fails with this errno.
  int fail_linking = 0;
  // The file system has no hard links (EPERM), or no rename flags
  // (EINVAL), as a share may not.
  bool no_links = false;
  bool no_flags = false;
  int flags_refused = 0;  // how many renames with flags were refused
  // The directory itself was removed: nothing can be found or written.
  bool removed = false;
  int listings = 0;
};

// A directory that injects `faults` into the calls to another, and into
// the subdirectories it gives: leveldb's SpecialEnv over its EnvWrapper.
class faulty_dir : public forwarding_dir {
 public:
  explicit faulty_dir(record_dir& real,
                      std::shared_ptr<faults> f = std::make_shared<faults>(),
                      std::string path = "")
      : forwarding_dir(real),
        shared_(std::move(f)),
        f(*shared_),
        path_(std::move(path)) {}

 private:
  std::shared_ptr<faults> shared_;
  std::unique_ptr<record_dir> owned_;  // a subdirectory it wraps

 public:
  faults& f;

  using record_dir::list;
  status list(std::string_view suffix, std::vector<std::string>* names,
              std::vector<unlisted_entry>* unlisted) override;
  status look(std::string_view name, bool follow, entry_info* out) override;
  std::unique_ptr<record_dir> subdir(std::string_view name, bool make,
                                     int* error) override;
  bool gone() override { return f.removed || forwarding_dir::gone(); }
  status write_temporary(const temporary_spec& spec, temporary* out) override;
  status link(std::string_view name, record_dir& to,
              std::string_view target) override;
  status rename(std::string_view name, record_dir& to, std::string_view target,
                rename_how how) override;
  status remove(std::string_view name) override;

 private:
  std::string path_of(std::string_view name) const {
    return path_ + std::string(name);
  }
  // A removal or move of `name` as the faults have it: nothing when the
  // call goes on to the directory.
  std::optional<status> removing(std::string_view name);

  std::string path_;
};

}  // namespace labdesk::testing

#endif  // LABDESK_TESTS_SUPPORT_FAULTY_DIR_H_
