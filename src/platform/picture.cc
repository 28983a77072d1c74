#include "platform/picture.h"

#include <cairo-svg.h>
#include <cairo.h>
#include <pango/pangocairo.h>

namespace labdesk {
namespace {

// Fonts that hold Chinese, the first fontconfig has; then any.
constexpr const char* font_families = "WenQuanYi Zen Hei,Noto Sans CJK SC,Sans";

cairo_status_t append(void* to, const unsigned char* data, unsigned length) {
  static_cast<std::string*>(to)->append(reinterpret_cast<const char*>(data),
                                        length);
  return CAIRO_STATUS_SUCCESS;
}

// Escapes `s` for XML text.
std::string xml_text(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '&')
      out += "&amp;";
    else
      out += c;
  }
  return out;
}

}  // namespace

struct picture::impl {
  kind what;
  std::string bytes;  // an SVG's, as cairo writes them
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;

  PangoLayout* layout(std::string_view words, double size, bool bold) {
    PangoLayout* l = pango_cairo_create_layout(cr);
    PangoFontDescription* f = pango_font_description_from_string(font_families);
    pango_font_description_set_absolute_size(f, size * PANGO_SCALE);
    if (bold) pango_font_description_set_weight(f, PANGO_WEIGHT_BOLD);
    pango_layout_set_font_description(l, f);
    pango_font_description_free(f);
    pango_layout_set_text(l, words.data(), static_cast<int>(words.size()));
    return l;
  }
};

picture::picture(kind k, int width, int height)
    : impl_(std::make_unique<impl>()) {
  impl_->what = k;
  impl_->surface = k == kind::png ? cairo_image_surface_create(
                                        CAIRO_FORMAT_RGB24, width, height)
                                  : cairo_svg_surface_create_for_stream(
                                        append, &impl_->bytes, width, height);
  impl_->cr = cairo_create(impl_->surface);
  fill(0, 0, width, height, {1, 1, 1});
}

picture::~picture() {
  if (impl_->cr != nullptr) cairo_destroy(impl_->cr);
  if (impl_->surface != nullptr) cairo_surface_destroy(impl_->surface);
}

bool picture::ok() const {
  return cairo_surface_status(impl_->surface) == CAIRO_STATUS_SUCCESS &&
         cairo_status(impl_->cr) == CAIRO_STATUS_SUCCESS;
}

void picture::fill(double x, double y, double w, double h, rgb c) {
  cairo_set_source_rgb(impl_->cr, c.r, c.g, c.b);
  cairo_rectangle(impl_->cr, x, y, w, h);
  cairo_fill(impl_->cr);
}

void picture::line(double x1, double y1, double x2, double y2, rgb c,
                   double width) {
  cairo_set_source_rgb(impl_->cr, c.r, c.g, c.b);
  cairo_set_line_width(impl_->cr, width);
  cairo_move_to(impl_->cr, x1, y1);
  cairo_line_to(impl_->cr, x2, y2);
  cairo_stroke(impl_->cr);
}

void picture::text(double x, double y, std::string_view words, double size,
                   rgb c, align a, bool bold, bool turned) {
  PangoLayout* l = impl_->layout(words, size, bold);
  int w = 0, h = 0;
  pango_layout_get_pixel_size(l, &w, &h);
  double shift = a == align::left ? 0 : a == align::centre ? w / 2.0 : w;
  cairo_save(impl_->cr);
  cairo_translate(impl_->cr, x, y);
  if (turned) cairo_rotate(impl_->cr, -3.14159265358979323846 / 2);
  cairo_move_to(impl_->cr, -shift, -h / 2.0);
  cairo_set_source_rgb(impl_->cr, c.r, c.g, c.b);
  pango_cairo_show_layout(impl_->cr, l);
  cairo_restore(impl_->cr);
  g_object_unref(l);
}

double picture::text_width(std::string_view words, double size, bool bold) {
  PangoLayout* l = impl_->layout(words, size, bold);
  int w = 0, h = 0;
  pango_layout_get_pixel_size(l, &w, &h);
  g_object_unref(l);
  return w;
}

std::string picture::finish(std::string_view title) {
  if (!ok()) return "";
  std::string out;
  if (impl_->what == kind::png) {
    cairo_surface_flush(impl_->surface);
    if (cairo_surface_write_to_png_stream(impl_->surface, append, &out) !=
        CAIRO_STATUS_SUCCESS)
      return "";
    return out;
  }
  cairo_destroy(impl_->cr);
  impl_->cr = nullptr;
  cairo_surface_finish(impl_->surface);
  if (cairo_surface_status(impl_->surface) != CAIRO_STATUS_SUCCESS) return "";
  out = std::move(impl_->bytes);
  size_t root = out.find("<svg");
  size_t open_end = root == std::string::npos ? root : out.find('>', root);
  if (open_end == std::string::npos) return "";
  out.insert(open_end + 1, "\n<title>" + xml_text(title) + "</title>");
  return out;
}

}  // namespace labdesk
