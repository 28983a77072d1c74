/*
 * Writes a student as labelled GBK lines and reads such bytes back. Writing joins labels, values
 * and units with LF and leaves the CRs to to_stored(). Reading splits the lines, then compares the
 * labels, then parses the times, and gives the first fault met. The four-line head of an open use
 * runs through the same parser with a smaller count, and the reading of a named file adds its own
 * checks around it.
 */
#include "records/record.h"

#include <array>

#include "records/text_file.h"
#include "records/texts.h"

namespace labdesk {
namespace {

// The labels and units as GBK bytes, made once: reading back thousands of
// records must not convert them for each.
struct layout {
  std::string labels[5];
  std::string units[5];
};

const layout& gbk_layout() {
  using namespace record_texts;
  // A local static is initialised once even when several threads arrive together, and it is const
  // afterwards, so they can share it.
  static const layout l = {{gbk(label_id), gbk(label_clas), gbk(label_name),
                            gbk(label_begin), gbk(label_end)},
                           {gbk(unit_year), gbk(unit_month), gbk(unit_day),
                            gbk(unit_hour), gbk(unit_minute)}};
  return l;
}

// The five parts of a time in the order they are written; `T` is
// student::begintime, const or not.
template <typename T>
auto parts_of(T& t) {
  // Pointers let parse_time() write the parts and time_line() read them in one shared order.
  return std::array{&t.year, &t.month, &t.day, &t.hour, &t.minu};
}

std::string time_line(const std::string& label, const student::begintime& t) {
  std::string line = label;
  auto parts = parts_of(t);
  for (size_t i = 0; i < 5; ++i) line += *parts[i] + gbk_layout().units[i];
  return line + "\n";
}

// The five parts of a time as `value` holds them: 1 to 4 ASCII digits,
// each followed by its unit.
bool parse_time(std::string_view value, student::begintime* t) {
  auto parts = parts_of(*t);
  for (size_t i = 0; i < 5; ++i) {
    size_t digits = 0;
    while (digits < value.size() && value[digits] >= '0' &&
           value[digits] <= '9')
      ++digits;
    const std::string& unit = gbk_layout().units[i];
    // All the digits are counted before the limit is applied, so "20190" fails with 5 instead of
    // reading as 2019. A value that stops short compares unequal to the unit.
    if (digits < 1 || digits > 4 || value.substr(digits, unit.size()) != unit)
      return false;
    *parts[i] = std::string(value.substr(0, digits));
    value.remove_prefix(digits + unit.size());
  }
  return value.empty();
}

}  // namespace

std::string record_file_name(std::string_view number) {
  return std::string(number) + std::string(record_suffix);
}

std::string record_bytes(const student& s) {
  const std::string* label = gbk_layout().labels;
  // The values must hold no LF, which would read back as a line end.
  return to_stored(label[0] + s.id + "\n" + label[1] + s.clas + "\n" +
                   label[2] + s.name + "\n" + time_line(label[3], s.b) +
                   time_line(label[4], s.e));
}

namespace {

// The first `count` lines of a record (4 or 5), each with its line end
// and nothing after them, into `out`.
record_fault parse_lines(std::string_view bytes, size_t count, student* out) {
  std::string_view lines[5];
  size_t seen = 0;
  while (!bytes.empty()) {
    size_t end = bytes.find('\n');
    // Testing `seen` before the store also keeps the index inside the array.
    if (end == std::string_view::npos || seen == count)
      return record_fault::lines;
    std::string_view line = bytes.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines[seen++] = line;
    bytes.remove_prefix(end + 1);
  }
  if (seen != count) return record_fault::lines;

  const record_fault wrong_label[5] = {
      record_fault::label_id, record_fault::label_clas,
      record_fault::label_name, record_fault::label_begin,
      record_fault::label_end};
  std::string_view values[5];
  // A wrong label anywhere is reported before a wrong time: a bad start time with a bad end label
  // gives label_end.
  for (size_t i = 0; i < count; ++i) {
    const std::string& label = gbk_layout().labels[i];
    if (!lines[i].starts_with(label)) return wrong_label[i];
    values[i] = lines[i].substr(label.size());
  }
  // Filled apart from `out`, which therefore stays untouched on a fault.
  student s;
  s.id = values[0];
  s.clas = values[1];
  s.name = values[2];
  if (!parse_time(values[3], &s.b)) return record_fault::begin_form;
  // With four lines values[4] is never set, and s.e stays empty.
  if (count == 5 && !parse_time(values[4], &s.e)) return record_fault::end_form;
  *out = std::move(s);
  return record_fault::none;
}

}  // namespace

record_fault parse_record(std::string_view bytes, student* out) {
  return parse_lines(bytes, 5, out);
}

record_fault parse_record_head(std::string_view bytes, student* out) {
  return parse_lines(bytes, 4, out);
}

std::string record_head_bytes(const student& s) {
  const std::string* label = gbk_layout().labels;
  return to_stored(label[0] + s.id + "\n" + label[1] + s.clas + "\n" +
                   label[2] + s.name + "\n" + time_line(label[3], s.b));
}

record_fault read_record(std::string_view file_name, std::string_view bytes,
                         gbk_codec& codec, student* out) {
  student s;
  record_fault fault = read_record_unchecked(file_name, bytes, &s);
  if (fault == record_fault::none) fault = check_values(codec, s);
  if (fault == record_fault::none) *out = std::move(s);
  return fault;
}

record_fault read_record_unchecked(std::string_view file_name,
                                   std::string_view bytes, student* out) {
  constexpr std::string_view bom = "\xEF\xBB\xBF";
  constexpr std::string_view utf8_label_id = "\xE5\xAD\xA6\xE5\x8F\xB7:";
  // Must come before parsing, where the mark would hide the first label and give label_id or
  // another fault.
  if (bytes.starts_with(bom)) return record_fault::byte_order_mark;
  record_fault fault = parse_record(bytes, out);
  if (fault == record_fault::label_id && bytes.starts_with(utf8_label_id))
    return record_fault::utf8;
  if (fault != record_fault::none) return fault;
  // The suffix test comes first because the subtraction would wrap round for a name shorter than
  // the suffix.
  if (!file_name.ends_with(record_suffix) ||
      file_name.substr(0, file_name.size() - record_suffix.size()) != out->id)
    return record_fault::number_not_name;
  return record_fault::none;
}

record_fault check_values(gbk_codec& codec, const student& s) {
  // The times need no decoding, since parse_time() accepts only ASCII digits between known units.
  for (const std::string* value : {&s.id, &s.clas, &s.name})
    if (!codec.to_utf8(*value)) return record_fault::not_gbk;
  return record_fault::none;
}

search_miss searches_miss(const student& s) {
  // With 5-byte labels and CR LF, the class starts at 5 + 10 + 2 + 5 = 22 and the name at 22 + 6 +
  // 2 + 5 = 35. A number of another width shifts both, a class of another width only the name, so
  // the number is tested first.
  if (s.id.size() != id_bytes) return search_miss::by_class_and_name;
  if (s.clas.size() != clas_bytes) return search_miss::by_name;
  return search_miss::none;
}

}  // namespace labdesk
