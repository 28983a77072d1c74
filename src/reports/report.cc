#include "reports/report.h"

#include <functional>

#include "records/record.h"
#include "reports/grouping.h"
#include "reports/texts.h"
#include "reports/use.h"
#include "reports/writers.h"

namespace labdesk {
namespace {

using namespace report_texts;

// No record is nearly this long; a bigger ".txt" file is something else,
// and reading it whole would cost its size in memory.
constexpr size_t max_record_bytes = 1 << 20;

// Why a listed file, read as `st` and `bytes`, is not counted, or nothing
// when it is.
std::optional<text> use_in(const std::string& name, status st,
                           const std::string& bytes, gbk_codec& codec, use* u) {
  if (st != status::ok) return cannot_read;
  if (bytes.size() > max_record_bytes) return too_big;
  student s;
  switch (parse_record(bytes, &s)) {
    case record_fault::none:
      break;
    case record_fault::lines:
      return not_five_lines;
    case record_fault::label_id:
      return no_label_id;
    case record_fault::label_clas:
      return no_label_clas;
    case record_fault::label_name:
      return no_label_name;
    case record_fault::label_begin:
      return no_label_begin;
    case record_fault::label_end:
      return no_label_end;
    case record_fault::begin_form:
      return begin_form;
    case record_fault::end_form:
      return end_form;
  }
  if (record_file_name(s.id) != name) return number_not_name;
  for (const std::string* value : {&s.id, &s.clas, &s.name})
    if (!codec.to_utf8(*value)) return not_gbk;
  switch (use_of(s, u)) {
    case use_fault::none:
      return std::nullopt;
    case use_fault::begin_date:
      return begin_date;
    case use_fault::end_date:
      return end_date;
    case use_fault::end_before_begin:
      return end_before_begin;
  }
  return std::nullopt;
}

// One line on standard error: what `about` names, and what is wrong.
void complain(console& err, const std::string& about, text why) {
  err.print("labdesk-report: " + about + ": ");
  err.print(why);
  err.print("\n");
}

// Counts a use of `fee` into the total row `t`.
void add_to(report_row& t, const use& u, amount fee) {
  ++*t.records;
  t.minutes += u.minutes();
  if (t.fee) *t.fee += fee;
}

bool wanted(const report_options& opt, const use& u) {
  int64_t day = day_of(u.start);
  return (opt.classes.empty() || opt.classes.count(u.clas) != 0) &&
         (!opt.from_day || day >= *opt.from_day) &&
         (!opt.to_day || day <= *opt.to_day);
}

// Reads every listed file, hands each wanted use to `each` with its fee,
// and names each file it cannot count on `err` when there is one. Gives
// the number of files not counted.
int for_each_use(const report_options& opt, record_dir& dir,
                 const std::vector<std::string>& names, console* err,
                 const std::function<void(const use&, amount)>& each) {
  gbk_codec codec;
  int faults = 0;
  use u;
  dir.read_each(
      names, access::read, max_record_bytes + 1,
      [&](const std::string& name, status st, const std::string& bytes) {
        if (std::optional<text> why = use_in(name, st, bytes, codec, &u)) {
          ++faults;
          if (err != nullptr) complain(*err, name, *why);
          return;
        }
        if (wanted(opt, u))
          each(u, opt.price ? fee_fen(*opt.price, u.minutes()) : amount{0});
      });
  return faults;
}

report_row row_of(const use& u, const report_options& opt, amount fee) {
  report_row r;
  r.labels = {u.number, u.clas, u.name, moment_text(u.start),
              moment_text(u.end)};
  r.minutes = u.minutes();
  if (opt.price) r.fee = fee;
  return r;
}

}  // namespace

int run_report(const report_options& opt, record_dir& dir, output_sink& out,
               output_sink& err_sink, console_encoding enc) {
  string_input no_input("");
  console err(no_input, err_sink, enc);
  // The directory as typed, in the terminal's encoding; shown as GBK.
  std::string dir_name = opt.dir;
  if (enc == console_encoding::utf8)
    dir_name = gbk_codec().from_utf8(opt.dir).value_or(opt.dir);
  std::vector<std::string> names;
  bool complete = dir.list(record_suffix, &names) == status::ok;
  if (!complete && names.empty()) {
    complain(err, dir_name, cannot_list);
    return report_wrong;
  }

  report_layout layout = layout_for(opt.by, opt.price.has_value());
  std::unique_ptr<report_writer> writer = make_writer(opt.as, layout, out, enc);
  report_row total;
  total.records = 0;
  if (opt.price) total.fee = 0;

  int faults = 0;
  if (opt.by == grouping::none) {
    // Rows are written as the files are read; a table first reads them all
    // once to measure its columns.
    if (writer->measures()) {
      report_row measured = total;
      for_each_use(opt, dir, names, nullptr, [&](const use& u, amount fee) {
        writer->measure(row_of(u, opt, fee));
        add_to(measured, u, fee);
      });
      writer->measure(measured);
    }
    faults = for_each_use(opt, dir, names, &err, [&](const use& u, amount fee) {
      add_to(total, u, fee);
      writer->write(row_of(u, opt, fee));
    });
  } else {
    groups g(opt.by);
    faults = for_each_use(opt, dir, names, &err, [&](const use& u, amount fee) {
      add_to(total, u, fee);
      g.add(u, fee);
    });
    std::vector<report_row> rows;
    for (const groups::row& r : g.rows()) {
      report_row row;
      row.labels = {r.label};
      row.records = r.sum.records;
      row.minutes = r.sum.minutes;
      if (opt.price) row.fee = r.sum.fee;
      rows.push_back(std::move(row));
    }
    if (writer->measures()) {
      for (const report_row& row : rows) writer->measure(row);
      writer->measure(total);
    }
    for (const report_row& row : rows) writer->write(row);
  }
  writer->finish(total);
  if (!complete) {
    complain(err, dir_name, listing_cut_short);
  }
  err.flush();
  return faults == 0 && complete ? report_complete : report_partial;
}

}  // namespace labdesk
