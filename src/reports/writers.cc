/*
 * Settles the shape of a report before a row is written: a grouping picks the columns, and a
 * format picks the writer that lays them out. The layout from layout_for() may still be changed,
 * as add_lab_column() does, before make_writer() takes it. The writer then pulls its rows from a
 * row_source such as row_list. The text helpers are shared by the writers and keep no state.
 */
#include "reports/writers.h"

#include "reports/texts.h"
#include "reports/writer_kinds.h"

namespace labdesk {

using namespace report_texts;

// Hours do not wrap at a day: 1200 gives 20:00. The minutes are padded to two digits, so 125 gives
// 2:05.
std::string duration_text(int64_t minutes) {
  std::string mm = std::to_string(minutes % 60);
  return std::to_string(minutes / 60) + ":" + (mm.size() < 2 ? "0" : "") + mm;
}

// Values go straight to the result and are not searched, so a "{}" inside one stays. A slot past
// the last value is filled with nothing; values past the last slot are dropped.
std::string filled(text t, std::initializer_list<std::string_view> values) {
  std::string out;
  std::string_view rest = t.utf8;
  auto v = values.begin();
  for (size_t at; (at = rest.find("{}")) != std::string_view::npos;) {
    out += rest.substr(0, at);
    if (v != values.end()) out += *v++;
    rest.remove_prefix(at + 2);
  }
  return out += rest;
}

text sheet_text(grouping by) {
  switch (by) {
    case grouping::clas:
      return sheet_by_class;
    case grouping::day:
      return sheet_by_day;
    case grouping::month:
      return sheet_by_month;
    case grouping::hour:
      return sheet_by_hour;
    case grouping::student:
      return sheet_by_student;
    case grouping::weekday:
      return sheet_by_weekday;
    case grouping::weekhour:
      return sheet_by_weekhour;
    case grouping::lab:
      return sheet_by_lab;
    default:
      return sheet_by_none;
  }
}

// The total is the one the list was built with, not a sum made here. The rows stay unchanged, so
// another pass gives the same.
totals row_list::each_row(const std::function<void(const report_row&)>& each) {
  for (const report_row& r : rows_) each(r);
  return total_;
}

report_layout layout_for(grouping by, bool priced) {
  report_layout l;
  switch (by) {
    case grouping::none:
      // A row's labels must come in this order: the xlsx writer matches them to columns by
      // position.
      l.labels = {{"number", head_number},
                  {"class", head_clas},
                  {"name", head_name},
                  {"start", head_start},
                  {"end", head_end}};
      break;
    case grouping::clas:
      l.labels = {{"class", head_clas}};
      break;
    case grouping::day:
      l.labels = {{"day", head_day}};
      break;
    case grouping::month:
      l.labels = {{"month", head_month}};
      break;
    case grouping::hour:
      l.labels = {{"hour", head_hour}};
      break;
    case grouping::weekday:
      l.labels = {{"weekday", head_weekday}};
      break;
    case grouping::weekhour:
      l.labels = {{"weekday", head_weekday}, {"hour", head_hour}};
      l.grid = true;
      break;
    case grouping::student:
      l.labels = {
          {"number", head_number}, {"name", head_name}, {"class", head_clas}};
      break;
    case grouping::lab:
      l.labels = {{"lab", head_lab}};
      break;
  }
  l.records = by != grouping::none;
  // A spread grouping, such as the hours of the day, gets no fee column even when priced.
  l.fee = priced && !spread(by);
  l.bar = by != grouping::none && by != grouping::student;
  l.peak = by == grouping::day || by == grouping::weekhour;
  l.peak_at = by == grouping::day;
  return l;
}

// Rows must then carry the lab as their first label too. A second call would add a second column.
void add_lab_column(report_layout* l) {
  l->labels.insert(l->labels.begin(), {"lab", head_lab});
  l->labs = true;
}

std::unique_ptr<report_writer> make_writer(format as,
                                           const report_layout& layout,
                                           printer& out, printer& err,
                                           const xlsx_target& xlsx) {
  switch (as) {
    case format::xlsx:
      return make_xlsx_writer(layout, xlsx, err);
    case format::png:
    case format::svg:
      return make_chart_writer(layout, xlsx.heading, as == format::svg, out,
                               err);
    case format::csv:
      return make_csv_writer(layout, out);
    case format::json:
      return make_json_writer(layout, out);
    default:
      return layout.grid ? make_grid_writer(layout, out)
                         : make_table_writer(layout, out);
  }
}

}  // namespace labdesk
