#ifndef LABDESK_TESTS_SUPPORT_GHOST_DIR_H_
#define LABDESK_TESTS_SUPPORT_GHOST_DIR_H_

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "platform/record_dir.h"

namespace labdesk::testing {

// Another directory whose first listing also names `ghosts`: files that
// another station removed between that listing and the reading. Everything
// else, the reading of many files at once included, is the other
// directory's.
class ghost_dir : public record_dir {
 public:
  ghost_dir(record_dir& real, std::set<std::string> ghosts)
      : real_(real), ghosts_(std::move(ghosts)) {}

  bool exists(std::string_view name) override { return real_.exists(name); }
  status read(std::string_view name, access how, size_t max_bytes,
              std::string* out) override {
    return real_.read(name, how, max_bytes, out);
  }
  void read_each(const std::vector<std::string>& names, access how,
                 size_t max_bytes,
                 const std::function<void(const std::string&, status,
                                          const std::string&)>& take) override {
    real_.read_each(names, how, max_bytes, take);
  }
  status create(std::string_view name, std::string_view bytes) override {
    return real_.create(name, bytes);
  }
  status replace(std::string_view name, std::string_view bytes) override {
    return real_.replace(name, bytes);
  }
  status remove(std::string_view name) override { return real_.remove(name); }
  status list(std::string_view suffix,
              std::vector<std::string>* names) override {
    status st = real_.list(suffix, names);
    names->insert(names->end(), ghosts_.begin(), ghosts_.end());
    std::sort(names->begin(), names->end());
    ghosts_.clear();
    return st;
  }
  void remove_stale_temporaries() override { real_.remove_stale_temporaries(); }

 private:
  record_dir& real_;
  std::set<std::string> ghosts_;
};

}  // namespace labdesk::testing

#endif  // LABDESK_TESTS_SUPPORT_GHOST_DIR_H_
