#include "records/record.h"

#include "platform/text_file.h"
#include "records/texts.h"

namespace labdesk {
namespace {

std::string time_line(text label, const student::begintime& t) {
  using namespace record_texts;
  return gbk(label) + t.year + gbk(unit_year) + t.month + gbk(unit_month) +
         t.day + gbk(unit_day) + t.hour + gbk(unit_hour) + t.minu +
         gbk(unit_minute) + "\n";
}

}  // namespace

std::string record_file_name(std::string_view number) {
  return std::string(number) + std::string(record_suffix);
}

std::string record_bytes(const student& s) {
  using namespace record_texts;
  return to_stored(gbk(label_id) + s.id + "\n" + gbk(label_clas) + s.clas +
                   "\n" + gbk(label_name) + s.name + "\n" +
                   time_line(label_begin, s.b) + time_line(label_end, s.e));
}

bool show_record(console& con, record_dir& dir, std::string_view name,
                 access how, size_t limit) {
  std::string stored;
  if (dir.read(name, how, bytes_for_chars(limit), &stored) != status::ok)
    return false;
  con.print(delivered(stored, limit));
  con.print("\n");
  return true;
}

}  // namespace labdesk
