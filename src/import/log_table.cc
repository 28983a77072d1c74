#include "import/log_table.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <string_view>

#include "import/moments.h"

namespace labdesk {
namespace {

struct head_word {
  std::string_view word;  // lower case
  log_field field;
};

// Every head a log may give a field, in Chinese and English; the times'
// short heads are those of a log with a date column.
constexpr head_word head_words[] = {
    {"学号", log_field::number},    {"number", log_field::number},
    {"班级", log_field::clas},      {"class", log_field::clas},
    {"姓名", log_field::name},      {"name", log_field::name},
    {"上机时间", log_field::start}, {"上机", log_field::start},
    {"开始", log_field::start},     {"开始时间", log_field::start},
    {"start", log_field::start},    {"下机时间", log_field::end},
    {"下机", log_field::end},       {"结束", log_field::end},
    {"结束时间", log_field::end},   {"end", log_field::end},
    {"日期", log_field::date},      {"date", log_field::date},
};

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

const log_cell* cell_at(const log_row& row, int column) {
  if (column < 0 || static_cast<size_t>(column) >= row.cells.size())
    return nullptr;
  return &row.cells[static_cast<size_t>(column)];
}

bool is_empty(const log_cell* c) {
  return c == nullptr || (c->text.empty() && !c->number);
}

// A number cell's whole value as digits, as a sheet shows a student
// number or a class typed as a number; its text otherwise.
std::string text_of(const log_cell& c) {
  if (c.number && !c.date && *c.number >= 0 && *c.number < 1e15 &&
      std::floor(*c.number) == *c.number) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%.0f", *c.number);
    return digits;
  }
  return c.text;
}

bool has_control(std::string_view s) {
  for (char c : s)
    if (is_control(c)) return true;
  return false;
}

// A cell as a moment: a date cell's serial, or its text.
std::optional<int64_t> moment_in(const log_cell& c, bool date1904) {
  if (c.number && c.date) return moment_of_serial(*c.number, date1904);
  return moment_of_text(c.text);
}

// A cell as a time of day: a time cell's fraction of a day, or its text.
std::optional<int64_t> time_in(const log_cell& c, bool date1904) {
  if (c.number && c.date) {
    if (*c.number < 0 || *c.number >= 1) return std::nullopt;
    std::optional<int64_t> m = moment_of_serial(*c.number + 1000, date1904);
    if (!m) return std::nullopt;
    return *m - *moment_of_serial(1000, date1904);
  }
  return time_of_day_text(c.text);
}

// A cell as a day, minutes of its midnight: a date cell, or a date typed
// alone or with a time.
std::optional<int64_t> day_in(const log_cell& c, bool date1904) {
  std::optional<int64_t> m;
  if (c.number && c.date)
    m = moment_of_serial(*c.number, date1904);
  else if (!(m = day_of_text(c.text)))
    m = moment_of_text(c.text);
  if (!m) return std::nullopt;
  return day_of(*m) * minutes_per_day;
}

}  // namespace

std::optional<log_columns> columns_of(const log_row& heads) {
  log_columns c;
  for (size_t i = 0; i < heads.cells.size(); ++i) {
    std::string head = lower(heads.cells[i].text);
    for (const head_word& w : head_words) {
      int& at = c.at[static_cast<size_t>(w.field)];
      if (head == w.word && at < 0) at = static_cast<int>(i);
    }
  }
  if (c[log_field::number] < 0 || c[log_field::start] < 0 ||
      c[log_field::end] < 0)
    return std::nullopt;
  return c;
}

bool names_every_field(const log_columns& c) {
  return c[log_field::clas] >= 0 && c[log_field::name] >= 0;
}

bool is_total_row(const log_row& row, const log_columns& c) {
  const log_cell* n = cell_at(row, c[log_field::number]);
  if (n == nullptr) return false;
  std::string t = lower(n->text);
  return t == "合计" || t == "总计" || t == "total";
}

bool is_blank(const log_row& row, const log_columns& c) {
  for (int at : c.at)
    if (!is_empty(cell_at(row, at))) return false;
  return true;
}

judged_row judge_row(const log_row& row, const log_columns& c, bool date1904,
                     bool overnight, gbk_codec& codec) {
  judged_row j;
  auto refuse = [&j](row_fault f, log_field where) {
    j.fault = f;
    j.where = where;
    return j;
  };
  for (size_t f = 0; f < log_fields; ++f) {
    const log_cell* cell = cell_at(row, c.at[f]);
    if (cell != nullptr && cell->undecodable)
      return refuse(row_fault::undecodable, static_cast<log_field>(f));
  }

  const log_cell* number = cell_at(row, c[log_field::number]);
  if (is_empty(number)) return refuse(row_fault::no_number, log_field::number);
  j.s.id = text_of(*number);
  if (j.s.id.size() != id_bytes ||
      j.s.id.find_first_not_of("0123456789") != std::string::npos)
    return refuse(row_fault::number_not_digits, log_field::number);

  // The class and the name as GBK text, as records hold them.
  for (log_field f : {log_field::clas, log_field::name}) {
    const log_cell* cell = cell_at(row, c[f]);
    if (is_empty(cell))
      return refuse(
          f == log_field::clas ? row_fault::no_clas : row_fault::no_name, f);
    std::string utf8 = text_of(*cell);
    if (has_control(utf8)) return refuse(row_fault::control, f);
    std::optional<std::string> gbk = codec.from_utf8(utf8);
    if (!gbk) return refuse(row_fault::not_gbk, f);
    (f == log_field::clas ? j.s.clas : j.s.name) = std::move(*gbk);
  }
  if (j.s.name.size() > name_max_bytes)
    return refuse(row_fault::name_too_long, log_field::name);
  j.odd_clas = j.s.clas.size() != clas_bytes;

  // The times: each a moment of its own, or a time of the row's date.
  std::optional<int64_t> day;
  bool day_read = false;
  int64_t times[2] = {0, 0};
  bool of_day[2] = {false, false};
  for (int k = 0; k < 2; ++k) {
    log_field f = k == 0 ? log_field::start : log_field::end;
    const log_cell* cell = cell_at(row, c[f]);
    if (is_empty(cell))
      return refuse(k == 0 ? row_fault::no_start : row_fault::no_end, f);
    row_fault bad = k == 0 ? row_fault::bad_start : row_fault::bad_end;
    if (std::optional<int64_t> m = moment_in(*cell, date1904);
        m && !(cell->number && *cell->number < 1)) {
      times[k] = *m;
      continue;
    }
    std::optional<int64_t> t = time_in(*cell, date1904);
    if (!t || c[log_field::date] < 0) return refuse(bad, f);
    if (!day_read) {
      day_read = true;
      const log_cell* d = cell_at(row, c[log_field::date]);
      if (is_empty(d)) return refuse(row_fault::bad_date, log_field::date);
      day = day_in(*d, date1904);
      if (!day) return refuse(row_fault::bad_date, log_field::date);
    }
    times[k] = *day + *t;
    of_day[k] = true;
  }
  if (times[1] < times[0]) {
    // Past midnight: only when the log says its ends may be.
    if (!(of_day[0] && of_day[1] && overnight))
      return refuse(row_fault::end_before_start, log_field::end);
    times[1] += minutes_per_day;
  }
  j.s.b = typed_time(times[0]);
  j.s.e = typed_time(times[1]);
  j.bytes = record_bytes(j.s);
  student back;
  if (!read_use(record_file_name(j.s.id), j.bytes, codec, &back, &j.u).ok())
    return refuse(row_fault::bad_end, log_field::end);
  return j;
}

std::string column_name(int column) {
  std::string name;
  for (int n = column + 1; n > 0; n = (n - 1) / 26)
    name.insert(name.begin(), static_cast<char>('A' + (n - 1) % 26));
  return name;
}

}  // namespace labdesk
