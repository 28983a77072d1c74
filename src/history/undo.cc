#include "history/undo.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "history/texts.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "records/history.h"
#include "records/record.h"
#include "records/use.h"

namespace labdesk {
namespace {

using namespace history_texts;

// One line of the listing, its cells GBK.
struct listed {
  int64_t when;  // sort key: when it left; the record there now last of all
  int n;
  std::vector<std::string> cells;
};

std::string left_at(int64_t seconds) {
  local_time t = local_time_of(seconds);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year,
                t.month, t.day, t.hour, t.minute, t.second);
  return buf;
}

// The cells of a version's record, or nothing when it holds none, which is
// said.
std::optional<std::vector<std::string>> record_cells(
    const std::string& file_name, const std::string& bytes,
    const std::string& shown, gbk_codec& codec, printer& err) {
  student s;
  use u;
  if (read_record(file_name, bytes, codec, &s) != record_fault::none ||
      use_of(s, &u) != use_fault::none) {
    say(err, program, shown, not_a_record, {""});
    return std::nullopt;
  }
  return std::vector<std::string>{s.id, s.clas, s.name, moment_text(u.start),
                                  moment_text(u.end)};
}

// Prints `rows` under the headers, each column as wide as its widest cell.
void print_table(const std::vector<std::vector<std::string>>& rows,
                 printer& out) {
  std::vector<std::string> heads;
  for (text t : {head_left, head_why, head_number, head_clas, head_name,
                 head_start, head_end, head_version})
    heads.push_back(gbk(t));
  std::vector<size_t> widths;
  for (const std::string& h : heads) widths.push_back(out.columns(h));
  for (const auto& r : rows)
    for (size_t i = 0; i < r.size(); ++i)
      widths[i] = std::max(widths[i], out.columns(r[i]));
  auto line = [&](const std::vector<std::string>& cells) {
    for (size_t i = 0; i < cells.size(); ++i) {
      if (i > 0) out.print(std::string_view("  "));
      out.print_visible(cells[i]);
      if (i + 1 < cells.size())
        out.print(std::string(
            widths[i] - std::min(widths[i], out.columns(cells[i])), ' '));
    }
    out.print(std::string_view("\n"));
  };
  line(heads);
  for (const auto& r : rows) line(r);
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
    say(err, program, shown_path(typed, enc), not_in_history);
    return std::nullopt;
  }
  if (!parse_history_name(*name)) {
    say(err, program, *name, not_a_version);
    return std::nullopt;
  }
  return name;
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
        dir.read(record, access::read, 1 << 20, &bytes) == status::ok)
      if (auto cells = record_cells(record, bytes, record, codec, err)) {
        cells->insert(cells->begin(), {gbk(current), ""});
        cells->push_back(record);
        rows.push_back({INT64_MAX, 0, std::move(*cells)});
      }
  }
  int error = 0;
  std::unique_ptr<record_dir> history =
      dir.subdir(history_dir_name, false, &error);
  if (!history && error != ENOENT) {
    say(err, program, history_prefix, cannot_list, {error_reason(error)});
    return history_wrong;
  }
  std::vector<std::string> names;
  if (history && history->list(record_suffix, &names) != status::ok) {
    say(err, program, history_prefix, cannot_list, {error_reason(EIO)});
    result = history_partial;
  }
  if (history)
    history->read_each(
        names, access::read, 1 << 20,
        [&](const std::string& name, status st, const std::string& bytes) {
          std::string shown = std::string(history_prefix) + name;
          std::optional<history_entry> h = parse_history_name(name);
          if (!h) {
            say(err, program, shown, not_a_version);
            return;
          }
          if (student && h->stem != *student) return;
          if (st != status::ok) {
            say(err, program, shown, cannot_read,
                {error_reason(st.error() != 0 ? st.error() : EIO)});
            result = history_partial;
            return;
          }
          std::optional<std::vector<std::string>> cells = record_cells(
              h->stem + std::string(record_suffix), bytes, shown, codec, err);
          if (!cells) return;
          cells->insert(
              cells->begin(),
              {left_at(h->when),
               gbk(h->why == left_why::replaced ? why_replaced : why_deleted)});
          cells->push_back(name);
          rows.push_back({h->when, h->n, std::move(*cells)});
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
  std::vector<std::vector<std::string>> cells;
  for (listed& r : rows) cells.push_back(std::move(r.cells));
  print_table(cells, out);
  return result;
}

int put_back(record_dir& dir, const std::string& typed, console_encoding enc,
             printer& out, printer& err) {
  int error = 0;
  std::unique_ptr<record_dir> history =
      dir.subdir(history_dir_name, false, &error);
  if (!history) {
    say(err, program, history_prefix, no_history);
    return history_wrong;
  }
  std::optional<std::string> version = version_named(*history, typed, enc, err);
  if (!version) return history_wrong;
  std::optional<history_entry> h = parse_history_name(*version);
  std::string record = h->stem + std::string(record_suffix);
  std::string now, bytes;
  if (status st = history->read(*version, access::read, 16 << 20, &bytes);
      st != status::ok) {
    say(err, program, std::string(history_prefix) + *version, cannot_read,
        {error_reason(st.error() != 0 ? st.error() : ENOENT)});
    return history_partial;
  }
  bool there =
      dir.read(record, access::read, bytes.size() + 1, &now) == status::ok;
  if (there && now == bytes) {
    out.print(already_current, {*version});
    return history_done;
  }
  // What is there now goes into the history first: nothing is lost.
  ::labdesk::history past(dir, err, program);
  std::string kept;
  if (there) {
    status st = past.keep(record, left_why::replaced, &kept);
    if (st == status::failed) {
      say(err, program, record, cannot_keep, {error_reason(st.error())});
      return history_partial;
    }
    there = st == status::ok;
  }
  std::string placed;
  status st = dir.copy_in(
      *history, *version, [&](int) { return record; }, there, &placed);
  if (st != status::ok) {
    if (there) past.take_back(kept);
    say(err, program, record, cannot_put_back,
        {error_reason(st.error() != 0 ? st.error() : EEXIST)});
    return history_partial;
  }
  if (there)
    out.print(put_back_kept,
              {*version, record, std::string(history_prefix) + kept});
  else
    out.print(put_back_done, {*version, record});
  return history_done;
}

int withdraw(record_dir& dir, const std::string& typed, console_encoding enc,
             printer& out, printer& err) {
  int error = 0;
  std::unique_ptr<record_dir> history =
      dir.subdir(history_dir_name, false, &error);
  if (!history) {
    say(err, program, history_prefix, no_history);
    return history_wrong;
  }
  std::optional<std::string> version = version_named(*history, typed, enc, err);
  if (!version) return history_wrong;
  std::optional<history_entry> h = parse_history_name(*version);
  if (h->why != left_why::replaced) {
    say(err, program, *version, only_replaced);
    return history_wrong;
  }
  local_time now = now_local();
  std::string record = h->stem + std::string(record_suffix);
  std::string placed;
  status st = history->copy_in(
      *history, *version,
      [&](int n) { return history_name(record, now, n, left_why::deleted); },
      false, &placed);
  if (st != status::ok) {
    say(err, program, *version, cannot_withdraw,
        {error_reason(st.error() != 0 ? st.error() : EIO)});
    return history_partial;
  }
  out.print(withdrawn, {*version, placed});
  return history_done;
}

}  // namespace labdesk
