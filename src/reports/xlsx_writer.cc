#include "reports/writer_kinds.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "billing/bill.h"
#include "billing/words.h"
#include "platform/errors.h"
#include "platform/xlsx.h"
#include "reports/occupancy.h"
#include "reports/pages.h"
#include "reports/texts.h"

namespace labdesk {
namespace {

using namespace report_texts;

// The columns `utf8` takes in a spreadsheet's default font: two for a
// character of the CJK blocks and the full-width forms, one for the rest.
double columns_of(std::string_view utf8) {
  double n = 0;
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    n += len >= 3 ? 2 : 1;
    i += len;
  }
  return n;
}

// The first `n` characters of UTF-8 `s`.
std::string_view first_chars(std::string_view s, size_t n) {
  size_t i = 0;
  for (; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && n-- == 0) break;
  return s.substr(0, i);
}

// A sheet's name from `utf8`: the characters a name cannot hold as "_",
// at most the characters a name may have.
std::string sheet_name_of(std::string_view utf8) {
  std::string name;
  for (char c : first_chars(utf8, xlsx_book::max_sheet_name_chars)) {
    bool banned =
        std::string_view("[]:*?/\\").find(c) != std::string_view::npos;
    name += banned || static_cast<unsigned char>(c) < 0x20 ? '_' : c;
  }
  // Nor may it start or end with an apostrophe.
  if (!name.empty() && name.front() == '\'') name.front() = '_';
  if (!name.empty() && name.back() == '\'') name.back() = '_';
  return name.empty() ? "_" : name;
}

// A name as a spreadsheet compares it: letters in either case are one.
std::string folded(std::string_view name) {
  std::string f(name);
  for (char& c : f)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return f;
}

class xlsx_writer : public report_writer {
 public:
  xlsx_writer(const report_layout& layout, const xlsx_target& target,
              printer& err)
      : layout_(layout),
        heading_(target.heading),
        err_(err),
        book_(target.path, target.scratch_dir, fee_unit.utf8) {}

  void write(row_source& rows) override {
    std::string kind(sheet_text(heading_.by).utf8);
    if (layout_.grid)
      grid_sheet(kind, filled(what_report, {kind}), rows);
    else
      sheet(kind, filled(what_report, {kind}), rows);
  }

  void write_part(part_of kind, std::string_view name,
                  row_source& rows) override {
    split_part_ = true;
    std::string c = utf8(name);
    sheet(sheet_name_of(c),
          filled(kind == part_of::lab ? what_lab_part : what_part,
                 {sheet_text(heading_.by).utf8, c}),
          rows);
  }

  finished finish() override {
    book_.close();
    if (!book_.ok()) {
      say(err_, "", cannot_write_xlsx, {error_reason(book_.error())});
      return finished::failed;
    }
    return cut_ ? finished::cut : finished::whole;
  }

 private:
  // A sheet named after `wanted`, unless a sheet has that name already.
  std::string unique_name(const std::string& wanted) {
    std::string name = wanted;
    for (int n = 2; names_.count(folded(name)) != 0; ++n) {
      std::string number = std::to_string(n);
      std::string room(first_chars(
          wanted, xlsx_book::max_sheet_name_chars - number.size() - 3));
      name = filled(sheet_goes_on, {room, number});
    }
    names_.insert(folded(name));
    return name;
  }

  // The title as a cell holds it: cut as a long name is, and said once.
  std::string fitted_title() {
    std::string title = utf8(heading_.title);
    if (utf8_chars(title) <= xlsx_book::max_cell_chars) return title;
    if (!title_cut_) say(err_, "--title", cell_cut, {""});
    title_cut_ = cut_ = true;
    return std::string(first_chars(title, xlsx_book::max_cell_chars - 1)) +
           std::string(cut_mark.utf8);
  }

  // The title block: what the report is, of what, when, at what price.
  std::vector<std::string> heading_lines(const std::string& what) {
    std::vector<std::string> lines;
    if (!heading_.title.empty()) lines.push_back(fitted_title());
    lines.push_back(what);
    std::string sources;
    for (const std::string& s : heading_.sources)
      sources +=
          (sources.empty() ? "" : std::string(source_between.utf8)) + utf8(s);
    lines.push_back(filled(sources_line, {sources}));
    auto day = [](const std::optional<int64_t>& d) {
      return d ? date_text(*d * minutes_per_day)
               : std::string(period_open.utf8);
    };
    lines.push_back(
        filled(period_line, {day(heading_.from_day), day(heading_.to_day)}));
    if (heading_.price) {
      const tariff& t = *heading_.price;
      std::string rule = filled(price_line, {yuan_text(t.fen_per_minute)});
      if (t.block > 1) rule += filled(price_block, {std::to_string(t.block)});
      if (t.minimum > 0)
        rule += filled(price_minimum, {std::to_string(t.minimum)});
      lines.push_back(rule);
    }
    char made[40];
    std::snprintf(made, sizeof made, "%04d-%02d-%02d %02d:%02d",
                  heading_.made.year, heading_.made.month, heading_.made.day,
                  heading_.made.hour, heading_.made.minute);
    lines.push_back(filled(made_line, {made}));
    if (heading_.forgotten > 0)
      lines.push_back(
          filled(forgotten_line, {std::to_string(heading_.forgotten)}));
    return lines;
  }

  void sheet(const std::string& wanted, const std::string& what,
             row_source& rows) {
    // A sheet whose uses bear no mark has no column for one.
    noted_ = false;
    if (layout_.note)
      rows.each_row(
          [&](const report_row& r) { noted_ = noted_ || !r.note.empty(); });
    heads_ = heads();
    std::string name = begin_sheet(wanted, what);
    start_table();
    int more = 1;
    totals t = rows.each_row([&](const report_row& r) {
      if (row_ == xlsx_book::max_rows) go_on(name, ++more);
      write_row(r, false);
    });
    // The total and what follows it stay on one sheet, and one page.
    if (row_ + block_rows() > xlsx_book::max_rows) go_on(name, ++more);
    uint32_t block = row_;
    write_row({{}, t}, true);
    write_block(t);
    // The days, months, hours or weekdays as columns, beside the table on
    // its first page.
    // A chart of several labs' rows in turn would draw them as one series.
    charted_ = chart_of(heading_.by) && block > header_ + 1 && !split_part_ &&
               !layout_.labs;
    if (charted_) {
      xlsx_book::chart_plan c;
      c.first = header_ + 1;
      c.last = block - 1;
      c.values = charted_column();
      c.title = what;
      c.series = charted_head().utf8;
      c.label_format = heading_.by == grouping::day     ? "mm-dd"
                       : heading_.by == grouping::month ? "yyyy-mm"
                                                        : "";
      if (layout_.occupancy) c.value_format = "0%";
      c.row = header_;
      c.col = static_cast<uint16_t>(heads_.size() + 1);
      book_.column_chart(c);
    }
    end_table(block, block_rows());
  }

  // A sheet named after `wanted`, its title block with `what` written: its
  // name.
  std::string begin_sheet(const std::string& wanted, const std::string& what) {
    std::string name = unique_name(wanted);
    book_.add_sheet(name);
    row_ = 0;
    book_.height(0, xlsx_book::title_points);
    titled_ = true;
    bool first = true;
    for (const std::string& line : heading_lines(what)) {
      book_.text(row_++, 0, line,
                 first ? xlsx_book::style::title : xlsx_book::style::heading);
      first = false;
    }
    ++row_;  // a blank row before the header
    return name;
  }

  static bool chart_of(grouping by) {
    return by == grouping::day || by == grouping::month ||
           by == grouping::hour || by == grouping::weekday;
  }
  // The column the chart draws: the minutes, or the occupancy with seats.
  uint16_t charted_column() const {
    size_t c = layout_.labels.size() + (layout_.records ? 1 : 0);
    if (layout_.occupancy) c += 2 + (layout_.fee ? 1 : 0);
    return static_cast<uint16_t>(c);
  }
  text charted_head() const {
    return layout_.occupancy ? head_occupancy : head_minutes;
  }

  // The hours of the week as a grid, a row per weekday and a column per
  // hour, shaded from light to dark by its minutes (or its occupancy, with
  // the lab's seats); what it adds up to below it.
  void grid_sheet(const std::string& wanted, const std::string& what,
                  row_source& rows) {
    heads_ = {std::string(head_weekday.utf8)};
    for (int h = 0; h < 24; ++h)
      heads_.push_back(utf8(label_text(label(label::kind::hour, h))));
    std::array<const report_row*, week_hours> cells{};
    std::vector<report_row> held;
    held.reserve(week_hours);
    totals t = rows.each_row([&](const report_row& r) { held.push_back(r); });
    for (const report_row& r : held)
      cells[static_cast<size_t>((r.labels.at(0).value - 1) * 24 +
                                r.labels.at(1).value)] = &r;
    begin_sheet(wanted, what);
    start_table();
    for (size_t d = 0; d < 7; ++d) {
      put_text(0, utf8(gbk(weekday_names[d])), {}, 0);
      for (uint16_t h = 0; h < 24; ++h) {
        const report_row* r = cells[d * 24 + h];
        int64_t minutes = r != nullptr ? r->sum.minutes : 0;
        if (!layout_.occupancy) {
          book_.number(row_, h + 1, static_cast<double>(minutes),
                       xlsx_book::style::minutes, false);
          measure(h + 1, std::to_string(minutes));
          continue;
        }
        // Every hour's capacity, used or not.
        report_row shown = r != nullptr ? *r : report_row{};
        if (r == nullptr && heading_.week_open)
          shown.sum.open = (*heading_.week_open)[d * 24 + h];
        put_occupancy(h + 1, shown, false);
      }
      ++row_;
    }
    uint32_t block = row_;
    std::string sum = filled(
        grid_total_line, {std::to_string(t.records), std::to_string(t.minutes),
                          duration_text(t.minutes)});
    if (layout_.occupancy && t.open) {
      std::optional<std::string> o = occupancy_text(t.minutes, *t.open);
      sum += filled(grid_total_occupancy,
                    {o ? *o + "%" : std::string(no_occupancy.utf8)});
    }
    book_.text(row_++, 0, sum, xlsx_book::style::heading);
    write_block(t);
    book_.colour_scale(header_ + 1, 1, header_ + 7, 24, scale_light,
                       scale_dark);
    end_table(block, block_rows());
  }

  // One hue from light to dark: busier is darker, and reads the same to a
  // reader who cannot tell red from green.
  // Its dark end light enough for the numbers on it to be read.
  static constexpr uint32_t scale_light = 0xEDF2FC, scale_dark = 0x5B8FD0;

  // The heads of this sheet's columns, UTF-8.
  std::vector<std::string> heads() const {
    std::vector<std::string> h;
    for (const report_layout::column& c : layout_.labels)
      h.emplace_back(c.head.utf8);
    if (layout_.records) h.emplace_back(head_records.utf8);
    h.emplace_back(head_minutes.utf8);
    h.emplace_back(head_duration.utf8);
    if (layout_.fee) h.emplace_back(head_fee.utf8);
    if (layout_.occupancy) h.emplace_back(head_occupancy.utf8);
    if (layout_.peak) h.emplace_back(head_peak.utf8);
    if (layout_.peak_at) h.emplace_back(head_peak_at.utf8);
    if (noted_) h.emplace_back(head_note.utf8);
    return h;
  }

  // Below the total: the amount in words where there is a fee, and the
  // lines to sign.
  uint32_t block_rows() const {
    return 1 + (layout_.fee ? 1 : 0) + (heading_.signers.empty() ? 0 : 2);
  }
  void write_block(const totals& t) {
    if (layout_.fee)
      book_.text(row_++, 0, filled(amount_words_line, {amount_in_words(t.fee)}),
                 xlsx_book::style::heading);
    if (heading_.signers.empty()) return;
    ++row_;  // room to sign above the line
    std::string line;
    for (const std::string& s : heading_.signers) {
      if (!line.empty()) line += sign_between.utf8;
      line += filled(sign_blank, {utf8(s)});
    }
    book_.text(row_++, 0, line, xlsx_book::style::heading);
  }

  // The header row, its columns measured from here on.
  void start_table() {
    header_ = row_;
    widths_.assign(heads_.size(), 0);
    for (size_t c = 0; c < heads_.size(); ++c) {
      book_.text(row_, static_cast<uint16_t>(c), heads_[c],
                 xlsx_book::style::header);
      widths_[c] = columns_of(heads_[c]);
    }
    ++row_;
  }

  // The columns' widths, and how the sheet prints: rows from `block` on,
  // `block_rows` of them, go on one page.
  void end_table(uint32_t block, uint32_t block_rows) {
    // With a twentieth to spare, as fonts may run wider than measured.
    double points = 0;
    for (size_t c = 0; c < widths_.size(); ++c) {
      double w = widths_[c] + 2;
      if (noted_ && c + 1 == widths_.size()) w = std::min(w, 40.0);
      book_.width(static_cast<uint16_t>(c), w);
      points += xlsx_book::column_points(w) * 1.05;
    }
    // The chart beside the table prints on its page too. LibreOffice
    // stretches it over the columns it is anchored to, and draws a column
    // a point for each of the pixels it has: a third wider.
    if (charted_)
      points += xlsx_book::column_points(8.43) +
                xlsx_book::chart_width_points * 4 / 3 * 1.05;
    charted_ = false;
    xlsx_book::print_plan plan;
    plan.header = header_;
    // A sheet a little too wide is printed a little smaller; turned only
    // when upright it would be hard to read.
    plan.landscape = xlsx_book::page_width_points(false) / points < 0.85;
    plan.scale = std::clamp(
        static_cast<int>(100 * xlsx_book::page_width_points(plan.landscape) /
                         points),
        10, 100);
    sheet_rows rows;
    rows.header = header_;
    rows.rows_end = block;
    rows.block_rows = block_rows;
    rows.row_points = xlsx_book::row_points;
    rows.title_points = titled_ ? xlsx_book::title_points : rows.row_points;
    rows.page_points =
        xlsx_book::page_points(plan.landscape) * 100 / plan.scale;
    page_breaks pages = plan_pages(rows);
    if (pages.before.size() <= xlsx_book::max_breaks) {
      plan.breaks = pages.before;
      plan.footer = filled(page_footer, {std::to_string(pages.pages)});
    } else {
      plan.footer = page_footer_uncounted.utf8;
    }
    book_.print_setup(plan);
  }

  // A sheet full at its last row: the rows go on in the next, under the
  // header again.
  void go_on(const std::string& name, int n) {
    end_table(row_, 0);
    book_.add_sheet(
        unique_name(filled(sheet_goes_on, {name, std::to_string(n)})));
    row_ = 0;
    titled_ = false;
    start_table();
  }

  void put_text(uint16_t c, const std::string& value, const report_row& r,
                size_t label) {
    if (utf8_chars(value) <= xlsx_book::max_cell_chars) {
      book_.text(row_, c, value, xlsx_book::style::text);
      measure(c, value);
      return;
    }
    std::string kept(first_chars(value, xlsx_book::max_cell_chars - 1));
    kept += cut_mark.utf8;
    book_.text(row_, c, kept, xlsx_book::style::text);
    measure(c, kept);
    cut_ = true;
    say(err_, shown_name(r), cell_cut, {gbk(layout_.labels[label].head)});
  }

  // The row's first value, as messages name it: at most a few characters.
  static std::string shown_name(const report_row& r) {
    std::string s = label_text(r.labels.at(0));
    size_t i = 0, chars = 0;
    while (i < s.size() && chars < 40) {
      i += static_cast<unsigned char>(s[i]) >= 0x81 && i + 1 < s.size() ? 2 : 1;
      ++chars;
    }
    return i < s.size() ? s.substr(0, i) + gbk(cut_mark) : s;
  }

  void put_time(uint16_t c, const label& l, xlsx_book::style s, bool bold) {
    civil_time t = civil(l.value);
    // A time's text is ASCII digits and signs: no conversion, on a path that
    // a million rows take.
    std::string shown = label_text(l);
    // A spreadsheet's dates start in 1900; earlier ones stay text.
    if (t.year < 1900 || t.year > 9999) {
      book_.text(row_, c, shown, xlsx_book::style::text);
    } else {
      bool month = l.what == label::kind::month;
      book_.date_time(
          row_, c, static_cast<int>(t.year), static_cast<int>(t.month),
          static_cast<int>(month ? 1 : t.day),
          static_cast<int>(l.what == label::kind::moment ? t.hour : 0),
          static_cast<int>(l.what == label::kind::moment ? t.minute : 0), s,
          bold);
    }
    measure(c, shown);
  }

  void write_row(const report_row& r, bool total) {
    uint16_t c = 0;
    if (total) {
      book_.text(row_, 0, std::string(report_texts::total.utf8),
                 xlsx_book::style::total);
      for (c = 1; c < layout_.labels.size(); ++c)
        book_.blank(row_, c, xlsx_book::style::total);
    }
    for (size_t i = 0; !total && i < r.labels.size(); ++i, ++c) {
      const label& l = r.labels[i];
      switch (l.what) {
        case label::kind::moment:
          put_time(c, l, xlsx_book::style::moment, false);
          break;
        case label::kind::day:
          put_time(c, l, xlsx_book::style::day, false);
          break;
        case label::kind::month:
          put_time(c, l, xlsx_book::style::month, false);
          break;
        default:
          put_text(c, utf8(label_text(l)), r, i);
      }
    }
    auto number = [&](int64_t n, xlsx_book::style s, const std::string& shown) {
      book_.number(row_, c, static_cast<double>(n), s, total);
      measure(c++, shown);
    };
    if (layout_.records)
      number(r.sum.records, xlsx_book::style::count,
             std::to_string(r.sum.records));
    number(r.sum.minutes, xlsx_book::style::minutes,
           std::to_string(r.sum.minutes));
    book_.number(row_, c, static_cast<double>(r.sum.minutes) / minutes_per_day,
                 xlsx_book::style::duration, total);
    measure(c++, std::to_string(r.sum.minutes / 60) + ":00");
    if (layout_.fee) put_fee(c++, r, total);
    if (layout_.occupancy) put_occupancy(c++, r, total);
    if (layout_.peak) {
      if (r.peak)
        number(*r.peak, xlsx_book::style::count, std::to_string(*r.peak));
      else
        book_.blank(row_, c++,
                    total ? xlsx_book::style::total : xlsx_book::style::text);
    }
    if (layout_.peak_at) {
      if (r.peak_at)
        book_.text(row_, c, moment_text(*r.peak_at).substr(11),
                   xlsx_book::style::text);
      else
        book_.blank(row_, c,
                    total ? xlsx_book::style::total : xlsx_book::style::text);
      measure(c++, "00:00");
    }
    if (noted_ && !r.note.empty()) {
      std::string note = utf8(r.note);
      book_.text(row_, c, note, xlsx_book::style::note);
      measure(c, note);
    } else if (noted_) {
      book_.blank(row_, c, xlsx_book::style::note);
    }
    ++row_;
  }

  // The share of the open seat-minutes used, as a percentage; a dash
  // where nothing was open.
  void put_occupancy(uint16_t c, const report_row& r, bool total) {
    int64_t open = r.sum.open.value_or(0);
    std::optional<std::string> shown = occupancy_text(r.sum.minutes, open);
    if (shown) {
      book_.number(row_, c, static_cast<double>(r.sum.minutes) / open,
                   xlsx_book::style::percent, total);
      measure(c, *shown + "%");
    } else {
      book_.text(row_, c, std::string(no_occupancy.utf8),
                 total ? xlsx_book::style::total : xlsx_book::style::text);
      measure(c, std::string(no_occupancy.utf8));
    }
  }

  // A fee as a number where a double holds it to the fen, else as text.
  void put_fee(uint16_t c, const report_row& r, bool total) {
    std::string exact = yuan_text(r.sum.fee);
    double yuan = static_cast<double>(r.sum.fee) / 100;
    char shown[64];
    std::snprintf(shown, sizeof shown, "%.2f", yuan);
    if (exact == shown) {
      book_.number(row_, c, yuan, xlsx_book::style::money, total);
    } else {
      book_.text(row_, c, exact,
                 total ? xlsx_book::style::total : xlsx_book::style::text);
      if (!fee_noted_)
        say(err_, total ? gbk(report_texts::total) : shown_name(r), fee_as_text,
            {exact});
      fee_noted_ = true;
    }
    measure(c, exact + std::string(fee_unit.utf8));
  }

  void measure(uint16_t c, const std::string& utf8_value) {
    widths_[c] = std::max(widths_[c], columns_of(utf8_value));
  }

  std::string utf8(std::string_view gbk_text) const {
    return codec_.to_utf8(gbk_text).value_or("");
  }

  report_layout layout_;
  report_heading heading_;
  printer& err_;
  xlsx_book book_;
  mutable gbk_codec codec_;
  std::vector<std::string> heads_;  // UTF-8
  std::set<std::string> names_;     // of the sheets so far, folded
  std::vector<double> widths_;
  uint32_t row_ = 0, header_ = 0;
  bool noted_ = false;       // this sheet has a column of the desk's marks
  bool charted_ = false;     // this sheet has a chart beside its table
  bool split_part_ = false;  // the sheets of the classes, after the whole
  bool titled_ = false;      // this sheet begins with the title block
  bool cut_ = false, fee_noted_ = false, title_cut_ = false;
};

}  // namespace

std::unique_ptr<report_writer> make_xlsx_writer(const report_layout& layout,
                                                const xlsx_target& target,
                                                printer& err) {
  return std::make_unique<xlsx_writer>(layout, target, err);
}

}  // namespace labdesk
