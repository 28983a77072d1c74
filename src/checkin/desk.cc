#include "checkin/desk.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "checkin/texts.h"
#include "platform/errors.h"
#include "platform/placing.h"
#include "records/history.h"
#include "records/modify.h"
#include "records/record.h"
#include "records/texts.h"
#include "records/use.h"

namespace labdesk {
namespace {

using namespace checkin_texts;

std::string clock_text(int64_t minutes) {
  civil_time c = civil(minutes);
  char hhmm[16];
  std::snprintf(hhmm, sizeof hhmm, "%02u:%02u", c.hour, c.minute);
  return hhmm;
}

// A use's start and end as the desk shows them: the clock alone for a use
// of today, both dates for one that spans days or was on another day.
std::pair<std::string, std::string> span_text(int64_t start, int64_t end,
                                              int64_t now) {
  if (day_of(start) == day_of(end) && day_of(end) == day_of(now))
    return {clock_text(start), clock_text(end)};
  return {moment_text(start), moment_text(end)};
}

bool all_digits(const std::string& s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

class desk {
 public:
  desk(record_dir& dir, const desk_options& opt, const desk_bounds& bounds,
       printer& err, const desk_clock& now)
      : dir_(dir),
        opt_(opt),
        bounds_(bounds),
        err_(err),
        now_(now),
        past_(dir, err, now) {}

  int exit_status() const { return status_; }

  // Keeps the bounds the desk runs with where --close-all, the report and
  // the archive find them.
  void keep_bounds() {
    record_dir* open = open_dir(true);
    if (open == nullptr) return;
    std::string bytes = desk_bounds_bytes(bounds_), was;
    status st = open->read(desk_file_name, access::read, 4096, &was);
    if (st == status::ok && was == bytes) return;
    st = st == status::ok ? replace(*open, desk_file_name, {bytes})
                          : create(*open, desk_file_name, bytes);
    if (st != status::ok) cannot(open_path(desk_file_name), st);
  }

  // What closing the forgotten uses did.
  struct closing {
    size_t closed = 0;
    bool of_number = false;  // the scanned student's was one
  };

  // Closes every use that is forgotten by `now`, at its bound, before
  // anything else happens to its student.
  closing close_forgotten(console& con, int64_t now,
                          const std::string& number = "") {
    closing c;
    for (bool legacy : {false, true}) {
      record_dir* from = legacy ? aside_dir() : open_dir(false);
      if (from == nullptr) continue;
      std::vector<open_use> uses;
      if (status st = read_open_uses(*from, &uses); st != status::ok)
        cannot_read(folder_of(legacy), st);
      for (const open_use& u : uses) {
        std::optional<forgotten_end> f = forgotten_at(bounds_, u.start, now);
        if (!f && !legacy) continue;
        bool done = false;
        if (std::optional<bool> gone = finish(*from, u)) {
          done = *gone;
        } else if (f) {
          done = close_as_forgotten(con, *from, u, *f);
        } else {
          // Set aside by an earlier desk across midnight: the student was
          // signed in anew then, which ended this use.
          done = sign_out(con, *from, u, aside_time(u));
        }
        if (!done) continue;
        ++c.closed;
        c.of_number = c.of_number || u.s.id == number;
      }
    }
    return c;
  }

  // What to say of the student `number` now, after scanning it.
  void scan(console& con, const std::string& number,
            std::optional<std::string>* next_scan) {
    int64_t now = minutes_of(now_());
    bool was_forgotten = close_forgotten(con, now, number).of_number;
    record_dir* open = open_dir(true);
    if (open == nullptr) return failed(con, sign_in_failed);
    std::optional<open_use> u = read_open(*open, number);
    // A claim a crash left would keep the student out for good; another
    // desk's, being placed now, is the use it signs in.
    if (!u && is_empty_claim(*open, number)) {
      if (status st = remove_left_placeholder(*open, number);
          st != status::ok) {
        cannot(open_path(number), st);
        return failed(con, sign_in_failed);
      }
      u = read_open(*open, number);
    }
    if (u) {
      if (std::optional<bool> gone = finish(*open, *u)) {
        if (!*gone) return failed(con, sign_in_failed);
        u.reset();
      }
    }
    if (u) {
      if (now >= u->start && now - u->start <= 1) {
        con.print(read_twice, {number, gbk(did_sign_in)});
        return;
      }
      // A clock behind the sign-in signs out at the sign-in.
      sign_out(con, *open, *u, std::max(now, u->start));
      return;
    }
    if (std::optional<int64_t> end = last_end(number);
        !was_forgotten && end && now >= *end && now - *end <= 1 &&
        !noted(number, record_bytes_of(number))) {
      con.print(read_twice, {number, gbk(did_sign_out)});
      return;
    }
    student s;
    s.id = number;
    if (!known(number, &s)) {
      con.print(new_student, {number});
      if (!ask(con, record_texts::clas_prompt, record_texts::bad_clas,
               clas_bytes, true, &s.clas, next_scan) ||
          !ask(con, record_texts::name_prompt, record_texts::bad_name,
               name_max_bytes, false, &s.name, next_scan))
        return;
      now = minutes_of(now_());
    }
    s.b = typed_time(now);
    switch (status st = create(*open, number, open_use_bytes(s))) {
      case status::ok:
        con.print(signed_in, {clock_text(now), s.name, number, s.clas});
        return;
      case status::exists:
        con.print(in_elsewhere, {number});
        return;
      default:
        cannot(open_path(number), st);
        return failed(con, sign_in_failed);
    }
  }

  // Lists the open uses, in order of sign-in.
  void list_in(console& con) {
    std::vector<open_use> in;
    if (record_dir* open = open_dir(false)) {
      std::vector<std::string> odd;
      if (status st = read_open_uses(*open, &in, &odd); st != status::ok)
        cannot_read(std::string(open_dir_name) + "/", st);
      for (const std::string& name : odd)
        say(err_, open_path(name), not_an_open_use);
    }
    if (in.empty()) return con.print(nobody_in);
    int64_t now = minutes_of(now_());
    con.print(who_is_in, {std::to_string(in.size())});
    std::vector<std::vector<std::string>> rows = {
        {gbk(head_number), gbk(head_name), gbk(head_clas), gbk(head_since),
         gbk(head_minutes)}};
    for (const open_use& u : in)
      rows.push_back({u.s.id, u.s.name, u.s.clas,
                      span_text(u.start, now, now).first,
                      std::to_string(std::max<int64_t>(0, now - u.start))});
    print_rows(con, rows);
  }

  // Closes every open use: the forgotten at their bounds, the others at
  // `at` (minutes into today) or now; gives how many.
  size_t close(console& con, std::optional<int> at) {
    int64_t now = minutes_of(now_());
    int64_t end = at ? day_of(now) * minutes_per_day + *at : now;
    // A time to come is judged as it will be then.
    size_t closed = close_forgotten(con, std::max(now, end)).closed;
    if (record_dir* from = open_dir(false)) {
      std::vector<open_use> uses;
      if (status st = read_open_uses(*from, &uses); st != status::ok)
        cannot_read(folder_of(false), st);
      for (const open_use& u : uses) {
        if (finish(*from, u)) continue;
        if (u.start > end) {
          con.print(after_at,
                    {u.s.name, u.s.id, span_text(u.start, now, now).first,
                     clock_text(end)});
          continue;
        }
        if (sign_out(con, *from, u, end)) ++closed;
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

  static std::string folder_of(bool legacy) {
    return std::string(open_dir_name) + "/" +
           (legacy ? std::string(forgotten_dir_name) + "/" : "");
  }

  static std::string open_path(std::string_view name) {
    return std::string(open_dir_name) + "/" + std::string(name);
  }

  void cannot(const std::string& what, status st) {
    say(err_, what, cannot_write, {error_reason(st.error())});
    status_ = checkin_partial;
  }
  void cannot_read(const std::string& what, status st) {
    say(err_, what, checkin_texts::cannot_read, {error_reason(st.error())});
    status_ = checkin_partial;
  }

  // Removes `name` of `in`, said when it cannot be: true when gone.
  bool removed(record_dir& in, const std::string& name,
               const std::string& shown) {
    status st = in.remove(name);
    if (st == status::ok || st == status::not_found) return true;
    cannot(shown, st);
    return false;
  }

  record_dir* open_dir(bool make) {
    if (!open_) {
      int error = 0;
      open_ = dir_.subdir(open_dir_name, make, &error);
      if (!open_ && make && !open_said_) {
        say(err_, std::string(open_dir_name) + "/", cannot_write,
            {error_reason(error)});
        open_said_ = true;
        status_ = checkin_partial;
      }
    }
    return open_.get();
  }

  // Where an earlier desk set forgotten uses aside, if there is one.
  record_dir* aside_dir() {
    record_dir* open = open_dir(false);
    if (open == nullptr) return nullptr;
    if (!aside_) {
      int error = 0;
      aside_ = open->subdir(forgotten_dir_name, false, &error);
    }
    return aside_.get();
  }

  record_dir* notes_dir() {
    record_dir* open = open_dir(true);
    if (open == nullptr) return nullptr;
    if (!notes_) {
      int error = 0;
      notes_ = open->subdir(closed_dir_name, true, &error);
      if (!notes_)
        say(err_, std::string(closed_prefix), cannot_write,
            {error_reason(error)});
    }
    return notes_.get();
  }

  // When an earlier desk set the use `u` aside, as its name says.
  static int64_t aside_time(const open_use& u) {
    size_t dot = u.file.find('.');
    std::optional<int64_t> s =
        dot == std::string::npos
            ? std::nullopt
            : seconds_of_stamp(std::string_view(u.file).substr(dot + 1, 15));
    return s ? std::max(u.start, minutes_of(local_time_of(*s))) : u.start;
  }

  std::optional<open_use> read_open(record_dir& in, const std::string& file) {
    std::string bytes;
    if (in.read(file, access::read, 4096, &bytes) != status::ok)
      return std::nullopt;
    return read_open_use(file, bytes);
  }

  // The student's record, when there is one that reads back.
  std::optional<std::pair<student, use>> record_of(const std::string& number) {
    std::string bytes;
    std::string file = record_file_name(number);
    student s;
    use u;
    if (dir_.read(file, access::read, max_record_bytes, &bytes) != status::ok ||
        !read_use(file, bytes, codec_, &s, &u).ok())
      return std::nullopt;
    return std::pair{s, u};
  }

  // Finishes an open use whose start, class and name the record holds
  // already (a crash came between the record and the open file's
  // removal): nothing when it is no such use, else whether it is gone.
  std::optional<bool> finish(record_dir& from, const open_use& u) {
    std::optional<std::pair<student, use>> r = record_of(u.s.id);
    if (!r) return std::nullopt;
    const student& s = r->first;
    if (s.clas != u.s.clas || s.name != u.s.name || r->second.start != u.start)
      return std::nullopt;
    return removed(from, u.file, open_path(u.file));
  }

  // The bytes of the student's record; none when it cannot be read.
  std::string record_bytes_of(const std::string& number) {
    std::string bytes;
    if (dir_.read(record_file_name(number), access::read, max_record_bytes,
                  &bytes) != status::ok)
      bytes.clear();
    return bytes;
  }

  // When the student's record ends, if it reads back as a use.
  std::optional<int64_t> last_end(const std::string& number) {
    std::optional<std::pair<student, use>> r = record_of(number);
    if (!r) return std::nullopt;
    return r->second.end;
  }

  // Fills the class and name of `s` from the newest version the directory
  // knows of its number: the record, else the history's newest.
  bool known(const std::string& number, student* s) {
    std::optional<student> found;
    if (std::optional<std::pair<student, use>> r = record_of(number))
      found = r->first;
    if (!found) found = newest_in_history(number);
    if (!found) return false;
    s->clas = found->clas;
    s->name = found->name;
    return true;
  }

  std::optional<student> newest_in_history(const std::string& number) {
    record_dir* h = past_.dir(false);
    std::vector<std::string> names;
    if (h == nullptr) return std::nullopt;
    // What the history could not give, the attendant is asked.
    if (status st = h->list(record_suffix, &names); st != status::ok)
      cannot_read(std::string(history_prefix), st);
    std::optional<history_entry> newest;
    std::string newest_name;
    for (const std::string& name : names) {
      std::optional<history_entry> e = parse_history_name(name);
      if (!e || e->stem != number || e->why == left_why::withdrawn) continue;
      if (!newest || e->when > newest->when ||
          (e->when == newest->when && e->n > newest->n)) {
        newest = e;
        newest_name = name;
      }
    }
    std::string bytes;
    student v;
    use u;
    if (newest &&
        h->read(newest_name, access::read, max_record_bytes, &bytes) ==
            status::ok &&
        read_use(record_file_name(number), bytes, codec_, &v, &u).ok())
      return v;
    return std::nullopt;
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
      if (number.size() == id_bytes && all_digits(number)) {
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

  // Writes `bytes` as the student's record, the record there kept in the
  // history: said when it cannot be.
  bool write_record(console& con, const student& s, const std::string& bytes) {
    std::string file = record_file_name(s.id);
    status st = create(dir_, file, bytes);
    if (st == status::exists) st = replace_record(dir_, file, {bytes}, past_);
    if (st == status::ok) return true;
    cannot(file, st);
    failed(con, sign_out_failed);
    return false;
  }

  // Writes the record of `u` ending at `end` and closes it: true when done.
  bool sign_out(console& con, record_dir& from, const open_use& u,
                int64_t end) {
    student s = u.s;
    s.e = typed_time(end);
    if (!write_record(con, s, record_bytes(s))) return false;
    // The use is the record now; an open file left here is finished by the
    // next scan.
    removed(from, u.file, open_path(u.file));
    auto [since, until] = span_text(u.start, end, minutes_of(now_()));
    con.print(signed_out, {clock_text(end), s.name, s.id, since, until,
                           std::to_string(end - u.start), fee(end - u.start)});
    return true;
  }

  // Closes a forgotten use at its bound: noted first, so that a crash
  // after the record leaves its mark once, then written as the record.
  bool close_as_forgotten(console& con, record_dir& from, const open_use& u,
                          const forgotten_end& f) {
    student s = u.s;
    s.e = typed_time(f.end);
    std::string bytes = record_bytes(s);
    note(s.id, closed_note_bytes(bytes, f.bound));
    if (!write_record(con, s, bytes)) return false;
    removed(from, u.file, open_path(u.file));
    auto [since, until] = span_text(u.start, f.end, minutes_of(now_()));
    con.print(forgotten_closed,
              {forgotten_mark(f.bound), s.name, s.id, since, until,
               std::to_string(f.end - u.start), fee(f.end - u.start)});
    return true;
  }

  // Whether open/closed/ holds a note of the student `number` that starts
  // with `bytes`: the record as the desk closed a forgotten use.
  bool noted(const std::string& number, const std::string& bytes) {
    record_dir* open = open_dir(false);
    int error = 0;
    std::unique_ptr<record_dir> notes =
        open ? open->subdir(closed_dir_name, false, &error) : nullptr;
    if (!notes || bytes.empty()) return false;
    std::vector<std::string> names;
    if (status st = notes->list(record_suffix, &names); st != status::ok)
      cannot_read(std::string(closed_prefix), st);
    for (const std::string& name : names) {
      std::string there;
      if (name.starts_with(number + ".") &&
          notes->read(name, access::read, max_record_bytes, &there) ==
              status::ok &&
          there.starts_with(bytes))
        return true;
    }
    return false;
  }

  // Puts the note `bytes` of the student `number` in open/closed/, unless
  // an earlier run that was cut short put it there already.
  void note(const std::string& number, const std::string& bytes) {
    record_dir* notes = notes_dir();
    if (notes == nullptr) return;
    std::vector<std::string> names;
    // Without the listing a note may come twice: said, and written.
    if (status st = notes->list(record_suffix, &names); st != status::ok)
      cannot_read(std::string(closed_prefix), st);
    for (const std::string& name : names) {
      std::string there;
      if (name.starts_with(number + ".") &&
          notes->read(name, access::read, bytes.size() + 1, &there) ==
              status::ok &&
          there == bytes)
        return;
    }
    local_time when = now_();
    std::string placed;
    status st = create_new(
        *notes, [&](int n) { return closed_note_name(number, when, n); },
        [&](output_sink& out) { return out.write(bytes); }, &placed);
    if (st != status::ok)
      cannot(std::string(closed_prefix) + closed_note_name(number, when, 1),
             st);
  }

  std::string fee(int64_t minutes) const {
    if (!opt_.price) return "";
    return gbk_filled(fee_part, {yuan_text(fee_fen(*opt_.price, minutes))});
  }

  static void print_rows(console& con,
                         const std::vector<std::vector<std::string>>& rows) {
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

  record_dir& dir_;
  const desk_options& opt_;
  desk_bounds bounds_;
  printer& err_;
  const desk_clock& now_;
  history past_;
  gbk_codec codec_;
  std::unique_ptr<record_dir> open_, aside_, notes_;
  bool open_said_ = false;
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
  desk_bounds bounds;
  bounds.max_hours = opt.max_hours.value_or(bounds.max_hours);
  bounds.closing = opt.closing;
  desk d(dir, opt, bounds, err, now);
  con.print(banner);
  d.keep_bounds();
  d.close_forgotten(con, minutes_of(now()));
  std::optional<std::string> pending;
  for (;;) {
    std::optional<std::string> line;
    if (pending) {
      line = std::move(pending);
      pending.reset();
    } else {
      con.print(scan_prompt);
      line = con.read_line();
      if (!line) con.print(input_ended);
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
  desk_bounds bounds = desk_bounds_of(dir);
  if (opt.max_hours) bounds.max_hours = *opt.max_hours;
  if (opt.closing) bounds.closing = opt.closing;
  desk d(dir, opt, bounds, err, now);
  struct no_input : input_source {
    size_t read(char*, size_t) override { return 0; }
  } none;
  console con(none, out);
  d.close(con, at);
  con.flush();
  return d.exit_status();
}

}  // namespace labdesk
