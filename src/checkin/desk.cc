#include "checkin/desk.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "checkin/texts.h"
#include "platform/errors.h"
#include "records/history.h"
#include "records/modify.h"
#include "records/record.h"
#include "records/texts.h"
#include "records/use.h"

namespace labdesk {
namespace {

using namespace checkin_texts;

// A moment as minutes since 1970 on the local calendar, as a record's
// times count.
int64_t minutes_of(const local_time& t) {
  return *days_of(t.year, static_cast<unsigned>(t.month),
                  static_cast<unsigned>(t.day)) *
             minutes_per_day +
         t.hour * 60 + t.minute;
}

// A record's time as the entry has it typed: no leading zeros.
student::begintime typed_time(int64_t minutes) {
  civil_time c = civil(minutes);
  return {std::to_string(c.year), std::to_string(c.month),
          std::to_string(c.day), std::to_string(c.hour),
          std::to_string(c.minute)};
}

std::string clock_text(int64_t minutes) {
  civil_time c = civil(minutes);
  char hhmm[16];
  std::snprintf(hhmm, sizeof hhmm, "%02u:%02u", c.hour, c.minute);
  return hhmm;
}

// A use that is open: its student and start.
struct open_use {
  std::string file;  // its name in open/ (or open/forgotten/)
  student s;
  int64_t start = 0;
};

// The bytes of an open use: the record's first four lines.
std::string open_bytes(const student& s) {
  std::string all = record_bytes(s);
  size_t at = 0;
  for (int line = 0; line < 4; ++line) at = all.find('\n', at) + 1;
  return all.substr(0, at);
}

// An open use read back, or nothing when `bytes` is not one.
std::optional<open_use> parse_open(const std::string& file,
                                   const std::string& bytes) {
  // The fifth line as the fourth with the end's label: a whole record to
  // read back as the entry's.
  size_t fourth = bytes.rfind('\n', bytes.size() >= 2 ? bytes.size() - 2 : 0);
  std::string last = bytes.substr(fourth == std::string::npos ? 0 : fourth + 1);
  std::string begin = gbk(record_texts::label_begin);
  if (!last.starts_with(begin)) return std::nullopt;
  open_use u;
  u.file = file;
  if (parse_record(
          bytes + gbk(record_texts::label_end) + last.substr(begin.size()),
          &u.s) != record_fault::none)
    return std::nullopt;
  use got;
  if (use_of(u.s, &got) != use_fault::none) return std::nullopt;
  u.start = got.start;
  return u;
}

class desk {
 public:
  desk(record_dir& dir, const desk_options& opt, printer& err,
       const desk_clock& now)
      : dir_(dir), opt_(opt), err_(err), now_(now), past_(dir, err, program) {}

  int exit_status() const { return status_; }

  // What to say of the student `number` now, after scanning it.
  void scan(console& con, const std::string& number,
            std::optional<std::string>* next_scan) {
    int64_t now = minutes_of(now_());
    record_dir* open = open_dir(true);
    if (open == nullptr) return failed(con, sign_in_failed);
    std::optional<open_use> u = read_open(*open, number);
    std::optional<student> forgotten_student;
    // A claim a crash left would keep the student out for good.
    if (!u && is_empty_claim(*open, number)) open->remove(number);
    if (u && already_the_record(*u)) {
      // Signed out before a crash took the open file's removal away.
      open->remove(number);
      u.reset();
    }
    if (u && (day_of(u->start) != day_of(now) ||
              now - u->start > opt_.max_hours * 60)) {
      con.print(forgotten,
                {number, date_text(u->start) + " " + clock_text(u->start)});
      set_aside(*open, *u);
      forgotten_student = u->s;
      u.reset();
    }
    if (u) {
      if (now - u->start <= 1) {
        con.print(read_twice, {number, gbk(did_sign_in)});
        return;
      }
      sign_out(con, *open, *u, now);
      return;
    }
    if (std::optional<int64_t> end = last_end(number);
        end && now >= *end && now - *end <= 1) {
      con.print(read_twice, {number, gbk(did_sign_out)});
      return;
    }
    student s;
    s.id = number;
    if (forgotten_student) {
      s.clas = forgotten_student->clas;
      s.name = forgotten_student->name;
    } else if (!known(number, &s)) {
      con.print(new_student, {number});
      if (!ask(con, record_texts::clas_prompt, record_texts::bad_clas,
               clas_bytes, true, &s.clas, next_scan) ||
          !ask(con, record_texts::name_prompt, record_texts::bad_name,
               name_max_bytes, false, &s.name, next_scan))
        return;
      now = minutes_of(now_());
    }
    s.b = s.e = typed_time(now);
    switch (open->create(number, open_bytes(s))) {
      case status::ok:
        con.print(signed_in, {clock_text(now), s.name, number, s.clas});
        return;
      case status::exists:
        con.print(in_elsewhere, {number});
        return;
      default:
        return failed(con, sign_in_failed);
    }
  }

  // Lists the open uses, in order of sign-in.
  void list_in(console& con) {
    std::vector<open_use> in = open_now(false);
    if (in.empty()) return con.print(nobody_in);
    int64_t now = minutes_of(now_());
    con.print(who_is_in, {std::to_string(in.size())});
    std::vector<std::vector<std::string>> rows = {
        {gbk(head_number), gbk(head_name), gbk(head_clas), gbk(head_since),
         gbk(head_minutes)}};
    for (const open_use& u : in)
      rows.push_back({u.s.id, u.s.name, u.s.clas, clock_text(u.start),
                      std::to_string(std::max<int64_t>(0, now - u.start))});
    std::vector<size_t> widths(rows[0].size(), 0);
    for (const auto& r : rows)
      for (size_t c = 0; c < r.size(); ++c)
        widths[c] = std::max(widths[c], con.columns(r[c]));
    for (const auto& r : rows) {
      std::string line;
      for (size_t c = 0; c < r.size(); ++c) {
        size_t pad = widths[c] - con.columns(r[c]);
        bool number = c == r.size() - 1;
        if (c > 0) line += "  ";
        if (number) line += std::string(pad, ' ');
        line += r[c];
        if (!number && c + 1 < r.size()) line += std::string(pad, ' ');
      }
      con.print(line + "\n");
    }
  }

  // Signs every open use out at `at` (minutes into today) or now.
  size_t close(console& con, std::optional<int> at) {
    size_t closed = 0;
    int64_t now = minutes_of(now_());
    int64_t end = at ? day_of(now) * minutes_per_day + *at : now;
    for (bool forgotten : {true, false}) {
      record_dir* from = forgotten ? forgotten_dir(false) : open_dir(false);
      if (from == nullptr) continue;
      for (open_use& u : read_all(*from)) {
        if (already_the_record(u)) {
          from->remove(u.file);
          continue;
        }
        if (sign_out(con, *from, u, std::max(end, u.start))) ++closed;
      }
    }
    con.print(closed_count, {std::to_string(closed)});
    return closed;
  }

 private:
  void failed(console& con, text what) {
    con.print(what);
    status_ = checkin_partial;
  }

  record_dir* open_dir(bool make) {
    if (!open_) {
      int error = 0;
      open_ = dir_.subdir(open_dir_name, make, &error);
      if (!open_ && make)
        say(err_, program, std::string(open_dir_name) + "/", cannot_write,
            {error_reason(error)});
    }
    return open_.get();
  }

  record_dir* forgotten_dir(bool make) {
    record_dir* open = open_dir(make);
    if (open == nullptr) return nullptr;
    if (!forgotten_) {
      int error = 0;
      forgotten_ = open->subdir(forgotten_dir_name, make, &error);
    }
    return forgotten_.get();
  }

  std::optional<open_use> read_open(record_dir& in, const std::string& file) {
    std::string bytes;
    if (in.read(file, access::read, 4096, &bytes) != status::ok)
      return std::nullopt;
    return parse_open(file, bytes);
  }

  // Every open use of `in`, in order of sign-in.
  std::vector<open_use> read_all(record_dir& in) {
    std::vector<std::string> names;
    in.list("", &names);
    std::vector<open_use> all;
    for (const std::string& name : names) {
      if (name.starts_with(".")) continue;  // a write in progress
      if (std::optional<open_use> u = read_open(in, name)) {
        all.push_back(std::move(*u));
        continue;
      }
      if (is_empty_claim(in, name)) continue;  // no use
      say(err_, program, std::string(open_dir_name) + "/" + name,
          not_an_open_use);
    }
    std::stable_sort(
        all.begin(), all.end(),
        [](const open_use& a, const open_use& b) { return a.start < b.start; });
    return all;
  }

  std::vector<open_use> open_now(bool make) {
    record_dir* open = open_dir(make);
    return open == nullptr ? std::vector<open_use>{} : read_all(*open);
  }

  // The student's record, when there is one that reads back.
  std::optional<student> record_of(const std::string& number) {
    std::string bytes;
    student s;
    if (dir_.read(record_file_name(number), access::read, 1 << 20, &bytes) !=
            status::ok ||
        parse_record(bytes, &s) != record_fault::none)
      return std::nullopt;
    return s;
  }

  // Whether the record of `u`'s student already holds this use.
  bool already_the_record(const open_use& u) {
    std::optional<student> s = record_of(u.s.id);
    return s && s->clas == u.s.clas && s->name == u.s.name &&
           s->b.year == u.s.b.year && s->b.month == u.s.b.month &&
           s->b.day == u.s.b.day && s->b.hour == u.s.b.hour &&
           s->b.minu == u.s.b.minu;
  }

  // When the student's record ends, if it reads back as a use.
  std::optional<int64_t> last_end(const std::string& number) {
    std::optional<student> s = record_of(number);
    use u;
    if (!s || use_of(*s, &u) != use_fault::none) return std::nullopt;
    return u.end;
  }

  // Fills the class and name of `s` from the newest version the directory
  // knows of its number: the record, else the history's newest.
  bool known(const std::string& number, student* s) {
    std::optional<student> found = record_of(number);
    if (!found) {
      record_dir* h = past_.dir(false);
      std::vector<std::string> names;
      if (h != nullptr) h->list(record_suffix, &names);
      std::optional<history_entry> newest;
      std::string newest_name;
      for (const std::string& name : names) {
        std::optional<history_entry> e = parse_history_name(name);
        if (!e || e->stem != number) continue;
        if (!newest || e->when > newest->when ||
            (e->when == newest->when && e->n > newest->n)) {
          newest = e;
          newest_name = name;
        }
      }
      std::string bytes;
      student v;
      if (newest &&
          h->read(newest_name, access::read, 1 << 20, &bytes) == status::ok &&
          parse_record(bytes, &v) == record_fault::none)
        found = v;
    }
    if (!found) return false;
    s->clas = found->clas;
    s->name = found->name;
    return true;
  }

  // Asks for a class (`exact` bytes) or a name (at most that many). A
  // number scanned meanwhile ends the question and waits in `next_scan`.
  bool ask(console& con, text prompt, text refusal, size_t bytes, bool exact,
           std::string* field, std::optional<std::string>* next_scan) {
    for (;;) {
      con.print(prompt);
      std::optional<std::string> line = con.read_line();
      if (!line) return false;
      std::string number = ascii_number(*line);
      if (number.size() == id_bytes &&
          std::all_of(number.begin(), number.end(),
                      [](char c) { return c >= '0' && c <= '9'; })) {
        con.print(question_dropped);
        *next_scan = number;
        return false;
      }
      bool fits = !line->empty() &&
                  line->find_first_of(" \t") == std::string::npos &&
                  (exact ? line->size() == bytes : line->size() <= bytes);
      if (fits) {
        *field = *line;
        return true;
      }
      con.print(refusal);
      if (!gbk(refusal).ends_with("\n")) con.print("\n");
    }
  }

  // Moves a forgotten use aside, out of the way of a new sign-in.
  void set_aside(record_dir& open, const open_use& u) {
    record_dir* to = forgotten_dir(true);
    std::string placed;
    local_time t = now_();
    if (to == nullptr || open.keep_in(
                             u.file, *to,
                             [&](int n) {
                               return u.file + "." + stamp_of(t) +
                                      (n > 1 ? "-" + std::to_string(n) : "");
                             },
                             true, &placed) != status::ok)
      say(err_, program, std::string(open_dir_name) + "/" + u.file,
          cannot_write, {error_reason(EIO)});
  }

  // Writes the record of `u` ending at `end` and closes it: true when done.
  bool sign_out(console& con, record_dir& from, const open_use& u,
                int64_t end) {
    student s = u.s;
    s.e = typed_time(end);
    std::string file = record_file_name(s.id);
    std::string bytes = record_bytes(s);
    status st = dir_.create(file, bytes);
    if (st == status::exists) st = replace_record(dir_, file, bytes, past_);
    if (st != status::ok) {
      say(err_, program, file, cannot_write, {error_reason(EIO)});
      failed(con, sign_out_failed);
      return false;
    }
    from.remove(u.file);
    int64_t minutes = end - u.start;
    std::string fee;
    if (opt_.price)
      fee = gbk_filled(fee_part, yuan_text(fee_fen(*opt_.price, minutes)));
    con.print(signed_out, {clock_text(end), s.name, s.id, clock_text(u.start),
                           clock_text(end), std::to_string(minutes), fee});
    return true;
  }

  static std::string gbk_filled(text t, const std::string& value) {
    std::string s = gbk(t);
    size_t at = s.find("{}");
    return at == std::string::npos ? s : s.replace(at, 2, value);
  }

  record_dir& dir_;
  const desk_options& opt_;
  printer& err_;
  const desk_clock& now_;
  history past_;
  std::unique_ptr<record_dir> open_, forgotten_;
  int status_ = checkin_done;
};

}  // namespace

std::string ascii_number(std::string_view typed) {
  // Full-width digits in GBK: A3 B0 to A3 B9.
  if (typed.size() != 2 * id_bytes) return std::string(typed);
  std::string digits;
  for (size_t i = 0; i < typed.size(); i += 2) {
    unsigned char lead = static_cast<unsigned char>(typed[i]);
    unsigned char trail = static_cast<unsigned char>(typed[i + 1]);
    if (lead != 0xA3 || trail < 0xB0 || trail > 0xB9) return std::string(typed);
    digits += static_cast<char>('0' + (trail - 0xB0));
  }
  return digits;
}

int run_desk(console& con, record_dir& dir, const desk_options& opt,
             printer& err, const desk_clock& now) {
  desk d(dir, opt, err, now);
  con.print(banner);
  std::optional<std::string> pending;
  for (;;) {
    std::optional<std::string> line;
    if (pending) {
      line = std::move(pending);
      pending.reset();
    } else {
      con.print(scan_prompt);
      line = con.read_line();
    }
    if (!line) break;
    if (line->empty()) {
      d.list_in(con);
      continue;
    }
    std::string number = ascii_number(*line);
    // A number as the entry takes one: ten bytes, and no "/", which would
    // make it a path.
    if (number.size() != id_bytes || number.find('/') != std::string::npos) {
      con.print(record_texts::bad_number);
      continue;
    }
    d.scan(con, number, &pending);
  }
  con.flush();
  return d.exit_status();
}

int close_all(record_dir& dir, const desk_options& opt, std::optional<int> at,
              printer& out, printer& err, const desk_clock& now) {
  desk d(dir, opt, err, now);
  struct no_input : input_source {
    size_t read(char*, size_t) override { return 0; }
  } none;
  console con(none, out);
  d.close(con, at);
  con.flush();
  return d.exit_status();
}

}  // namespace labdesk
