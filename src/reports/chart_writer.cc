/*
 * Draws a report as one SVG or PNG picture and sends its bytes to a printer. write() must run
 * before finish(), as it stores the rows that finish() draws from. finish() puts down the title
 * and period, then chooses between a notice for an empty report, a heat map for the week grid and
 * bars for the rest. Drawing waits for the full set of rows because both scales depend on the
 * largest value among them. Labels are converted from GBK to UTF-8 before they reach the picture.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "platform/picture.h"
#include "reports/occupancy.h"
#include "reports/texts.h"
#include "reports/writer_kinds.h"

namespace labdesk {
namespace {

using namespace report_texts;

// One hue, light to dark, as a heat map's scale: darker is busier, and it
// reads the same to a reader who cannot tell red from green.
rgb shade_of(double share) {
  // A straight blend of the two ends for each colour part: a share of 0.5 gives red 0.93 - 0.90 *
  // 0.5 = 0.48.
  const rgb light{0.93, 0.95, 0.99}, dark{0.03, 0.19, 0.42};
  share = std::clamp(share, 0.0, 1.0);
  return {light.r + (dark.r - light.r) * share,
          light.g + (dark.g - light.g) * share,
          light.b + (dark.b - light.b) * share};
}

constexpr rgb ink{0.1, 0.1, 0.1}, faint{0.75, 0.75, 0.75},
    bar_colour{0.16, 0.38, 0.67};

// A round step for an axis that reaches `top`: 1, 2 or 5 times a power of
// ten, about five of them.
double axis_step(double top) {
  // `ten` is the power of ten at or below the rough step. For a top of 95 the rough step is 19 and
  // `ten` is 10, so 1 * 10 is too small and 2 * 10 is taken. `top` must be above zero for the
  // logarithm.
  double rough = top / 5, ten = std::pow(10, std::floor(std::log10(rough)));
  for (double m : {1.0, 2.0, 5.0})
    if (rough <= m * ten) return m * ten;
  // Reached when the rough step lies above 5 * `ten`: a top of 300 gives 60, and the step becomes
  // 100.
  return 10 * ten;
}

// The report drawn once as a picture: the hours of the week as a heat map,
// days, months, hours or weekdays as bars of minutes (or of occupancy,
// with the lab's seats), with a title, the period, axes and a legend.
class chart_writer : public report_writer {
 public:
  chart_writer(const report_layout& layout, const report_heading& heading,
               picture::kind kind, printer& out, printer& err)
      : layout_(layout), heading_(heading), kind_(kind), out_(out), err_(err) {}

  void write(row_source& rows) override {
    total_ = rows.each_row([&](const report_row& r) { rows_.push_back(r); });
  }

  finished finish() override {
    picture pic(kind_, width, height);
    std::string title = filled(what_report, {sheet_text(heading_.by).utf8});
    pic.text(left, 24, title, 18, ink, picture::align::left, true);
    pic.text(left, 48, period(), 12, ink, picture::align::left);
    // True for a report without rows too. Both drawing methods take the largest element and divide
    // by a scale, so bars() needs at least one row and heat_map() a busiest hour above zero.
    bool empty = std::none_of(rows_.begin(), rows_.end(),
                              [](const auto& r) { return r.sum.minutes > 0; });
    if (empty)
      pic.text(width / 2.0, height / 2.0, std::string(chart_empty.utf8), 16,
               ink, picture::align::centre);
    else if (layout_.grid)
      heat_map(pic);
    else
      bars(pic);
    std::string bytes = pic.finish(title);
    // An empty result means the picture could not be made; the message goes to the error printer
    // and nothing is written to the output.
    if (bytes.empty()) {
      say(err_, "", cannot_draw);
      return finished::failed;
    }
    out_.print_raw(bytes);
    return finished::whole;
  }

 private:
  static constexpr int width = 900, height = 440;
  static constexpr double left = 60, top = 80;

  void heat_map(picture& pic) {
    // Starts at zero, so an hour without a row is drawn as unused. A row for weekday 2 at hour 9
    // lands at (2 - 1) * 24 + 9 = 33.
    std::array<int64_t, week_hours> minutes{};
    for (const report_row& r : rows_)
      minutes[static_cast<size_t>((r.labels.at(0).value - 1) * 24 +
                                  r.labels.at(1).value)] = r.sum.minutes;
    int64_t busiest = *std::max_element(minutes.begin(), minutes.end());
    for (size_t d = 0; d < 7; ++d) {
      double y = top + d * cell_h;
      pic.text(left - 10, y + cell_h / 2, std::string(weekday_names[d].utf8),
               13, ink, picture::align::right);
      for (size_t h = 0; h < 24; ++h) {
        double x = left + h * cell_w;
        int64_t m = minutes[d * 24 + h];
        // Unused hours are pure white, while the scale starts at a light blue, so an hour with
        // very few minutes still differs from one with none.
        pic.fill(
            x, y, cell_w, cell_h,
            m == 0 ? rgb{1, 1, 1} : shade_of(static_cast<double>(m) / busiest));
      }
    }
    // The grid lines are drawn after the cells, which would otherwise paint over them. There is
    // one line more than there are cells, to close the far edge.
    for (size_t i = 0; i <= 24; ++i)
      pic.line(left + i * cell_w, top, left + i * cell_w, top + 7 * cell_h,
               faint, 0.5);
    for (size_t i = 0; i <= 7; ++i)
      pic.line(left, top + i * cell_h, left + 24 * cell_w, top + i * cell_h,
               faint, 0.5);
    for (size_t h = 0; h < 24; ++h)
      pic.text(
          left + (h + 0.5) * cell_w, top + 7 * cell_h + 14,
          utf8(label_text(label(label::kind::hour, static_cast<int64_t>(h)))),
          11, ink, picture::align::centre);
    // The legend: the scale from none to the busiest hour's minutes.
    double y = top + 7 * cell_h + 40, x = left;
    pic.text(x, y + 8, "0", 11, ink, picture::align::right);
    // Dividing by 99 makes the last of the 100 strips reach the full shade. Strips are 3 wide but
    // 2.4 apart, so they overlap and leave no gaps.
    for (int i = 0; i < 100; ++i)
      pic.fill(x + 6 + i * 2.4, y, 3, 16, shade_of(i / 99.0));
    pic.text(x + 6 + 240 + 6, y + 8,
             filled(chart_busiest, {std::to_string(busiest)}), 11, ink,
             picture::align::left);
  }

  void bars(picture& pic) {
    bool occupancy = layout_.occupancy;
    std::vector<double> values;
    for (const report_row& r : rows_) {
      // Occupancy is minutes as a percentage of the open minutes: 300 of 1200 gives 25. A row with
      // no open time counts as 0, which avoids a division by zero.
      int64_t open = r.sum.open.value_or(0);
      values.push_back(!occupancy ? static_cast<double>(r.sum.minutes)
                       : open > 0 ? 100.0 * static_cast<double>(r.sum.minutes) /
                                        static_cast<double>(open)
                                  : 0.0);
    }
    double most = *std::max_element(values.begin(), values.end());
    // The floor of 1 keeps zero out of the logarithm in axis_step().
    double step = axis_step(std::max(most, 1.0));
    // Rounded up to a whole step so that the tallest bar ends at or below the top line: 95 with a
    // step of 20 gives 100.
    double axis_top = std::ceil(most / step) * step;
    double plot_w = width - left - 30, plot_h = height - top - 90;
    double bottom = top + plot_h;
    // The extra half step keeps the top line when repeated addition of a fractional step, such as
    // 0.2, ends slightly above `axis_top`.
    for (double v = 0; v <= axis_top + step / 2; v += step) {
      // Vertical positions grow downward, so a larger value is subtracted from the bottom.
      double y = bottom - v / axis_top * plot_h;
      pic.line(left, y, left + plot_w, y, faint, 0.5);
      char shown[32];
      std::snprintf(shown, sizeof shown, "%g", v);
      pic.text(left - 6, y, shown, 11, ink, picture::align::right);
    }
    pic.text(18, top + plot_h / 2,
             std::string(
                 (occupancy ? chart_axis_occupancy : chart_axis_minutes).utf8),
             12, ink, picture::align::centre, false, true);
    double slot = plot_w / static_cast<double>(values.size());
    // Labels far enough apart to be read.
    size_t every = static_cast<size_t>(std::ceil(36.0 / slot));
    for (size_t i = 0; i < values.size(); ++i) {
      double h = values[i] / axis_top * plot_h;
      double x = left + i * slot;
      // The bar fills the middle 70 percent of its slot, with 15 percent free on either side.
      pic.fill(x + slot * 0.15, bottom - h, slot * 0.7, h, bar_colour);
      if (i % every == 0)
        pic.text(x + slot / 2, bottom + 14, utf8(bar_label(rows_[i])), 11, ink,
                 picture::align::centre);
    }
    // Drawn last so that the base line lies over the feet of the bars.
    pic.line(left, bottom, left + plot_w, bottom, ink, 1);
  }

  // A row's label under its bar: a day without its year.
  std::string bar_label(const report_row& r) const {
    std::string s = label_text(r.labels.at(0));
    // Five characters are a four-digit year and its dash.
    if (r.labels.at(0).what == label::kind::day) return s.substr(5);
    return s;
  }

  std::string period() const {
    // Without both ends there is no period to name, and the line stays empty.
    if (!heading_.from_day || !heading_.to_day) return "";
    // The heading holds days, while date_text() takes minutes.
    return filled(period_line, {date_text(*heading_.from_day * minutes_per_day),
                                date_text(*heading_.to_day * minutes_per_day)});
  }

  std::string utf8(const std::string& gbk_text) const {
    // Text that cannot be converted is drawn as nothing instead of stopping the picture.
    return codec_.to_utf8(gbk_text).value_or("");
  }

  static constexpr double cell_w = 32, cell_h = 34;

  report_layout layout_;
  report_heading heading_;
  picture::kind kind_;
  // The printers are held by reference and must outlive the writer, whereas layout and heading are
  // copies.
  printer& out_;
  printer& err_;
  // Mutable so that the const label helpers can use the codec.
  mutable gbk_codec codec_;
  std::vector<report_row> rows_;
  totals total_;
};

}  // namespace

std::unique_ptr<report_writer> make_chart_writer(const report_layout& layout,
                                                 const report_heading& heading,
                                                 bool svg, printer& out,
                                                 printer& err) {
  return std::make_unique<chart_writer>(
      layout, heading, svg ? picture::kind::svg : picture::kind::png, out, err);
}

}  // namespace labdesk
