#include "records/clearing.h"

#include <string>

#include "records/listing.h"
#include "records/texts.h"

namespace labdesk {

flow empty(console& con, record_dir& dir) {
  using namespace record_texts;
  con.print(empty_choices);
  std::optional<int32_t> a = con.read_number();
  if (!a) return flow::quit;
  if (*a == 0) return flow::go_on;

  listing list = listall(dir);
  if (list.first_find_failed) {
    con.print(nothing_to_clear);
    return flow::go_on;
  }
  int failed = 0;
  for (const std::string& id3 : list.na)
    if (dir.remove(id3) == status::failed) ++failed;
  if (failed == 0) {
    con.print(cleared);
  } else {
    con.print(std::to_string(failed));
    con.print(not_cleared);
  }
  return flow::go_on;
}

}  // namespace labdesk
