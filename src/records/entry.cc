#include "records/entry.h"

#include <optional>
#include <vector>

#include "platform/placing.h"
#include "records/record.h"
#include "records/texts.h"

namespace labdesk {
namespace {

using namespace record_texts;

// How an entry attempt goes on after one answer. A refusal drops the rest
// of its line: what follows on it belongs to the refused student, and would
// otherwise answer the prompts after the batch, the menu among them.
enum class step { next, refused, quit };

// Asks for one field and refuses it with `refusal` unless `ok` takes it.
template <typename check>
step ask(console& con, text prompt, std::string& field, check ok,
         text refusal) {
  con.print(prompt);
  std::optional<std::string> token = con.read_text();
  if (!token) return step::quit;
  field = std::move(*token);
  if (ok(field)) return step::next;
  con.print(refusal);
  con.drop_line();
  return step::refused;
}

// Asks for the five parts of a time, refused once all five are in.
step ask_time(console& con, text prompt, student::begintime& t) {
  con.print(prompt);
  bool fit = true;
  for (std::string* part : {&t.year, &t.month, &t.day, &t.hour, &t.minu}) {
    std::optional<std::string> token = con.read_text();
    if (!token) return step::quit;
    *part = std::move(*token);
    fit = fit && part->size() <= time_part_max_bytes;
  }
  if (fit) return step::next;
  con.print(bad_time);
  con.drop_line();
  return step::refused;
}

step enter_one(console& con, record_dir& dir, student& cur) {
  // A "/" would make the number a path out of the record directory.
  auto number_ok = [](const std::string& v) {
    return v.size() == id_bytes && v.find('/') == std::string::npos;
  };
  step s = ask(con, number_prompt, cur.id, number_ok, bad_number);
  if (s != step::next) return s;
  std::string id1 = record_file_name(cur.id);
  if (dir.exists(id1)) {
    con.print(record_exists);
    con.drop_line();
    return step::refused;
  }
  auto clas_ok = [](const std::string& v) { return v.size() == clas_bytes; };
  auto name_ok = [](const std::string& v) {
    return v.size() <= name_max_bytes;
  };
  if ((s = ask(con, clas_prompt, cur.clas, clas_ok, bad_clas)) != step::next ||
      (s = ask(con, name_prompt, cur.name, name_ok, bad_name)) != step::next ||
      (s = ask_time(con, begin_prompt, cur.b)) != step::next ||
      (s = ask_time(con, end_prompt, cur.e)) != step::next)
    return s;

  switch (create(dir, id1, record_bytes(cur))) {
    case status::ok:
      con.print(entered);
      break;
    case status::exists:  // entered meanwhile by another attendant
      con.print(record_exists);
      con.drop_line();
      break;
    default:
      con.print(cannot_create);
      break;
  }
  return step::next;
}

}  // namespace

flow scan(console& con, record_dir& dir, int32_t n) {
  // The batch being entered; attempt i fills entry i.
  std::vector<student> stu(n > 0 ? static_cast<size_t>(n) : 0);
  for (student& cur : stu)
    if (enter_one(con, dir, cur) == step::quit) return flow::quit;
  return flow::go_on;
}

}  // namespace labdesk
