#include "records/history.h"

#include <cerrno>

#include "platform/errors.h"
#include "records/record.h"
#include "records/texts.h"

namespace labdesk {
namespace {

constexpr std::string_view replaced_word = "replaced";
constexpr std::string_view deleted_word = "deleted";

bool digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

std::string history_name(std::string_view record, const local_time& when, int n,
                         left_why why) {
  std::string_view stem = record;
  if (stem.ends_with(record_suffix)) stem.remove_suffix(record_suffix.size());
  std::string name(stem);
  name.append(".").append(stamp_of(when));
  if (n > 1) name.append("-").append(std::to_string(n));
  name.append(".").append(why == left_why::replaced ? replaced_word
                                                    : deleted_word);
  return name.append(record_suffix);
}

std::optional<history_entry> parse_history_name(std::string_view name) {
  if (!name.ends_with(record_suffix)) return std::nullopt;
  name.remove_suffix(record_suffix.size());
  history_entry e;
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string_view why = name.substr(dot + 1);
  if (why == replaced_word)
    e.why = left_why::replaced;
  else if (why == deleted_word)
    e.why = left_why::deleted;
  else
    return std::nullopt;
  name = name.substr(0, dot);
  dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string_view when = name.substr(dot + 1);
  if (when.size() > 15) {
    if (when[15] != '-' || !digits(when.substr(16)) || when.size() > 22)
      return std::nullopt;
    e.n = std::stoi(std::string(when.substr(16)));
    if (e.n < 2) return std::nullopt;
  }
  std::optional<int64_t> seconds = seconds_of_stamp(when.substr(0, 15));
  if (!seconds) return std::nullopt;
  e.when = *seconds;
  e.stem = std::string(name.substr(0, dot));
  return e;
}

history::history(record_dir& dir, printer& err, std::string_view program)
    : records_(dir), err_(err), program_(program) {}

history::~history() = default;

void history::say_failure(int error) {
  err_.flush();
  say(err_, program_, history_prefix, record_texts::history_failed,
      {error_reason(error != 0 ? error : EIO)});
  err_.flush();
}

record_dir* history::dir(bool make) {
  if (dir_) return dir_.get();
  int error = 0;
  dir_ = records_.subdir(history_dir_name, make, &error);
  if (!dir_ && make) say_failure(error);
  return dir_.get();
}

status history::keep(std::string_view name, left_why why, std::string* placed) {
  record_dir* to = dir(true);
  if (to == nullptr) return status(status::failed, EIO);
  local_time now = now_local();
  status st = records_.keep_in(
      name, *to, [&](int n) { return history_name(name, now, n, why); },
      why == left_why::deleted, placed);
  if (st == status::failed) say_failure(st.error());
  return st;
}

void history::take_back(const std::string& placed) {
  if (dir_) dir_->remove(placed);
}

}  // namespace labdesk
