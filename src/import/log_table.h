#ifndef LABDESK_IMPORT_LOG_TABLE_H_
#define LABDESK_IMPORT_LOG_TABLE_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/encoding.h"
#include "records/record.h"
#include "records/use.h"

namespace labdesk {

// One cell of an old log, from a CSV field or a worksheet's cell.
struct log_cell {
  std::string text;              // UTF-8, without spaces around it
  std::optional<double> number;  // a worksheet's number cell
  bool date = false;             // that number shown as a date or time
  bool undecodable = false;      // bytes neither UTF-8 nor GBK
};

// One row of a log: where it is (its line in a CSV file, its row in a
// sheet) and its cells by column, empty ones included.
struct log_row {
  uint64_t number = 0;
  std::vector<log_cell> cells;
};

// What a column of a log holds, by its head.
enum class log_field { number, clas, name, start, end, date };
inline constexpr size_t log_fields = 6;

// Where each field is in a log's rows: a column from 0, or -1.
struct log_columns {
  std::array<int, log_fields> at{-1, -1, -1, -1, -1, -1};
  int operator[](log_field f) const { return at[static_cast<size_t>(f)]; }
};

// The columns that a row of heads names, in Chinese or English, in any
// order: 学号/number, 班级/class, 姓名/name, 上机时间/start and
// 下机时间/end (a date and time each), or 日期/date with 上机/开始/start and
// 下机/结束/end (times of that day). Heads it does not know (fee, 时长,
// 备注, note) are left alone. Nothing unless the row names at least a
// number and both times.
std::optional<log_columns> columns_of(const log_row& heads);

// Whether the heads name every field a record needs: class and name too.
bool names_every_field(const log_columns& c);

// Whether a row ends the uses of a log: the total of labdesk-report's
// sheet and CSV (合计) and what follows it there.
bool is_total_row(const log_row& row, const log_columns& c);

// Whether a row has nothing in any column the log's fields are in.
bool is_blank(const log_row& row, const log_columns& c);

// What keeps a row of a log from being a use, and the field it is in.
enum class row_fault {
  none,
  undecodable,        // neither UTF-8 nor GBK
  no_number,          // empty
  number_not_digits,  // not ten ASCII digits
  no_clas,
  no_name,
  not_gbk,        // a character GBK has no code for
  control,        // a control character
  name_too_long,  // over 19 bytes in GBK
  no_start,
  bad_start,  // not a time read as moments.h reads them
  no_end,
  bad_end,
  bad_date,
  end_before_start,
};

// A row judged as the entry judges a record: the record it makes, or
// what is wrong where.
struct judged_row {
  row_fault fault = row_fault::none;
  log_field where = log_field::number;
  student s;              // GBK
  use u;                  // its span
  std::string bytes;      // the record as entry writes it
  bool odd_clas = false;  // a class of other than six bytes, taken
};

// Judges `row` of a log laid out as `c`: its fields read (a date cell's
// number as a moment of the 1900 or the 1904 system, `date1904`), its
// text made GBK by `codec`, a time of day put on the row's date, an end
// before its start taken for the next day only when `overnight`, and the
// record read back as the report reads it.
judged_row judge_row(const log_row& row, const log_columns& c, bool date1904,
                     bool overnight, gbk_codec& codec);

// The name of a column from 0, as spreadsheets show it: A, B, ..., AA.
std::string column_name(int column);

}  // namespace labdesk

#endif  // LABDESK_IMPORT_LOG_TABLE_H_
