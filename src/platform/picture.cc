/*
 * Draws rectangles, lines and text through cairo and pango functions looked up at run time, and
 * gives the result as PNG or SVG bytes. Each picture holds its own table of function pointers, a
 * surface and a context. A null context turns every drawing call into a no-op, whether the library
 * did not load or an SVG has been finished. PNG bytes are encoded from the surface when the
 * picture is finished, while SVG bytes gather in a string that cairo writes to through a callback.
 */
#include "platform/picture.h"

#include <cairo-svg.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include "platform/loaded_library.h"

namespace labdesk {
namespace {

// Fonts that hold Chinese, the first fontconfig has; then any.
constexpr const char* font_families = "WenQuanYi Zen Hei,Noto Sans CJK SC,Sans";

// Cairo hands its output over in pieces, so each call adds to the string that `to` points to. Both
// the SVG surface and the PNG writer use it.
cairo_status_t append(void* to, const unsigned char* data, unsigned length) {
  static_cast<std::string*>(to)->append(reinterpret_cast<const char*>(data),
                                        length);
  return CAIRO_STATUS_SUCCESS;
}

// Escapes `s` for XML text.
std::string xml_text(std::string_view s) {
  std::string out;
  // Going byte by byte leaves UTF-8 whole, as the bytes of a multi-byte character are never ASCII.
  // "a<b&c" becomes "a&lt;b&amp;c". Quotes stay as they are, so the result suits element text but
  // not an attribute's value.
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

// The functions of cairo and pango that pictures are drawn with.
#define LABDESK_DRAWING(X)                    \
  X(cairo_create)                             \
  X(cairo_destroy)                            \
  X(cairo_fill)                               \
  X(cairo_image_surface_create)               \
  X(cairo_line_to)                            \
  X(cairo_move_to)                            \
  X(cairo_rectangle)                          \
  X(cairo_restore)                            \
  X(cairo_rotate)                             \
  X(cairo_save)                               \
  X(cairo_set_line_width)                     \
  X(cairo_set_source_rgb)                     \
  X(cairo_status)                             \
  X(cairo_stroke)                             \
  X(cairo_surface_destroy)                    \
  X(cairo_surface_finish)                     \
  X(cairo_surface_flush)                      \
  X(cairo_surface_status)                     \
  X(cairo_surface_write_to_png_stream)        \
  X(cairo_svg_surface_create_for_stream)      \
  X(cairo_translate)                          \
  X(g_object_unref)                           \
  X(pango_cairo_create_layout)                \
  X(pango_cairo_show_layout)                  \
  X(pango_font_description_free)              \
  X(pango_font_description_from_string)       \
  X(pango_font_description_set_absolute_size) \
  X(pango_font_description_set_weight)        \
  X(pango_layout_get_pixel_size)              \
  X(pango_layout_set_font_description)        \
  X(pango_layout_set_text)

// cairo and pango, loaded with the first picture rather than linked: a
// report that draws none starts without them and the thirty libraries
// they bring, whose linking took 10 ms of every start. pangocairo's own
// handle finds cairo's, pango's and GLib's functions too.
struct drawing {
  // Declared before the pointers, so that it is open when the constructor's body looks them up.
  loaded_library library{"libpangocairo-1.0.so.0"};
// Each field has the name and exact type of the function it stands for, so calls through it are
// still checked against the headers. The `::` reaches the global function rather than the field
// being declared.
#define LABDESK_FIELD(f) decltype(&::f) f = nullptr;
  LABDESK_DRAWING(LABDESK_FIELD)
#undef LABDESK_FIELD

  drawing() {
#define LABDESK_LOOK_UP(f) library.find(#f, &f);
    LABDESK_DRAWING(LABDESK_LOOK_UP)
#undef LABDESK_LOOK_UP
  }
  bool ok() const { return library.ok(); }
};

}  // namespace

struct picture::impl {
  drawing d;
  kind what;
  // The SVG surface keeps this string's address, so it must stay put and outlive the surface.
  std::string bytes;  // an SVG's, as cairo writes them
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;  // null where cairo could not be loaded

  // Gives a new layout that the caller must release with g_object_unref. Drawing and measuring
  // both come through here, so a measured width matches what is drawn.
  PangoLayout* layout(std::string_view words, double size, bool bold) {
    PangoLayout* l = d.pango_cairo_create_layout(cr);
    PangoFontDescription* f =
        d.pango_font_description_from_string(font_families);
    // Pango counts in units of 1/PANGO_SCALE, which is 1024: a size of 12 is passed as 12288.
    d.pango_font_description_set_absolute_size(f, size * PANGO_SCALE);
    if (bold) d.pango_font_description_set_weight(f, PANGO_WEIGHT_BOLD);
    d.pango_layout_set_font_description(l, f);
    // The layout has taken its own copy of the description, so this one can go.
    d.pango_font_description_free(f);
    d.pango_layout_set_text(l, words.data(), static_cast<int>(words.size()));
    return l;
  }
};

picture::picture(kind k, int width, int height)
    : impl_(std::make_unique<impl>()) {
  impl_->what = k;
  const drawing& d = impl_->d;
  if (!d.ok()) return;
  impl_->surface = k == kind::png ? d.cairo_image_surface_create(
                                        CAIRO_FORMAT_RGB24, width, height)
                                  : d.cairo_svg_surface_create_for_stream(
                                        append, &impl_->bytes, width, height);
  impl_->cr = d.cairo_create(impl_->surface);
  // A new image surface starts black and an SVG one transparent, so the white ground has to be
  // painted.
  fill(0, 0, width, height, {1, 1, 1});
}

picture::~picture() {
  const drawing& d = impl_->d;
  // The null checks also keep the function pointers from being called when the library did not
  // load.
  if (impl_->cr != nullptr) d.cairo_destroy(impl_->cr);
  if (impl_->surface != nullptr) d.cairo_surface_destroy(impl_->surface);
}

bool picture::ok() const {
  const drawing& d = impl_->d;
  // The context is tested first, since without it the functions may not be there to call. Cairo
  // keeps the first error on its objects, so a failure in an earlier drawing call still shows
  // here.
  return impl_->cr != nullptr &&
         d.cairo_surface_status(impl_->surface) == CAIRO_STATUS_SUCCESS &&
         d.cairo_status(impl_->cr) == CAIRO_STATUS_SUCCESS;
}

void picture::fill(double x, double y, double w, double h, rgb c) {
  const drawing& d = impl_->d;
  if (impl_->cr == nullptr) return;
  d.cairo_set_source_rgb(impl_->cr, c.r, c.g, c.b);
  d.cairo_rectangle(impl_->cr, x, y, w, h);
  d.cairo_fill(impl_->cr);
}

void picture::line(double x1, double y1, double x2, double y2, rgb c,
                   double width) {
  const drawing& d = impl_->d;
  if (impl_->cr == nullptr) return;
  d.cairo_set_source_rgb(impl_->cr, c.r, c.g, c.b);
  d.cairo_set_line_width(impl_->cr, width);
  d.cairo_move_to(impl_->cr, x1, y1);
  d.cairo_line_to(impl_->cr, x2, y2);
  // The stroke lies half on each side of the path: a level line at y = 10 with width 1 covers 9.5
  // to 10.5. Stroking also clears the path for the next call.
  d.cairo_stroke(impl_->cr);
}

void picture::text(double x, double y, std::string_view words, double size,
                   rgb c, align a, bool bold, bool turned) {
  const drawing& d = impl_->d;
  if (impl_->cr == nullptr) return;
  PangoLayout* l = impl_->layout(words, size, bold);
  int w = 0, h = 0;
  d.pango_layout_get_pixel_size(l, &w, &h);
  // For words 40 wide and 10 high, centred at (100, 50), the shift is 20 and the layout's top left
  // lands at (80, 45). When turned, the shift runs along the rotated text, which then starts at y
  // = 70 and ends at y = 30.
  double shift = a == align::left ? 0 : a == align::centre ? w / 2.0 : w;
  d.cairo_save(impl_->cr);
  d.cairo_translate(impl_->cr, x, y);
  if (turned) d.cairo_rotate(impl_->cr, -3.14159265358979323846 / 2);
  d.cairo_move_to(impl_->cr, -shift, -h / 2.0);
  d.cairo_set_source_rgb(impl_->cr, c.r, c.g, c.b);
  d.pango_cairo_show_layout(impl_->cr, l);
  // Undoes the move and the rotation, so that later calls again measure from the picture's top
  // left.
  d.cairo_restore(impl_->cr);
  d.g_object_unref(l);
}

double picture::text_width(std::string_view words, double size, bool bold) {
  const drawing& d = impl_->d;
  if (impl_->cr == nullptr) return 0;
  PangoLayout* l = impl_->layout(words, size, bold);
  int w = 0, h = 0;
  d.pango_layout_get_pixel_size(l, &w, &h);
  d.g_object_unref(l);
  return w;
}

std::string picture::finish(std::string_view title) {
  if (!ok()) return "";
  const drawing& d = impl_->d;
  std::string out;
  if (impl_->what == kind::png) {
    d.cairo_surface_flush(impl_->surface);
    if (d.cairo_surface_write_to_png_stream(impl_->surface, append, &out) !=
        CAIRO_STATUS_SUCCESS)
      return "";
    return out;
  }
  // An SVG can be finished only once: with the context gone, ok() is false and a second call gives
  // an empty string. Setting it to null also stops the destructor from releasing it again.
  d.cairo_destroy(impl_->cr);
  impl_->cr = nullptr;
  // Finishing makes cairo write out the rest of the document, so the bytes are complete, and the
  // status worth reading, only after this.
  d.cairo_surface_finish(impl_->surface);
  if (d.cairo_surface_status(impl_->surface) != CAIRO_STATUS_SUCCESS) return "";
  out = std::move(impl_->bytes);
  // Looking for the root element first skips the XML declaration, whose own '>' comes earlier. The
  // title then goes in as the root's first child.
  size_t root = out.find("<svg");
  size_t open_end = root == std::string::npos ? root : out.find('>', root);
  if (open_end == std::string::npos) return "";
  out.insert(open_end + 1, "\n<title>" + xml_text(title) + "</title>");
  return out;
}

}  // namespace labdesk
