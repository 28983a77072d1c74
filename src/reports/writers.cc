#include "reports/writers.h"

#include <cstdio>
#include <cstdlib>

#include "platform/xlsx.h"

#include <algorithm>
#include <string>

#include "billing/bill.h"
#include "reports/texts.h"

namespace labdesk {
namespace {

using namespace report_texts;

std::string duration(int64_t minutes) {
  std::string mm = std::to_string(minutes % 60);
  return std::to_string(minutes / 60) + ":" + (mm.size() < 2 ? "0" : "") + mm;
}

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
    std::vector<std::string> c = row.labels;
    if (c.empty()) {
      c.assign(layout_.labels.size(), "");
      c[0] = gbk(report_texts::total);
    }
    if (layout_.records) c.push_back(std::to_string(row.sum.records));
    c.push_back(std::to_string(row.sum.minutes));
    c.push_back(duration(row.sum.minutes));
    if (layout_.fee) c.push_back(yuan_text(row.sum.fee));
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
    for (size_t i = 0; i < c.size(); ++i) {
      size_t pad = widths_[i] - std::min(widths_[i], out_.columns(c[i]));
      bool text_column = i < layout_.labels.size();
      if (i > 0) out_.print("  ");
      if (!text_column) out_.print(std::string(pad, ' '));
      out_.print_visible(c[i]);
      if (text_column) out_.print(std::string(pad, ' '));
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

// The keys, then each row as UTF-8 fields, for CSV and JSON.
class keyed_writer : public report_writer {
 public:
  keyed_writer(const report_layout& layout, printer& out)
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
    if (layout_.records) f.push_back({std::to_string(row.sum.records), true});
    f.push_back({std::to_string(row.sum.minutes), true});
    if (layout_.fee) f.push_back({yuan_text(row.sum.fee), false});
    return f;
  }

  report_layout layout_;
  printer& out_;
  std::vector<std::string> keys_;
  gbk_codec codec_;
};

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

class json_writer : public keyed_writer {
 public:
  using keyed_writer::keyed_writer;

  void write(row_source& rows) override {
    size_t written = 0;
    rows.each_row([&](const report_row& row) {
      std::vector<field> f = fields(row);
      std::string object = written++ == 0 ? "[\n  {" : ",\n  {";
      for (size_t i = 0; i < f.size(); ++i) {
        if (i > 0) object += ", ";
        object += quoted(keys_[i]) + ": " +
                  (f[i].number ? f[i].value : quoted(f[i].value));
      }
      out_.print_raw(object + "}");
    });
    out_.print_raw(written == 0 ? "[]\n" : "\n]\n");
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

totals row_list::each_row(const std::function<void(const report_row&)>& each) {
  for (const report_row& r : rows_) each(r);
  return total_;
}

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
    case grouping::student:
      l.labels = {
          {"number", head_number}, {"name", head_name}, {"class", head_clas}};
      break;
  }
  l.records = by != grouping::none;
  l.fee = priced && by != grouping::hour;
  l.bar = by != grouping::none && by != grouping::student;
  return l;
}

namespace {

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

class xlsx_writer : public keyed_writer {
 public:
  xlsx_writer(const report_layout& layout, printer& out,
              const std::string& path)
      : keyed_writer(layout, out), sheet_(path) {}

  void write(row_source& rows) override {
    std::vector<double> widths(keys_.size(), 0);
    for (size_t c = 0; c < keys_.size(); ++c) {
      sheet_.header(0, static_cast<uint16_t>(c), keys_[c]);
      widths[c] = columns_of(keys_[c]);
    }
    uint32_t r = 0;
    rows.each_row([&](const report_row& row) {
      ++r;
      std::vector<field> f = fields(row);
      for (size_t c = 0; c < f.size(); ++c) {
        cell(r, static_cast<uint16_t>(c), keys_[c], f[c]);
        widths[c] = std::max(widths[c], columns_of(f[c].value));
      }
    });
    for (size_t c = 0; c < widths.size(); ++c)
      sheet_.width(static_cast<uint16_t>(c), widths[c] + 2);
    sheet_.freeze_header();
    sheet_.close();
  }

  std::string failure() const override { return sheet_.error(); }

 private:
  // A value of the CSV as the cell of its kind.
  void cell(uint32_t r, uint16_t c, std::string_view key, const field& f) {
    int y, mo, d, h, mi;
    const char* v = f.value.c_str();
    if ((key == "start" || key == "end") &&
        std::sscanf(v, "%d-%d-%d %d:%d", &y, &mo, &d, &h, &mi) == 5 &&
        y >= 1900 && y <= 9999) {
      sheet_.date_time(r, c, y, mo, d, h, mi);
    } else if (key == "day" && std::sscanf(v, "%d-%d-%d", &y, &mo, &d) == 3 &&
               y >= 1900 && y <= 9999) {
      sheet_.date(r, c, y, mo, d);
    } else if (key == "fee") {
      sheet_.money(r, c, std::strtod(v, nullptr));
    } else if (f.number) {
      sheet_.number(r, c, std::strtod(v, nullptr));
    } else {
      sheet_.text(r, c, f.value);
    }
  }

  xlsx_sheet sheet_;
};

}  // namespace

std::unique_ptr<report_writer> make_writer(format as,
                                           const report_layout& layout,
                                           printer& out,
                                           const std::string& xlsx_path) {
  switch (as) {
    case format::xlsx:
      return std::make_unique<xlsx_writer>(layout, out, xlsx_path);
    case format::csv:
      return std::make_unique<csv_writer>(layout, out);
    case format::json:
      return std::make_unique<json_writer>(layout, out);
    default:
      return std::make_unique<table_writer>(layout, out);
  }
}

}  // namespace labdesk
