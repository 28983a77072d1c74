#include "reports/writer_kinds.h"

#include <algorithm>
#include <string>
#include <vector>

#include "billing/bill.h"
#include "reports/occupancy.h"
#include "reports/texts.h"

namespace labdesk {
namespace {

using namespace report_texts;

class table_writer : public report_writer {
 public:
  table_writer(const report_layout& layout, printer& out)
      : layout_(layout), out_(out) {
    for (const report_layout::column& c : layout.labels)
      heads_.push_back(gbk(c.head));
    if (layout.records) heads_.push_back(gbk(head_records));
    heads_.push_back(gbk(head_minutes));
    heads_.push_back(gbk(head_duration));
    if (layout.fee) heads_.push_back(gbk(head_fee));
    if (layout.occupancy) heads_.push_back(gbk(head_occupancy));
    if (layout.peak) heads_.push_back(gbk(head_peak));
    if (layout.peak_at) heads_.push_back(gbk(head_peak_at));
    if (layout.note) heads_.push_back(gbk(head_note));
    for (const std::string& h : heads_) widths_.push_back(out_.columns(h));
  }

  void write(row_source& rows) override {
    totals t = rows.each_row([&](const report_row& r) {
      measure(cells(r));
      largest_ = std::max(largest_, r.sum.minutes);
    });
    measure(cells(total_row(t)));
    line(heads_, "");
    // A file that changed since it was measured may make its row wider.
    t = rows.each_row(
        [&](const report_row& r) { line(cells(r), bar(r.sum.minutes)); });
    line(cells(total_row(t)), "");
  }

 private:
  static report_row total_row(const totals& t) { return {{}, t}; }

  // The row's cells as GBK text, in column order.
  std::vector<std::string> cells(const report_row& row) const {
    std::vector<std::string> c;
    for (const label& l : row.labels) c.push_back(label_text(l));
    if (c.empty()) {
      c.assign(layout_.labels.size(), "");
      c[0] = gbk(report_texts::total);
    }
    if (layout_.records) c.push_back(std::to_string(row.sum.records));
    c.push_back(std::to_string(row.sum.minutes));
    c.push_back(duration_text(row.sum.minutes));
    if (layout_.fee) c.push_back(yuan_text(row.sum.fee));
    if (layout_.occupancy) {
      std::optional<std::string> o =
          occupancy_text(row.sum.minutes, row.sum.open.value_or(0));
      c.push_back(o ? *o + gbk(percent_unit) : gbk(no_occupancy));
    }
    if (layout_.peak) c.push_back(row.peak ? std::to_string(*row.peak) : "");
    if (layout_.peak_at)
      c.push_back(row.peak_at ? moment_text(*row.peak_at).substr(11) : "");
    if (layout_.note) c.push_back(row.note);
    return c;
  }

  void measure(const std::vector<std::string>& c) {
    for (size_t i = 0; i < c.size(); ++i)
      widths_[i] = std::max(widths_[i], out_.columns(c[i]));
  }

  std::string bar(int64_t minutes) const {
    if (!layout_.bar || largest_ == 0 || minutes == 0) return "";
    int64_t n =
        std::max<int64_t>(1, (minutes * bar_width + largest_ / 2) / largest_);
    return std::string(static_cast<size_t>(n), '#');
  }

  // Texts to the left of their column, numbers to the right. The padding
  // stands beside a value, never inside it: what the table shows of a
  // record is what the record holds.
  void line(const std::vector<std::string>& c, const std::string& tail) {
    // A line ends at its last value: the total has no peak to pad for.
    size_t end = c.size();
    while (tail.empty() && end > 1 && c[end - 1].empty()) --end;
    for (size_t i = 0; i < end; ++i) {
      size_t pad = widths_[i] - std::min(widths_[i], out_.columns(c[i]));
      bool note = layout_.note && i + 1 == c.size();
      bool text_column = i < layout_.labels.size() || note;
      if (note && c[i].empty()) break;  // nothing to mark: no blank tail
      if (i > 0) out_.print("  ");
      if (!text_column) out_.print(std::string(pad, ' '));
      out_.print_visible(c[i]);
      if (text_column && !note) out_.print(std::string(pad, ' '));
    }
    if (!tail.empty()) out_.print("  " + tail);
    out_.print("\n");
  }

  static constexpr int64_t bar_width = 40;

  report_layout layout_;
  printer& out_;
  std::vector<std::string> heads_;
  std::vector<size_t> widths_;
  int64_t largest_ = 0;
};

}  // namespace

std::unique_ptr<report_writer> make_table_writer(const report_layout& layout,
                                                 printer& out) {
  return std::make_unique<table_writer>(layout, out);
}

}  // namespace labdesk
