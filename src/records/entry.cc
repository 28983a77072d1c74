#include "records/entry.h"

#include <optional>
#include <vector>

#include "records/record.h"
#include "records/texts.h"

namespace labdesk {
namespace {

using namespace record_texts;

enum class attempt { done, quit };

// Reads the five parts of a time; nothing when the input ends.
std::optional<student::begintime> read_time(console& con) {
  student::begintime t;
  for (std::string* part : {&t.year, &t.month, &t.day, &t.hour, &t.minu}) {
    std::optional<std::string> token = con.read_text();
    if (!token) return std::nullopt;
    *part = std::move(*token);
  }
  return t;
}

bool fits(const student::begintime& t) {
  for (const std::string* part : {&t.year, &t.month, &t.day, &t.hour, &t.minu})
    if (part->size() > time_part_max_bytes) return false;
  return true;
}

attempt enter_one(console& con, record_dir& dir, student& cur) {
  con.print(number_prompt);
  std::optional<std::string> id = con.read_text();
  if (!id) return attempt::quit;
  cur.id = std::move(*id);
  // A "/" would make the number a path out of the record directory.
  if (cur.id.size() != id_bytes || cur.id.find('/') != std::string::npos) {
    con.print(bad_number);
    return attempt::done;
  }
  std::string id1 = record_file_name(cur.id);
  if (dir.exists(id1)) {
    con.print(record_exists);
    return attempt::done;
  }

  con.print(clas_prompt);
  std::optional<std::string> clas = con.read_text();
  if (!clas) return attempt::quit;
  cur.clas = std::move(*clas);
  if (cur.clas.size() != clas_bytes) {
    con.print(bad_clas);
    return attempt::done;
  }

  con.print(name_prompt);
  std::optional<std::string> name = con.read_text();
  if (!name) return attempt::quit;
  cur.name = std::move(*name);
  if (cur.name.size() > name_max_bytes) {
    con.print(bad_name);
    return attempt::done;
  }

  con.print(begin_prompt);
  std::optional<student::begintime> b = read_time(con);
  if (!b) return attempt::quit;
  cur.b = std::move(*b);
  if (!fits(cur.b)) {
    con.print(bad_time);
    return attempt::done;
  }

  con.print(end_prompt);
  std::optional<student::endtime> e = read_time(con);
  if (!e) return attempt::quit;
  cur.e = std::move(*e);
  if (!fits(cur.e)) {
    con.print(bad_time);
    return attempt::done;
  }

  switch (dir.create(id1, record_bytes(cur))) {
    case status::ok:
      con.print(entered);
      break;
    case status::exists:  // entered meanwhile by another attendant
      con.print(record_exists);
      break;
    default:
      con.print(cannot_create);
      break;
  }
  return attempt::done;
}

}  // namespace

flow scan(console& con, record_dir& dir, int32_t n) {
  // The batch being entered; attempt i fills entry i.
  std::vector<student> stu(n > 0 ? static_cast<size_t>(n) : 0);
  for (student& cur : stu)
    if (enter_one(con, dir, cur) == attempt::quit) return flow::quit;
  return flow::go_on;
}

}  // namespace labdesk
