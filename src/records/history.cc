#include "records/history.h"

#include <array>
#include <cerrno>

#include "platform/errors.h"
#include "platform/placing.h"
#include "records/record.h"
#include "records/texts.h"

namespace labdesk {
namespace {

constexpr std::array<left_why, 5> every_why = {
    left_why::replaced, left_why::deleted, left_why::withdrawn,
    left_why::reinstated, left_why::imported};

bool digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

std::optional<left_why> why_named(std::string_view word) {
  for (left_why w : every_why)
    if (why_word(w) == word) return w;
  return std::nullopt;
}

// Whether a file of `in` of another why than `why` is the try `n` of
// `record` at `when`. One of the same why is the placing's to find: it may
// be this very file, kept there by a station racing this one.
bool try_taken(record_dir& in, std::string_view record, const local_time& when,
               int n, left_why why) {
  for (left_why w : every_why)
    if (w != why && in.exists(history_name(record, when, n, w))) return true;
  return false;
}

}  // namespace

std::string_view why_word(left_why why) {
  switch (why) {
    case left_why::replaced:
      return "replaced";
    case left_why::deleted:
      return "deleted";
    case left_why::withdrawn:
      return "withdrawn";
    case left_why::reinstated:
      return "reinstated";
    case left_why::imported:
      return "imported";
  }
  return "replaced";
}

std::string history_name(std::string_view record, const local_time& when, int n,
                         left_why why) {
  std::string_view stem = record;
  if (stem.ends_with(record_suffix)) stem.remove_suffix(record_suffix.size());
  std::string name(stem);
  name.append(".").append(stamp_of(when));
  if (n > 1) name.append("-").append(std::to_string(n));
  name.append(".").append(why_word(why));
  return name.append(record_suffix);
}

history_name_fault read_history_name(std::string_view name,
                                     history_entry* out) {
  using fault = history_name_fault;
  if (!name.ends_with(record_suffix)) return fault::form;
  name.remove_suffix(record_suffix.size());
  history_entry e;
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return fault::form;
  std::optional<left_why> why = why_named(name.substr(dot + 1));
  if (!why) return fault::form;
  e.why = *why;
  name = name.substr(0, dot);
  dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return fault::form;
  std::string_view when = name.substr(dot + 1);
  if (when.size() < 15 || when[8] != '-' || !digits(when.substr(0, 8)) ||
      !digits(when.substr(9, 6)))
    return fault::form;
  if (when.size() > 15) {
    std::string_view n = when.substr(16);
    if (when[15] != '-' || !digits(n)) return fault::form;
    if (n.size() > 6 || n[0] == '0') return fault::try_number;
    e.n = std::stoi(std::string(n));
    if (e.n < 2) return fault::try_number;
  }
  std::optional<int64_t> seconds = seconds_of_stamp(when.substr(0, 15));
  if (!seconds) return fault::stamp;
  e.when = *seconds;
  e.stem = std::string(name.substr(0, dot));
  *out = std::move(e);
  return fault::none;
}

std::optional<history_entry> parse_history_name(std::string_view name) {
  history_entry e;
  if (read_history_name(name, &e) != history_name_fault::none)
    return std::nullopt;
  return e;
}

name_for_try free_history_names(record_dir& in, std::string_view record,
                                const local_time& when, left_why why) {
  // Asked for the tries in turn: each goes on from the one before, which
  // was taken meanwhile.
  auto last = std::make_shared<int>(0);
  std::string stem(record);
  return [&in, stem, when, why, last](int i) {
    if (i == 1) *last = 0;
    int n = *last + 1;
    while (n < 1000 && try_taken(in, stem, when, n, why)) ++n;
    *last = n;
    return history_name(stem, when, n, why);
  };
}

history::history(record_dir& dir, printer& err, local_clock clock)
    : records_(dir), err_(err), clock_(std::move(clock)) {}

history::~history() = default;

void history::say_failure(int error) {
  err_.flush();
  say(err_, history_prefix, record_texts::history_failed,
      {error_reason(error)});
  err_.flush();
}

record_dir* history::dir(bool make) {
  if (dir_) return dir_.get();
  made_error_ = 0;
  dir_ = records_.subdir(history_dir_name, make, &made_error_);
  if (!dir_ && make) say_failure(made_error_);
  return dir_.get();
}

name_for_try history::names_for(std::string_view record, left_why why) {
  record_dir* to = dir(true);
  local_time now = clock_();
  if (to == nullptr)
    return [record = std::string(record), now, why](int n) {
      return history_name(record, now, n, why);
    };
  return free_history_names(*to, record, now, why);
}

status history::keep(std::string_view name, left_why why, std::string* placed) {
  record_dir* to = dir(true);
  if (to == nullptr) return failed_with(made_error_);
  status st = keep_in(records_, name, *to, names_for(name, why),
                      why == left_why::deleted, placed);
  if (st == status::failed) say_failure(st.error());
  return st;
}

status history::add_copy(record_dir& from, std::string_view from_name,
                         std::string_view record, left_why why,
                         std::string* placed) {
  record_dir* to = dir(true);
  if (to == nullptr) return failed_with(made_error_);
  status st = copy_in(from, from_name, *to, names_for(record, why), placed);
  if (st == status::failed) say_failure(st.error());
  return st;
}

void history::take_back(const std::string& placed) {
  // Where even that fails, the version is left twice: one version to the
  // reports.
  if (dir_ && dir_->remove(placed) != status::ok) return;
}

status history::replace_kept(std::string_view name, const replacement& with,
                             const std::string& kept) {
  record_dir* to = dir(false);
  if (to == nullptr) return failed_with(made_error_);
  // What the exchange gave back is the kept version, or one another
  // station wrote since it was kept, which goes to the history too. A
  // symbolic link taken out goes: the version kept holds what it named.
  replace_steps steps;
  std::string placed;
  steps.taken_out = [&](const std::string& taken) {
    entry_info out;
    if (records_.look(taken, false, &out) != status::ok ||
        out.kind == entry_kind::link || is_kept(taken, kept))
      return false;
    return keep_in(records_, taken, *to, names_for(name, left_why::replaced),
                   true, &placed) == status::ok;
  };
  // Without an exchange, what another station put there since the keep
  // is kept too, just before the rename replaces it.
  steps.before_rename = [&]() -> status {
    entry_info now;
    if (records_.look(name, true, &now) != status::ok ||
        now.kind != entry_kind::regular || is_kept(std::string(name), kept))
      return status::ok;
    return keep_in(records_, name, *to, names_for(name, left_why::replaced),
                   false, &placed);
  };
  replaced done;
  status st = replace(records_, name, with, steps, &done);
  if (st == status::ok && done.exchanged && !placed.empty()) {
    // The exchange took out another station's version, so that station
    // replaced the one kept here, and kept it too: once is enough.
    if (is_linked_elsewhere(*to, name, kept)) (void)to->remove(kept);
    return st;
  }
  if (st != status::ok || done.exchanged) return st;
  // Another station's rename just after may replace this one in turn. Its
  // bytes tell, as a share's cached attributes may not:
  // this change is lost unless it is the record or in the history (deleted
  // there, or kept by the station whose change came next).
  std::string now;
  if (records_.read(name, access::read, with.bytes.size() + 1, &now) ==
          status::ok &&
      now == with.bytes)
    return st;
  return holds_version_of(*to, name, with.bytes)
             ? st
             : status(status::exists, EEXIST);
}

bool history::is_kept(const std::string& file, const std::string& kept) {
  record_dir* to = dir(false);
  entry_info there, in_history;
  if (to == nullptr || records_.look(file, true, &there) != status::ok ||
      to->look(kept, false, &in_history) != status::ok)
    return false;
  if (in_history.id.same_file(there.id)) return true;
  // A copy (a history on another disk) is told by its bytes.
  std::string was, now;
  return in_history.kind == entry_kind::regular &&
         to->read(kept, access::read, max_record_bytes + 1, &was) ==
             status::ok &&
         records_.read(file, access::read, max_record_bytes + 1, &now) ==
             status::ok &&
         was == now;
}

bool history::is_linked_elsewhere(record_dir& in, std::string_view name,
                                  const std::string& kept) {
  std::vector<std::string> names;
  entry_info mine;
  if (!name.ends_with(record_suffix) ||
      in.list(record_suffix, &names) != status::ok ||
      in.look(kept, false, &mine) != status::ok)
    return false;
  std::string stem(name.substr(0, name.size() - record_suffix.size()));
  for (const std::string& n : names) {
    std::optional<history_entry> h = parse_history_name(n);
    entry_info there;
    if (n != kept && h && h->stem == stem &&
        in.look(n, false, &there) == status::ok && there.id.same_file(mine.id))
      return true;
  }
  return false;
}

bool history::holds_version_of(record_dir& in, std::string_view name,
                               std::string_view bytes) {
  // What it cannot look through it cannot call lost.
  std::vector<std::string> names;
  if (!name.ends_with(record_suffix) ||
      in.list(record_suffix, &names) != status::ok)
    return true;
  std::string stem(name.substr(0, name.size() - record_suffix.size()));
  for (const std::string& n : names) {
    std::optional<history_entry> h = parse_history_name(n);
    std::string there;
    if (h && h->stem == stem &&
        in.read(n, access::read, bytes.size() + 1, &there) == status::ok &&
        there == bytes)
      return true;
  }
  return false;
}

}  // namespace labdesk
