#ifndef LABDESK_TESTS_SUPPORT_GHOST_DIR_H_
#define LABDESK_TESTS_SUPPORT_GHOST_DIR_H_

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "support/forwarding_dir.h"

namespace labdesk::testing {

// Another directory whose first listing also names `ghosts`: files that
// another station removed between that listing and the reading.
class ghost_dir : public forwarding_dir {
 public:
  ghost_dir(record_dir& real, std::set<std::string> ghosts)
      : forwarding_dir(real), ghosts_(std::move(ghosts)) {}

  using record_dir::list;
  status list(std::string_view suffix, std::vector<std::string>* names,
              std::vector<unlisted_entry>* unlisted) override {
    status st = forwarding_dir::list(suffix, names, unlisted);
    names->insert(names->end(), ghosts_.begin(), ghosts_.end());
    std::sort(names->begin(), names->end());
    ghosts_.clear();
    return st;
  }

 private:
  std::set<std::string> ghosts_;
};

}  // namespace labdesk::testing

#endif  // LABDESK_TESTS_SUPPORT_GHOST_DIR_H_
