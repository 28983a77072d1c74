#include "records/modify.h"

#include <array>
#include <optional>
#include <string>

#include "records/display.h"
#include "records/record.h"
#include "records/text_file.h"
#include "records/texts.h"
#include "records/use.h"

namespace labdesk {
namespace {

using namespace record_texts;

// Both show this many characters of the record before acting on it.
constexpr size_t shown_chars = 150;

// The longest line each of the five typed lines may be: a label and the
// matching entry field.
constexpr std::array<size_t, 5> line_max_bytes = {19, 14, 24, 43, 43};

}  // namespace

status replace_record(record_dir& dir, const std::string& file,
                      const replacement& with, history& past,
                      std::string* kept) {
  std::string now;
  if (dir.read(file, access::read, with.bytes.size() + 1, &now) == status::ok &&
      now == with.bytes)
    return replace(dir, file, with);  // the record as it was: nothing left
  std::string placed;
  if (status st = past.keep(file, left_why::replaced, &placed);
      st != status::ok)
    return st;
  if (kept != nullptr) *kept = placed;
  status st = past.replace_kept(file, with, placed);
  // Placed, and replaced at once by another station's: the version it
  // replaced stays kept.
  if (st == status::exists) return st;
  // Out again only if the record is still that version: a replace whose
  // last sync failed has put the new bytes in place all the same.
  std::string after;
  if (st != status::ok && !(dir.read(file, access::read, with.bytes.size() + 1,
                                     &after) == status::ok &&
                            after == with.bytes))
    past.take_back(placed);
  return st;
}

flow alter(console& con, record_dir& dir, std::string_view id2, history& past) {
  std::string id3 = record_file_name(id2);
  if (!dir.exists(id3)) {
    con.print(alter_not_found);
    return flow::go_on;
  }
  if (show_record(con, dir, id3, access::read_write, shown_chars) !=
      status::ok) {
    con.print(alter_failed);
    return flow::go_on;
  }
  con.print(old_record);
  con.print(new_record_prompt);

  // The five replacement lines, in the order of the record's lines.
  std::array<std::string, 5> typed;
  bool fit = true;
  for (size_t i = 0; i < typed.size(); ++i) {
    std::optional<std::string> token = con.read_text();
    if (!token) return flow::quit;
    typed[i] = std::move(*token);
    fit = fit && typed[i].size() <= line_max_bytes[i];
  }
  std::string lines;
  for (const std::string& line : typed) lines += line + "\n";
  std::string bytes = to_stored(lines);
  // Only a record of this number is written: five stray words would leave
  // a file that no report counts, for ever in the history.
  student s;
  use u;
  gbk_codec codec;
  if (!fit || !read_use(id3, bytes, codec, &s, &u).ok()) {
    con.print(alter_failed);
    con.drop_line();  // a refusal, like every other of typed text
    return flow::go_on;
  }
  con.print(replace_record(dir, id3, {bytes}, past) == status::ok
                ? altered
                : alter_failed);
  return flow::go_on;
}

flow dele(console& con, record_dir& dir, std::string_view id2, history& past) {
  std::string id3 = record_file_name(id2);
  int d = 0;
  // A record is found when it can be read: one that is there but cannot be
  // read is no missing record, and the removal does not need to read it.
  status shown = show_record(con, dir, id3, access::read, shown_chars);
  if (shown == status::failed) {
    con.print(dele_failed);
    return flow::go_on;
  }
  if (shown == status::ok) {
    con.print(old_record);
    con.print(dele_choices);
    std::optional<int32_t> a = con.read_number();
    if (!a || *a == 0) return flow::quit;
    std::string placed;
    switch (past.keep(id3, left_why::deleted, &placed)) {
      case status::ok:
        con.print(deleted);
        ++d;
        break;
      case status::not_found:  // removed meanwhile: no record of it now
        break;
      default:
        con.print(dele_failed);
        return flow::go_on;
    }
  }
  if (d == 0) con.print(dele_not_found);
  return flow::go_on;
}

}  // namespace labdesk
