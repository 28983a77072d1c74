/*
 * Prints report rows as a JSON array, an object to a line. Rows go out as they arrive, and their
 * values are paired by position with the keys that the base class built from the layout, so only
 * the running count decides between bracket and comma.
 */
#include "reports/writer_kinds.h"

#include <string>
#include <vector>

#include "reports/keyed_writer.h"
#include "reports/texts.h"

namespace labdesk {
namespace {

using namespace report_texts;

class json_writer : public keyed_writer {
 public:
  using keyed_writer::keyed_writer;

  void write(row_source& rows) override {
    size_t count = 0;
    rows.each_row([&](const report_row& row) {
      std::vector<field> f = fields(row);
      std::string object = count++ == 0 ? "[\n  {" : ",\n  {";
      for (size_t i = 0; i < f.size(); ++i) {
        if (i > 0) object += ", ";
        object += quoted(keys_[i]) + ": " +
                  (f[i].none     ? std::string("null")
                   : f[i].number ? f[i].value
                                 : quoted(f[i].value));
      }
      out_.print_raw(object + "}");
    });
    // With no rows the opening bracket was never printed, so both brackets go out here.
    out_.print_raw(count == 0 ? "[]\n" : "\n]\n");
  }

 private:
  static std::string quoted(const std::string& s) {
    std::string q = "\"";
    for (unsigned char c : s) {
      if (c == '"' || c == '\\') {
        q += '\\';
        q += static_cast<char>(c);
      } else if (c < 0x20) {
        static const char hex[] = "0123456789abcdef";
        q += "\\u00";
        q += hex[c >> 4];
        q += hex[c & 15];
      } else {
        q += static_cast<char>(c);
      }
    }
    return q + "\"";
  }
};

}  // namespace

std::unique_ptr<report_writer> make_json_writer(const report_layout& layout,
                                                printer& out) {
  return std::make_unique<json_writer>(layout, out);
}

}  // namespace labdesk
