#include <algorithm>
#include <array>
#include <string>

#include "reports/occupancy.h"
#include "reports/texts.h"
#include "reports/writer_kinds.h"

namespace labdesk {
namespace {

using namespace report_texts;

// The hours of the week as a grid for the terminal: a row per weekday, a
// column per hour, each cell shaded by its minutes' share of the busiest
// cell's, so that the busy hours stand out at a glance.
class grid_writer : public report_writer {
 public:
  grid_writer(const report_layout& layout, printer& out)
      : layout_(layout), out_(out) {}

  void write(row_source& rows) override {
    std::array<int64_t, week_hours> minutes{};
    totals t = rows.each_row([&](const report_row& r) {
      size_t at = static_cast<size_t>((r.labels.at(0).value - 1) * 24 +
                                      r.labels.at(1).value);
      minutes[at] = r.sum.minutes;
    });
    size_t first = layout_.all_hours ? 0 : first_hour;
    int64_t busiest = 0, hidden = 0;
    size_t at_busiest = 0;
    for (size_t h = 0; h < week_hours; ++h) {
      if (minutes[h] > busiest) busiest = minutes[h], at_busiest = h;
      if (h % 24 < first) hidden += minutes[h];
    }
    out_.print(head_weekday);
    for (size_t hour = first; hour < 24; ++hour)
      out_.print("  " + label_text(label(label::kind::hour,
                                         static_cast<int64_t>(hour))));
    out_.print("\n");
    for (size_t d = 0; d < 7; ++d) {
      // The weekday's name is two columns, its head four; a line ends at
      // its last shaded cell.
      out_.print(weekday_names[d]);
      size_t end = 24;
      while (end > first && minutes[d * 24 + end - 1] == 0) --end;
      if (end > first) out_.print("  ");
      for (size_t hour = first; hour < end; ++hour) {
        out_.print("  ");
        out_.print(shade(minutes[d * 24 + hour], busiest));
      }
      out_.print("\n");
    }
    // Below the grid, prose: what it adds up to, and what a shade means.
    std::string m = std::to_string(t.minutes);
    out_.print_prose(grid_total,
                     {std::to_string(t.records), m, duration_text(t.minutes)});
    if (t.open) {
      std::optional<std::string> o = occupancy_text(t.minutes, *t.open);
      out_.print_prose(grid_occupancy, {o ? *o + "%" : gbk(no_occupancy)});
    }
    if (busiest == 0) {
      out_.print_prose(grid_empty);
      return;
    }
    out_.print_prose(grid_legend,
                     {gbk(weekday_names[at_busiest / 24]),
                      label_text(label(label::kind::hour,
                                       static_cast<int64_t>(at_busiest % 24))),
                      std::to_string(busiest)});
    if (hidden > 0) out_.print_prose(grid_hidden, {std::to_string(hidden)});
  }

 private:
  // Five steps of a fifth each, the eighth blocks GBK holds too; a cell
  // with no minutes is blank.
  static text shade(int64_t minutes, int64_t busiest) {
    if (minutes <= 0 || busiest <= 0) return text{"  "};
    int64_t step = (minutes * 5 + busiest - 1) / busiest;
    return shades[static_cast<size_t>(std::clamp<int64_t>(step, 1, 5) - 1)];
  }

  // The hours before it are seldom used: left out so that the grid fits 80
  // columns.
  static constexpr size_t first_hour = 6;

  report_layout layout_;
  printer& out_;
};

}  // namespace

std::unique_ptr<report_writer> make_grid_writer(const report_layout& layout,
                                                printer& out) {
  return std::make_unique<grid_writer>(layout, out);
}

}  // namespace labdesk
