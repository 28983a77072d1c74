#include "queries/queries.h"

#include <algorithm>
#include <string>

#include "queries/texts.h"
#include "records/display.h"
#include "records/record.h"
#include "records/text_file.h"

namespace labdesk {
namespace {

using namespace query_texts;

constexpr size_t find1_chars = 150;
constexpr size_t search_chars = 500;

struct search {
  size_t offset;     // where the compared value starts
  text after_match;  // printed after each record shown
  text not_found;
};

// Shows every listed record whose line at `s.offset` equals `typed`, and
// says which could not be read, in byte order of their names.
void run_search(console& con, record_dir& dir, std::string_view typed,
                const search& s) {
  // A read serves the probe and the display; the probe needs the typed
  // length and a line end beyond its offset.
  size_t want =
      std::max(bytes_for_chars(search_chars), s.offset + typed.size() + 2);
  // What a read of one file makes it: said, shown, or passed over.
  enum class seen { unreadable, too_short, passed, match };
  auto seen_as = [&](const status& st, const std::string& stored) {
    if (st != status::ok) return seen::unreadable;
    std::optional<std::string_view> probe = line_at(stored, s.offset);
    if (!probe) return seen::too_short;
    return *probe == typed ? seen::match : seen::passed;
  };
  // Every file is read once as the listing finds it; only those to show
  // are ordered, and read again to be shown, as a search shows few.
  scan_result found = dir.scan(
      record_suffix, want,
      [&](const std::string&, const status& st, const std::string& stored) {
        return seen_as(st, stored) != seen::passed;
      });
  std::vector<std::string> names = std::move(found.kept);
  if (found.listed == 0) {
    // As the first find failed: the one empty name that names no file.
    con.print(cannot_open);
    names.assign(1, "");
  }
  std::sort(names.begin(), names.end());
  int d = 0;
  dir.read_each(names, access::read, want,
                [&](const std::string&, status st, const std::string& stored) {
                  switch (seen_as(st, stored)) {
                    case seen::unreadable:
                      con.print(cannot_open);
                      return;
                    case seen::too_short:
                      con.print(too_short);
                      return;
                    case seen::passed:
                      return;
                    case seen::match:
                      con.print(text_mode_read(stored, search_chars));
                      con.print("\n");
                      con.print(s.after_match);
                      ++d;
                      return;
                  }
                });
  if (d == 0) con.print(s.not_found);
}

}  // namespace

void find1(console& con, record_dir& dir, std::string_view id2) {
  if (show_record(con, dir, record_file_name(id2), access::read, find1_chars) !=
      status::ok)
    con.print(number_not_found);
}

void find2(console& con, record_dir& dir, std::string_view name2) {
  run_search(con, dir, name2, {name_offset, after_name_match, name_not_found});
}

void find3(console& con, record_dir& dir, std::string_view clas2) {
  run_search(con, dir, clas2, {clas_offset, text{""}, clas_not_found});
}

}  // namespace labdesk
