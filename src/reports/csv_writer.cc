#include "reports/writer_kinds.h"

#include <string>
#include <vector>

#include "reports/keyed_writer.h"
#include "reports/texts.h"

namespace labdesk {
namespace {

using namespace report_texts;

class csv_writer : public keyed_writer {
 public:
  using keyed_writer::keyed_writer;

  void write(row_source& rows) override {
    record(keys_);
    rows.each_row([&](const report_row& row) {
      std::vector<std::string> values;
      for (field& f : fields(row)) values.push_back(std::move(f.value));
      record(values);
    });
  }

 private:
  // RFC 4180: CR LF after every record; a field that holds a comma, a
  // quote or a line end is quoted, its quotes doubled.
  void record(const std::vector<std::string>& values) {
    std::string line;
    for (size_t i = 0; i < values.size(); ++i) {
      if (i > 0) line += ',';
      const std::string& v = values[i];
      if (v.find_first_of(",\"\r\n") == std::string::npos) {
        line += v;
        continue;
      }
      line += '"';
      for (char c : v)
        line += c == '"' ? std::string("\"\"") : std::string(1, c);
      line += '"';
    }
    out_.print_raw(line + "\r\n");
  }
};

}  // namespace

std::unique_ptr<report_writer> make_csv_writer(const report_layout& layout,
                                               printer& out) {
  return std::make_unique<csv_writer>(layout, out);
}

}  // namespace labdesk
