#include "history/undo.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "history/texts.h"
#include "platform/errors.h"
#include "platform/placing.h"
#include "records/history.h"
#include "records/modify.h"
#include "records/reasons.h"
#include "records/record.h"
#include "records/use.h"

namespace labdesk {
namespace {

using namespace history_texts;

// The listing fits a terminal of this many columns.
constexpr size_t listing_columns = 80;

std::string left_at(int64_t seconds) {
  local_time t = local_time_of(seconds);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year,
                t.month, t.day, t.hour, t.minute, t.second);
  return buf;
}

text why_text(left_why why) {
  switch (why) {
    case left_why::replaced:
      return why_replaced;
    case left_why::deleted:
      return why_deleted;
    case left_why::withdrawn:
      return why_withdrawn;
    case left_why::reinstated:
      return why_reinstated;
    case left_why::imported:
      return why_imported;
  }
  return why_replaced;
}

// One version of the listing, its cells GBK.
struct listed {
  int64_t when;  // sort key: when it left; the record there now last of all
  int n;
  std::vector<std::string> cells;  // why, number, class, name, start, end
  std::string when_text, file;     // when it left ("" for the record), name
};

// The cells of a version's record, or nothing when it holds none, which is
// said with why.
std::optional<std::vector<std::string>> record_cells(
    const std::string& file_name, const std::string& bytes,
    const std::string& shown, gbk_codec& codec, printer& err) {
  student s;
  use u;
  if (std::optional<text> why =
          why_no_use(read_use(file_name, bytes, codec, &s, &u))) {
    say(err, shown, not_a_record, {gbk(*why)});
    return std::nullopt;
  }
  return std::vector<std::string>{s.id, s.clas, s.name, moment_text(u.start),
                                  moment_text(u.end)};
}

// Prints `rows` under the heads, each column as wide as its widest cell;
// when it leaves and its file's name on the same line where 80 columns
// hold it all, else on a line of their own below.
void print_table(const std::vector<listed>& rows, printer& out) {
  std::vector<std::string> heads;
  for (text t :
       {head_why, head_number, head_clas, head_name, head_start, head_end})
    heads.push_back(gbk(t));
  std::vector<size_t> widths;
  for (const std::string& h : heads) widths.push_back(out.columns(h));
  size_t when_width = out.columns(gbk(head_left)), file_width = 0;
  for (const listed& r : rows) {
    for (size_t i = 0; i < r.cells.size(); ++i)
      widths[i] = std::max(widths[i], out.columns(r.cells[i]));
    when_width = std::max(when_width, out.columns(r.when_text));
    file_width = std::max(file_width, out.columns(r.file));
  }
  size_t wide = when_width + 2 + file_width;
  for (size_t w : widths) wide += w + 2;
  bool one_line = wide <= listing_columns;
  auto cells = [&](const std::vector<std::string>& c, bool last_padded) {
    for (size_t i = 0; i < c.size(); ++i) {
      if (i > 0) out.print(std::string_view("  "));
      out.print_visible(c[i]);
      if (i + 1 < c.size() || last_padded)
        out.print(std::string(
            widths[i] - std::min(widths[i], out.columns(c[i])), ' '));
    }
  };
  auto pad = [&](const std::string& s, size_t w) {
    out.print_visible(s);
    out.print(std::string(w - std::min(w, out.columns(s)), ' '));
  };
  if (one_line) {
    pad(gbk(head_left), when_width);
    out.print(std::string_view("  "));
    cells(heads, true);
    out.print(std::string_view("  "));
    out.print(head_version);
    out.print(std::string_view("\n"));
    for (const listed& r : rows) {
      pad(r.when_text.empty() ? gbk(current) : r.when_text, when_width);
      out.print(std::string_view("  "));
      cells(r.cells, true);
      out.print(std::string_view("  "));
      out.print_visible(r.file);
      out.print(std::string_view("\n"));
    }
    return;
  }
  cells(heads, false);
  out.print(std::string_view("\n"));
  for (const listed& r : rows) {
    cells(r.cells, false);
    out.print(std::string_view("\n  "));
    if (!r.when_text.empty()) out.print(left_on, {r.when_text});
    out.print_visible(r.file);
    out.print(std::string_view("\n"));
  }
}

// The history file a typed VERSION names: its bytes, or else the GBK of
// what a UTF-8 terminal typed. Nothing, said, when there is none.
std::optional<std::string> version_named(record_dir& history,
                                         const std::string& typed,
                                         console_encoding enc, printer& err) {
  std::optional<std::string> name;
  if (is_bare_name(typed) && history.exists(typed)) {
    name = typed;
  } else if (enc == console_encoding::utf8) {
    std::optional<std::string> gbk = gbk_codec().from_utf8(typed);
    if (gbk && is_bare_name(*gbk) && history.exists(*gbk)) name = gbk;
  }
  if (!name) {
    say(err, shown_path(typed, enc), not_in_history);
    return std::nullopt;
  }
  return name;
}

// A version as labdesk-history takes one: its entry and bytes.
struct version_file {
  std::string name;  // in the history
  history_entry entry;
  std::string bytes;
  std::string record;  // the record file it is a version of
};

// Opens the version `typed` names in `history`: a file named as a version,
// a regular file of the history itself (no link out of it), at most a
// record's size, holding a record of the number its name says. Nothing,
// said with why, for anything else; `result` the exit status then.
std::optional<version_file> open_version(record_dir& history,
                                         const std::string& typed,
                                         console_encoding enc, printer& err,
                                         int* result) {
  *result = history_wrong;
  std::optional<std::string> name = version_named(history, typed, enc, err);
  if (!name) return std::nullopt;
  version_file v;
  v.name = *name;
  if (std::optional<text> why =
          why_no_version(read_history_name(v.name, &v.entry))) {
    say(err, v.name, not_a_version, {gbk(*why)});
    return std::nullopt;
  }
  v.record = v.entry.stem + std::string(record_suffix);
  status st =
      history.read(v.name, access::read_here, max_record_bytes + 1, &v.bytes);
  std::optional<text> why;
  if (st == status::not_found)
    why = not_regular;
  else if (st == status::failed && st.error() == ELOOP)
    why = is_link;
  else if (st == status::ok && v.bytes.size() > max_record_bytes)
    why = too_big;
  if (why) {
    say(err, std::string(history_prefix) + v.name, not_a_version, {gbk(*why)});
    return std::nullopt;
  }
  if (st != status::ok) {
    say(err, std::string(history_prefix) + v.name, cannot_read,
        {error_reason(st.error())});
    *result = history_partial;
    return std::nullopt;
  }
  gbk_codec codec;
  student s;
  use u;
  if (std::optional<text> no =
          why_no_use(read_use(v.record, v.bytes, codec, &s, &u))) {
    say(err, std::string(history_prefix) + v.name, not_a_record, {gbk(*no)});
    return std::nullopt;
  }
  return v;
}

std::unique_ptr<record_dir> history_of(record_dir& dir, printer& err) {
  int error = 0;
  std::unique_ptr<record_dir> history =
      dir.subdir(history_dir_name, false, &error);
  if (!history) say(err, history_prefix, no_history);
  return history;
}

// Adds a reinstatement of the withdrawal `v`: its bytes count again.
int reinstate(record_dir& dir, const version_file& v, printer& out,
              printer& err, const local_clock& clock) {
  ::labdesk::history past(dir, err, clock);
  std::string placed;
  record_dir* h = past.dir(false);
  status st = h == nullptr ? status(status::failed, ENOENT)
                           : past.add_copy(*h, v.name, v.record,
                                           left_why::reinstated, &placed);
  if (st != status::ok) {
    say(err, v.name, cannot_reinstate, {error_reason(st.error())});
    return history_partial;
  }
  out.print(reinstated, {v.name, placed});
  return history_done;
}

}  // namespace

int list_versions(record_dir& dir, const std::optional<std::string>& student,
                  printer& out, printer& err) {
  int result = history_done;
  gbk_codec codec;
  std::vector<listed> rows;
  if (student) {
    std::string record = record_file_name(*student);
    std::string bytes;
    if (is_bare_name(record) &&
        dir.read(record, access::read, max_record_bytes + 1, &bytes) ==
            status::ok)
      if (auto cells = record_cells(record, bytes, record, codec, err)) {
        cells->insert(cells->begin(), gbk(current));
        rows.push_back({INT64_MAX, 0, std::move(*cells), "", record});
      }
  }
  int error = 0;
  std::unique_ptr<record_dir> history =
      dir.subdir(history_dir_name, false, &error);
  if (!history && error != ENOENT) {
    say(err, history_prefix, cannot_list, {error_reason(error)});
    return history_wrong;
  }
  std::vector<std::string> names;
  std::vector<unlisted_entry> others;
  if (history) {
    status st = history->list(record_suffix, &names, &others);
    if (st != status::ok) {
      say(err, history_prefix, cannot_list, {error_reason(st.error())});
      result = history_partial;
    }
  }
  for (const unlisted_entry& e : others)
    if (!student || e.name.starts_with(*student + "."))
      say(err, std::string(history_prefix) + e.name, not_a_version,
          {gbk(not_regular)});
  if (history)
    history->read_each(
        names, access::read_here, max_record_bytes + 1,
        [&](const std::string& name, status st, const std::string& bytes) {
          std::string shown = std::string(history_prefix) + name;
          history_entry h;
          if (std::optional<text> why =
                  why_no_version(read_history_name(name, &h))) {
            say(err, shown, not_a_version, {gbk(*why)});
            return;
          }
          if (student && h.stem != *student) return;
          if (st != status::ok) {
            say(err, shown, st.error() == ELOOP ? not_a_version : cannot_read,
                {st.error() == ELOOP ? gbk(is_link)
                                     : error_reason(st.error())});
            if (st.error() != ELOOP) result = history_partial;
            return;
          }
          if (bytes.size() > max_record_bytes) {
            say(err, shown, not_a_version, {gbk(too_big)});
            return;
          }
          std::optional<std::vector<std::string>> cells = record_cells(
              h.stem + std::string(record_suffix), bytes, shown, codec, err);
          if (!cells) return;
          cells->insert(cells->begin(), gbk(why_text(h.why)));
          rows.push_back(
              {h.when, h.n, std::move(*cells), left_at(h.when), name});
        });
  std::stable_sort(rows.begin(), rows.end(),
                   [](const listed& a, const listed& b) {
                     if (a.when != b.when) return a.when > b.when;
                     return a.n > b.n;
                   });
  if (rows.empty()) {
    out.print(no_versions);
    return result;
  }
  print_table(rows, out);
  return result;
}

int put_back(record_dir& dir, const std::string& typed, console_encoding enc,
             printer& out, printer& err, const local_clock& clock) {
  std::unique_ptr<record_dir> history = history_of(dir, err);
  if (!history) return history_wrong;
  int result = history_done;
  std::optional<version_file> v =
      open_version(*history, typed, enc, err, &result);
  if (!v) return result;
  if (v->entry.why == left_why::withdrawn)
    return reinstate(dir, *v, out, err, clock);
  std::string now;
  bool there = dir.read(v->record, access::read, v->bytes.size() + 1, &now) ==
               status::ok;
  if (there && now == v->bytes) {
    out.print(already_current, {v->name});
    return history_done;
  }
  // The version comes back with its own mode and time.
  entry_info version_info;
  if (status st = history->look(v->name, false, &version_info);
      st != status::ok) {
    say(err, std::string(history_prefix) + v->name, cannot_read,
        {error_reason(st.error())});
    return history_partial;
  }
  if (!there) {
    // Nothing there: the version is the record again, never over one
    // another station entered meanwhile.
    std::string placed;
    status st = copy_in(
        *history, v->name, dir, [&](int) { return v->record; }, &placed);
    if (st != status::ok) {
      say(err, v->record, cannot_put_back, {error_reason(st.error())});
      return history_partial;
    }
    out.print(put_back_done, {v->name, v->record});
    return history_done;
  }
  // What is there now goes into the history first, as a modification keeps
  // it, and so does whatever another station put there meanwhile: nothing
  // is lost.
  ::labdesk::history past(dir, err, clock);
  std::string kept;
  status st = replace_record(
      dir, v->record, {v->bytes, &version_info, version_info.id.mtime_ns}, past,
      &kept);
  if (st != status::ok) {
    say(err, v->record, kept.empty() ? cannot_keep : cannot_put_back,
        {error_reason(st.error())});
    return history_partial;
  }
  out.print(put_back_kept,
            {v->name, v->record, std::string(history_prefix) + kept});
  return history_done;
}

int withdraw(record_dir& dir, const std::string& typed, console_encoding enc,
             printer& out, printer& err, const local_clock& clock) {
  std::unique_ptr<record_dir> history = history_of(dir, err);
  if (!history) return history_wrong;
  int result = history_done;
  std::optional<version_file> v =
      open_version(*history, typed, enc, err, &result);
  if (!v) return result;
  if (v->entry.why == left_why::withdrawn) {
    say(err, v->name, already_withdrawn);
    return history_wrong;
  }
  // The record itself is a use until it is deleted: withdrawing a copy of
  // it would say the report no longer counts what it still counts.
  std::string now;
  if (dir.read(v->record, access::read, v->bytes.size() + 1, &now) ==
          status::ok &&
      now == v->bytes) {
    say(err, v->name, is_the_record, {v->record});
    return history_wrong;
  }
  ::labdesk::history past(dir, err, clock);
  std::string placed;
  status st =
      past.add_copy(*history, v->name, v->record, left_why::withdrawn, &placed);
  if (st != status::ok) {
    say(err, v->name, cannot_withdraw, {error_reason(st.error())});
    return history_partial;
  }
  out.print(withdrawn, {v->name, placed});
  return history_done;
}

}  // namespace labdesk
