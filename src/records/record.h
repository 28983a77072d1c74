#ifndef LABDESK_RECORDS_RECORD_H_
#define LABDESK_RECORDS_RECORD_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/encoding.h"

namespace labdesk {

// No record is nearly this long; a bigger file is something else, and
// reading it whole would cost its size in memory.
inline constexpr size_t max_record_bytes = 1 << 20;

// One student's use of a lab machine, as typed: every field is GBK text.
struct student {
  struct begintime {
    std::string year, month, day, hour, minu;
  };
  using endtime = begintime;

  std::string id;
  std::string clas;
  std::string name;
  begintime b;
  endtime e;
};

// Field widths in bytes. The searches rely on the exact widths of the number
// and the class: they put the class at byte 22 and the name at byte 35.
inline constexpr size_t id_bytes = 10;
inline constexpr size_t clas_bytes = 6;
inline constexpr size_t name_max_bytes = 19;
inline constexpr size_t time_part_max_bytes = 4;
inline constexpr size_t clas_offset = 22;
inline constexpr size_t name_offset = 35;

// Every record file's name ends in this.
inline constexpr std::string_view record_suffix = ".txt";

// The record file name for a typed student number.
std::string record_file_name(std::string_view number);

// The bytes of the well-formed record of `s`: five labelled lines, CR LF.
std::string record_bytes(const student& s);

// What keeps a file from reading back as a record.
enum class record_fault {
  none,
  lines,  // not five lines, each with its line end, and nothing after them
  label_id,
  label_clas,
  label_name,
  label_begin,
  label_end,
  begin_form,  // not digits年digits月digits日digits时digits分
  end_form,
  // Found by read_record only:
  byte_order_mark,  // starts with EF BB BF, as some editors save
  utf8,             // its labels are UTF-8: saved by an editor as UTF-8
  number_not_name,  // the number in its first line is not the file's name
  not_gbk,          // a value holds bytes that GBK cannot decode
};

// Reads back the five lines that the entry writes, each ending in CR LF or
// LF alone; every time part must be 1 to 4 ASCII digits. Fills `out` with
// the values as stored and gives none, or gives what is wrong.
record_fault parse_record(std::string_view bytes, student* out);

// The first four lines of a record, as the sign-in desk keeps an open use
// (no end yet), and reading them back as parse_record() reads five; the
// end of `out` is left empty.
std::string record_head_bytes(const student& s);
record_fault parse_record_head(std::string_view bytes, student* out);

// Reads the file `file_name` as a record that labdesk wrote: parse_record,
// and the number in its first line is the file's name, and every value is
// GBK as `codec` decodes it. Fills `out` and gives none, or gives what is
// wrong.
record_fault read_record(std::string_view file_name, std::string_view bytes,
                         gbk_codec& codec, student* out);

// read_record in two steps: all but the check of the values, which needs a
// codec of its own per thread, and then that check. The first fills `out`
// as it goes, also when it gives a fault.
record_fault read_record_unchecked(std::string_view file_name,
                                   std::string_view bytes, student* out);
record_fault check_values(gbk_codec& codec, const student& s);

// Which of labdesk's searches miss the record `s`: they read the class at
// byte 22 and the name at byte 35, which hold only for a 10-byte number
// and a 6-byte class.
enum class search_miss {
  none,
  by_name,           // the class is not 6 bytes
  by_class_and_name  // the number is not 10 bytes
};
search_miss searches_miss(const student& s);

}  // namespace labdesk

#endif  // LABDESK_RECORDS_RECORD_H_
