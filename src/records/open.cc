/*
 * Keeps track of uses that have begun but not ended, and works out when one whose end was
 * forgotten counts as over. An open use is stored as the head of a record, and the desk's limits
 * as a small text of keyed lines. A closed note is a whole five-line record followed by a line
 * saying which limit ended it. The readers return nothing for bytes they do not accept in full,
 * and count_open_uses combines uses and limits into totals. Starts and ends are counted in
 * minutes.
 */
#include "records/open.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "records/texts.h"
#include "records/use.h"

namespace labdesk {
namespace {

constexpr std::string_view max_hours_key = "max-hours ";
constexpr std::string_view closing_key = "closing ";

// HH:MM as minutes into the day, or nothing.
std::optional<int> clock_value(std::string_view s) {
  if (s.size() != 5 || s[2] != ':') return std::nullopt;
  auto two = [&](size_t at) -> std::optional<int> {
    if (s[at] < '0' || s[at] > '9' || s[at + 1] < '0' || s[at + 1] > '9')
      return std::nullopt;
    return (s[at] - '0') * 10 + (s[at + 1] - '0');
  };
  // The size check above keeps both reads inside the text. "08:30" gives 8 * 60 + 30 = 510;
  // "24:00" is refused.
  std::optional<int> h = two(0), m = two(3);
  if (!h || !m || *h > 23 || *m > 59) return std::nullopt;
  return *h * 60 + *m;
}

std::string clock_value_text(int minutes) {
  char hhmm[16];
  std::snprintf(hhmm, sizeof hhmm, "%02d:%02d", minutes / 60, minutes % 60);
  return hhmm;
}

}  // namespace

std::string open_use_bytes(const student& s) { return record_head_bytes(s); }

std::optional<open_use> read_open_use(const std::string& file,
                                      std::string_view bytes) {
  open_use u;
  u.file = file;
  if (parse_record_head(bytes, &u.s) != record_fault::none) return std::nullopt;
  // The start is a real moment as a use's is.
  student whole = u.s;
  // A head has no end, so the start stands in for it and use_of can check the date and time; only
  // the start is kept from the result.
  whole.e = whole.b;
  use got;
  if (use_of(whole, &got) != use_fault::none) return std::nullopt;
  u.start = got.start;
  return u;
}

std::string desk_bounds_bytes(const desk_bounds& b) {
  std::string s =
      std::string(max_hours_key) + std::to_string(b.max_hours) + "\r\n";
  if (b.closing)
    s += std::string(closing_key) + clock_value_text(*b.closing) + "\r\n";
  return s;
}

// One bad or unknown line refuses the whole text, so limits are never half applied. Blank lines
// are skipped, a repeated key takes its last value, and max-hours must be present while closing
// may be missing.
std::optional<desk_bounds> read_desk_bounds(std::string_view bytes) {
  desk_bounds b;
  bool hours = false;
  while (!bytes.empty()) {
    size_t end = bytes.find('\n');
    std::string_view line = bytes.substr(0, end);
    // The last line may lack its newline: then the whole rest is the line, and clearing it ends
    // the loop.
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.starts_with(max_hours_key)) {
      std::string_view n = line.substr(max_hours_key.size());
      // Six digits at most keep stoll, and the later multiplication by 60, far from overflow.
      if (n.empty() || n.size() > 6 ||
          !std::all_of(n.begin(), n.end(),
                       [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
      b.max_hours = std::stoll(std::string(n));
      if (b.max_hours < 1) return std::nullopt;
      hours = true;
    } else if (line.starts_with(closing_key)) {
      b.closing = clock_value(line.substr(closing_key.size()));
      if (!b.closing) return std::nullopt;
    } else if (!line.empty()) {
      return std::nullopt;
    }
  }
  if (!hours) return std::nullopt;
  return b;
}

// A missing directory, an unreadable file and a refused text all give the default limits.
desk_bounds desk_bounds_of(record_dir& dir) {
  int error = 0;
  std::unique_ptr<record_dir> open = dir.subdir(open_dir_name, false, &error);
  std::string bytes;
  if (open &&
      open->read(desk_file_name, access::read, 4096, &bytes) == status::ok)
    if (std::optional<desk_bounds> b = read_desk_bounds(bytes)) return *b;
  return desk_bounds{};
}

// The earlier limit wins, and closing wins a tie. With 12 hours and closing at 22:00, a start at
// 20:00 ends at 22:00 that day. A start at 22:00 takes the next day's closing, so the 12 hours end
// it first, at 10:00.
forgotten_end forgotten_end_of(const desk_bounds& b, int64_t start) {
  forgotten_end f{start + b.max_hours * 60, forgotten_bound::max_hours};
  if (b.closing) {
    int64_t closing = day_of(start) * minutes_per_day + *b.closing;
    if (closing <= start) closing += minutes_per_day;
    if (closing <= f.end) f = {closing, forgotten_bound::closing};
  }
  return f;
}

std::optional<forgotten_end> forgotten_at(const desk_bounds& b, int64_t start,
                                          int64_t now) {
  forgotten_end f = forgotten_end_of(b, start);
  // At the very minute of the limit the use still counts as present.
  if (now <= f.end) return std::nullopt;
  return f;
}

// read_closed_note compares against these same bytes, so changing either text makes notes already
// written unreadable.
std::string forgotten_mark(forgotten_bound b) {
  return gbk(b == forgotten_bound::closing ? record_texts::forgotten_by_closing
                                           : record_texts::forgotten_by_hours);
}

// The record must be five lines, the last with its newline, because the mark is appended directly
// and the reader finds it by counting newlines.
std::string closed_note_bytes(std::string_view record, forgotten_bound b) {
  return std::string(record) + forgotten_mark(b) + "\r\n";
}

std::string closed_note_name(std::string_view number, const local_time& when,
                             int n) {
  std::string name(number);
  name.append(".").append(stamp_of(when));
  if (n > 1) name.append("-").append(std::to_string(n));
  return name.append(record_suffix);
}

std::optional<closed_note> read_closed_note(std::string_view name,
                                            std::string_view bytes,
                                            gbk_codec& codec) {
  size_t at = 0;
  // Leaves `at` just past the fifth newline, where the mark begins. Any further line stays in the
  // mark and makes the comparison fail.
  for (int line = 0; line < 5; ++line) {
    at = bytes.find('\n', at);
    if (at == std::string_view::npos) return std::nullopt;
    ++at;
  }
  std::string_view mark = bytes.substr(at);
  if (!mark.ends_with("\n")) return std::nullopt;
  mark.remove_suffix(1);
  if (mark.ends_with("\r")) mark.remove_suffix(1);
  closed_note n;
  if (mark == forgotten_mark(forgotten_bound::closing))
    n.bound = forgotten_bound::closing;
  else if (mark != forgotten_mark(forgotten_bound::max_hours))
    return std::nullopt;
  n.record = std::string(bytes.substr(0, at));
  student s;
  use u;
  // The note's name is cut at its first dot to get the record's own file name, which read_use is
  // given: "2018000001.20191015-143000-2.txt" becomes "2018000001.txt".
  size_t dot = name.find('.');
  std::string file =
      std::string(name.substr(0, dot)) + std::string(record_suffix);
  if (!read_use(file, n.record, codec, &s, &u).ok()) return std::nullopt;
  n.number = s.id;
  n.start = u.start;
  n.end = u.end;
  return n;
}

// One byte is enough to tell empty from not. A file that cannot be read is not taken for empty.
bool is_empty_claim(record_dir& in, const std::string& name) {
  std::string first;
  return in.read(name, access::read, 1, &first) == status::ok && first.empty();
}

// Replaces what `uses` held but appends to `not_uses`. The status speaks of the listing alone: a
// file that cannot be read or parsed goes into `not_uses`, and names obtained before a failed
// listing are still worked through.
status read_open_uses(record_dir& in, std::vector<open_use>* uses,
                      std::vector<std::string>* not_uses) {
  uses->clear();
  std::vector<std::string> names;
  status listed = in.list("", &names);
  for (const std::string& name : names) {
    if (name.starts_with(".")) continue;  // a write in progress, or ours
    std::string bytes;
    if (in.read(name, access::read, 4096, &bytes) == status::ok)
      if (std::optional<open_use> u = read_open_use(name, bytes)) {
        uses->push_back(std::move(*u));
        continue;
      }
    if (is_empty_claim(in, name)) continue;  // no use
    if (not_uses != nullptr) not_uses->push_back(name);
  }
  // Oldest first; uses that began in the same minute keep the order of the listing.
  std::stable_sort(
      uses->begin(), uses->end(),
      [](const open_use& a, const open_use& b) { return a.start < b.start; });
  return listed;
}

open_count count_open_uses(record_dir& dir, int64_t now) {
  open_count n;
  int error = 0;
  std::unique_ptr<record_dir> open = dir.subdir(open_dir_name, false, &error);
  if (!open) return n;
  desk_bounds bounds = desk_bounds_of(dir);
  std::vector<open_use> uses;
  n.read = read_open_uses(*open, &uses);
  for (const open_use& u : uses)
    ++(forgotten_at(bounds, u.start, now) ? n.forgotten : n.present);
  // What an earlier desk set aside is forgotten whatever its start.
  if (std::unique_ptr<record_dir> aside =
          open->subdir(forgotten_dir_name, false, &error)) {
    // The vector can be used again because read_open_uses clears it, so the uses counted above are
    // not added twice.
    status read = read_open_uses(*aside, &uses);
    // The first failure is the one reported; a good second listing does not hide it.
    if (read != status::ok && n.read == status::ok) n.read = read;
    n.forgotten += uses.size();
  }
  return n;
}

// The date must be a real one, since the result of days_of is used unchecked. Seconds are dropped.
int64_t minutes_of(const local_time& t) {
  return *days_of(t.year, static_cast<unsigned>(t.month),
                  static_cast<unsigned>(t.day)) *
             minutes_per_day +
         t.hour * 60 + t.minute;
}

}  // namespace labdesk
