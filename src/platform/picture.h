#ifndef LABDESK_PLATFORM_PICTURE_H_
#define LABDESK_PLATFORM_PICTURE_H_

#include <memory>
#include <string>
#include <string_view>

namespace labdesk {

// A colour, each part 0 to 1.
struct rgb {
  double r = 0, g = 0, b = 0;
};

// A picture drawn once, with cairo, and its text set with pango in a
// Chinese font that fontconfig finds; then given as the bytes of a PNG or
// an SVG. Lengths are in points (an SVG) or pixels (a PNG), from the top
// left.
class picture {
 public:
  enum class kind { png, svg };
  // A blank white picture `width` by `height`; ok() says whether it could
  // be made.
  picture(kind k, int width, int height);
  ~picture();
  picture(const picture&) = delete;
  picture& operator=(const picture&) = delete;

  bool ok() const;

  // Fills the rectangle at (`x`, `y`) with `c`.
  void fill(double x, double y, double w, double h, rgb c);
  // A line from (`x1`, `y1`) to (`x2`, `y2`), `width` wide.
  void line(double x1, double y1, double x2, double y2, rgb c, double width);
  enum class align { left, centre, right };
  // UTF-8 `words` at `size` points, its left, centre or right at `x` and
  // its middle at `y`; `turned` sets it upwards, as an axis's label.
  void text(double x, double y, std::string_view words, double size, rgb c,
            align a, bool bold = false, bool turned = false);
  // The width `words` take at `size`.
  double text_width(std::string_view words, double size, bool bold = false);

  // Ends the picture: its bytes, or empty when it could not be written.
  // An SVG is given `title` (UTF-8), which cairo draws only as outlines,
  // so that it can be named and searched.
  std::string finish(std::string_view title);

 private:
  struct impl;
  std::unique_ptr<impl> impl_;
};

}  // namespace labdesk

#endif  // LABDESK_PLATFORM_PICTURE_H_
