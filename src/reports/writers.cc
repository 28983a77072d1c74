#include "reports/writers.h"

#include <algorithm>

#include "reports/bill.h"
#include "reports/texts.h"

namespace labdesk {
namespace {

using namespace report_texts;

// Output kept until it is worth a write.
class buffered {
 public:
  explicit buffered(output_sink& out) : out_(out) {}
  ~buffered() { flush(); }
  void put(std::string_view bytes) {
    pending_.append(bytes);
    if (pending_.size() >= 64 * 1024) flush();
  }
  void flush() {
    out_.write(pending_);
    pending_.clear();
  }

 private:
  output_sink& out_;
  std::string pending_;
};

std::string duration(int64_t minutes) {
  std::string mm = std::to_string(minutes % 60);
  return std::to_string(minutes / 60) + ":" + (mm.size() < 2 ? "0" : "") + mm;
}

class table_writer : public report_writer {
 public:
  table_writer(const report_layout& layout, output_sink& out,
               console_encoding enc)
      : layout_(layout), con_(no_input_, out, enc) {
    for (const report_layout::column& c : layout.labels)
      heads_.push_back(gbk(c.head));
    if (layout.records) heads_.push_back(gbk(head_records));
    heads_.push_back(gbk(head_minutes));
    heads_.push_back(gbk(head_duration));
    if (layout.fee) heads_.push_back(gbk(head_fee));
    for (const std::string& h : heads_) widths_.push_back(h.size());
  }

  bool measures() const override { return true; }

  void measure(const report_row& row) override {
    std::vector<std::string> c = cells(row);
    for (size_t i = 0; i < c.size(); ++i)
      widths_[i] = std::max(widths_[i], c[i].size());
    if (!row.labels.empty()) largest_ = std::max(largest_, row.minutes);
  }

  void write(const report_row& row) override {
    if (!started_) {
      line(heads_, "");
      started_ = true;
    }
    line(cells(row), bar(row.minutes));
  }

  void finish(const report_row& total) override {
    if (!started_) line(heads_, "");
    line(cells(total), "");
    con_.flush();
  }

 private:
  // The row's cells as GBK text, in column order.
  std::vector<std::string> cells(const report_row& row) const {
    std::vector<std::string> c = row.labels;
    if (c.empty()) {
      c.assign(layout_.labels.size(), "");
      c[0] = gbk(report_texts::total);
    }
    if (layout_.records) c.push_back(std::to_string(row.records.value_or(0)));
    c.push_back(std::to_string(row.minutes));
    c.push_back(duration(row.minutes));
    if (layout_.fee) c.push_back(yuan_text(row.fee.value_or(0)));
    return c;
  }

  std::string bar(int64_t minutes) const {
    if (!layout_.bar || largest_ == 0 || minutes == 0) return "";
    int64_t n =
        std::max<int64_t>(1, (minutes * bar_width + largest_ / 2) / largest_);
    return std::string(static_cast<size_t>(n), '#');
  }

  // A GBK character shows two columns wide in both encodings, so a cell's
  // display width is its length in bytes.
  void line(const std::vector<std::string>& c, const std::string& tail) {
    std::string text;
    for (size_t i = 0; i < c.size(); ++i) {
      // A file that changed since it was measured may be wider.
      std::string pad(widths_[i] - std::min(widths_[i], c[i].size()), ' ');
      bool text_column = i < layout_.labels.size();
      if (i > 0) text += "  ";
      text += text_column ? c[i] + pad : pad + c[i];
    }
    if (!tail.empty()) text += "  " + tail;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    con_.print(text + "\n");
  }

  static constexpr int64_t bar_width = 40;

  report_layout layout_;
  string_input no_input_{""};
  console con_;
  std::vector<std::string> heads_;
  std::vector<size_t> widths_;
  int64_t largest_ = 0;
  bool started_ = false;
};

// The keys, then each row as UTF-8 fields, for CSV and JSON.
class keyed_writer : public report_writer {
 public:
  keyed_writer(const report_layout& layout, output_sink& out)
      : layout_(layout), out_(out) {
    for (const report_layout::column& c : layout.labels)
      keys_.emplace_back(c.key);
    if (layout.records) keys_.emplace_back("records");
    keys_.emplace_back("minutes");
    if (layout.fee) keys_.emplace_back("fee");
  }

 protected:
  struct field {
    std::string value;  // UTF-8
    bool number;
  };
  std::vector<field> fields(const report_row& row) {
    std::vector<field> f;
    for (const std::string& label : row.labels)
      f.push_back({codec_.to_utf8(label).value_or(""), false});
    if (layout_.records)
      f.push_back({std::to_string(row.records.value_or(0)), true});
    f.push_back({std::to_string(row.minutes), true});
    if (layout_.fee) f.push_back({yuan_text(row.fee.value_or(0)), false});
    return f;
  }

  report_layout layout_;
  buffered out_;
  std::vector<std::string> keys_;
  gbk_codec codec_;
};

class csv_writer : public keyed_writer {
 public:
  using keyed_writer::keyed_writer;

  void write(const report_row& row) override {
    header();
    std::vector<std::string> values;
    for (field& f : fields(row)) values.push_back(std::move(f.value));
    record(values);
  }

  void finish(const report_row&) override {
    header();
    out_.flush();
  }

 private:
  void header() {
    if (started_) return;
    started_ = true;
    record(keys_);
  }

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
    out_.put(line + "\r\n");
  }

  bool started_ = false;
};

class json_writer : public keyed_writer {
 public:
  using keyed_writer::keyed_writer;

  void write(const report_row& row) override {
    std::vector<field> f = fields(row);
    std::string object = rows_++ == 0 ? "[\n  {" : ",\n  {";
    for (size_t i = 0; i < f.size(); ++i) {
      if (i > 0) object += ", ";
      object += quoted(keys_[i]) + ": " +
                (f[i].number ? f[i].value : quoted(f[i].value));
    }
    out_.put(object + "}");
  }

  void finish(const report_row&) override {
    out_.put(rows_ == 0 ? "[]\n" : "\n]\n");
    out_.flush();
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

  size_t rows_ = 0;
};

}  // namespace

report_layout layout_for(grouping by, bool priced) {
  report_layout l;
  switch (by) {
    case grouping::none:
      l.labels = {{"number", head_number},
                  {"class", head_clas},
                  {"name", head_name},
                  {"start", head_start},
                  {"end", head_end}};
      break;
    case grouping::clas:
      l.labels = {{"class", head_clas}};
      break;
    case grouping::day:
      l.labels = {{"day", head_day}};
      break;
    case grouping::month:
      l.labels = {{"month", head_month}};
      break;
    case grouping::hour:
      l.labels = {{"hour", head_hour}};
      break;
  }
  l.records = by != grouping::none;
  l.fee = priced && by != grouping::hour;
  l.bar = by != grouping::none;
  return l;
}

std::unique_ptr<report_writer> make_writer(format as,
                                           const report_layout& layout,
                                           output_sink& out,
                                           console_encoding enc) {
  switch (as) {
    case format::csv:
      return std::make_unique<csv_writer>(layout, out);
    case format::json:
      return std::make_unique<json_writer>(layout, out);
    default:
      return std::make_unique<table_writer>(layout, out, enc);
  }
}

}  // namespace labdesk
