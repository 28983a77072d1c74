#include "records/clearing.h"

#include <set>
#include <string>

#include "records/listing.h"
#include "records/texts.h"

namespace labdesk {

flow empty(console& con, record_dir& dir, const archive_first& archive) {
  using namespace record_texts;
  con.print(empty_choices);
  std::optional<int32_t> a = con.read_number();
  if (!a) return flow::quit;
  if (*a == 0) return flow::go_on;

  dir.remove_stale_temporaries();
  listing list = listall(dir);
  if (list.first_find_failed) {
    con.print(nothing_to_clear);
    return flow::go_on;
  }
  // Nothing goes that is not in an archive first: what was cleared can be
  // reported on, or put back.
  con.flush();
  std::optional<std::vector<std::string>> kept = archive();
  std::set<std::string> refused =
      kept ? std::set<std::string>(kept->begin(), kept->end())
           : std::set<std::string>(list.na.begin(), list.na.end());

  // Only a second look tells what is really gone. It set out to remove every
  // record file, so every one it finds counts: a listing while another
  // station renames may skip names, and a share may report a removal as
  // failed that was done. A second look cut short also counts every removal
  // the disk refused, and never passes for success; a complete one that
  // finds nothing does, whatever the first listing missed.
  listing after = listall(dir);
  std::set<std::string> left =
      after.complete ? std::set<std::string>{} : refused;
  for (const std::string& name : after.na)
    if (!name.empty()) left.insert(name);
  if (left.empty() && after.complete) {
    con.print(cleared);
  } else {
    con.print(std::to_string(left.size()));
    con.print(not_cleared);
  }
  return flow::go_on;
}

}  // namespace labdesk
