#ifndef LABDESK_TESTS_SUPPORT_MEMORY_DIR_H_
#define LABDESK_TESTS_SUPPORT_MEMORY_DIR_H_

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/record_dir.h"

namespace labdesk {

// A record directory in memory for tests: it records every operation and
// can be told to fail writes, removals or the listing, or to lose a file to
// another station just before it is removed.
class memory_dir : public record_dir {
 public:
  // read_only may be read, not written; unreadable exists but may not be
  // opened at all.
  enum class kind {
    regular,
    read_only,
    unreadable,
    directory,
    fifo,
    dangling_link
  };
  struct entry {
    kind type = kind::regular;
    std::string bytes;
  };

  std::map<std::string, entry> entries;
  // Every call as "op name", in order.
  std::vector<std::string> touched;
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

  // Adds a regular file.
  void put(const std::string& name, std::string bytes) {
    entries[name] = entry{kind::regular, std::move(bytes)};
  }

  bool exists(std::string_view name) override;
  status read(std::string_view name, access how, size_t max_bytes,
              std::string* out) override;
  status create(std::string_view name, std::string_view bytes) override;
  status replace(std::string_view name, std::string_view bytes) override;
  status remove(std::string_view name) override;
  using record_dir::list;
  status list(std::string_view suffix, std::vector<std::string>* names,
              std::vector<unlisted_entry>* unlisted) override;
  bool gone() override { return removed; }
  void remove_stale_temporaries() override;

 private:
  entry* regular(std::string_view name);
  int listings_ = 0;
};

}  // namespace labdesk

#endif  // LABDESK_TESTS_SUPPORT_MEMORY_DIR_H_
