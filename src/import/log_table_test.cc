/*
 * Checks how heads are matched to columns, how a row becomes record bytes or a fault, and how
 * columns are named. No file is read: small helpers build the cells by hand, columns_of maps the
 * heads, and judge_row judges a row by that map. Expected records are written in UTF-8 and turned
 * into GBK just before they are compared.
 */
#include "import/log_table.h"

#include <gtest/gtest.h>

#include "platform/encoding.h"

namespace labdesk {
namespace {

// Leaves `number` unset, as a CSV field does, so the cell is read by its text alone.
log_cell text_cell(const char* t) {
  log_cell c;
  c.text = t;
  return c;
}

// Takes the text and the value separately, as a sheet's cell has both. Only with `date` set is the
// value read as a moment or a time of day.
log_cell number_cell(const char* t, double n, bool date = false) {
  log_cell c;
  c.text = t;
  c.number = n;
  c.date = date;
  return c;
}

// A cell's column is its place in the list, and a list shorter than the heads gives a row whose
// last cells are missing. The row number is arbitrary, as neither columns_of nor judge_row reads
// it.
log_row row_of(std::initializer_list<const char*> texts) {
  log_row r;
  r.number = 2;
  for (const char* t : texts) r.cells.push_back(text_cell(t));
  return r;
}

// The record entry writes, in UTF-8 here.
std::string record(const char* number, const char* clas, const char* name,
                   const char* start, const char* end) {
  return std::string("学号:") + number + "\r\n班级:" + clas +
         "\r\n姓名:" + name + "\r\n上机时间:" + start + "\r\n下机时间:" + end +
         "\r\n";
}

// Each expected array follows the order of log_field: number, class, name, start, end, date, with
// -1 for a field not found. So Name, NUMBER, class, Start, end gives 1, 2, 0, 3, 4, -1: the number
// is in column 1 and the name in column 0. A row of heads without a number or without both times
// gives nothing, but a missing class or name is accepted here.
TEST(LogTable, HeadsInEitherLanguageAndLayout) {
  struct row {
    log_row heads;
    std::optional<std::array<int, log_fields>> at;
  } rows[] = {
      {row_of({"学号", "班级", "姓名", "上机时间", "下机时间"}),
       std::array<int, log_fields>{0, 1, 2, 3, 4, -1}},
      {row_of({"Name", "NUMBER", "class", "Start", "end", "fee"}),
       std::array<int, log_fields>{1, 2, 0, 3, 4, -1}},
      {row_of({"日期", "学号", "姓名", "班级", "开始", "结束", "备注"}),
       std::array<int, log_fields>{1, 3, 2, 4, 5, 0}},
      {row_of({"date", "number", "上机", "下机"}),
       std::array<int, log_fields>{1, -1, -1, 2, 3, 0}},
      {row_of({"学号", "学号", "上机时间", "下机时间"}),  // the first counts
       std::array<int, log_fields>{0, -1, -1, 2, 3, -1}},
      {row_of({"按记录统计"}), std::nullopt},
      {row_of({"学号", "班级", "姓名", "上机时间"}), std::nullopt},
      {row_of({"班级", "姓名", "上机时间", "下机时间"}), std::nullopt},
  };
  for (const row& r : rows) {
    std::optional<log_columns> c = columns_of(r.heads);
    // Stops the test on a mismatch, since the comparison below reads both optionals.
    ASSERT_EQ(c.has_value(), r.at.has_value()) << r.heads.cells[0].text;
    if (c) {
      EXPECT_EQ(c->at, *r.at) << r.heads.cells[0].text;
    }
  }
}

TEST(LogTable, EveryRowGivesTheVersionEntryWouldWrite) {
  gbk_codec codec;
  // Here each time carries its own date, so a bare 8:00 is refused as bad_start.
  log_row both = row_of({"学号", "班级", "姓名", "上机时间", "下机时间"});
  // Here a bare time is put on the row's date, while a full moment in a time column keeps its own:
  // 2019-09-14 23:00 beside the date 2019-09-15 stays on the 14th.
  log_row by_day = row_of({"学号", "班级", "姓名", "日期", "上机", "下机"});
  struct row {
    const char* name;
    const log_row* heads;
    log_row cells;
    // Moves an end to the next day only when both times came from the date column: 22:00 to 1:00
    // on the 15th ends at 1:00 on the 16th. The case of full moments in the wrong order sets it
    // too and is still refused. Equal times pass without it, as only an earlier end is a fault.
    bool overnight;
    // The first fault judge_row meets, so each refused case has a single thing wrong. The long
    // name has ten characters of two GBK bytes each, 20 against the 19 allowed, and the "no end"
    // row simply lacks its fifth cell.
    row_fault fault;
    // Empty for a refused row, where it is not compared.
    std::string bytes;  // UTF-8
  } rows[] = {
      {"moments", &both,
       row_of({"2018000001", "180101", "张三", "2019-09-15 08:00",
               "2019/9/15 9:30"}),
       false, row_fault::none,
       record("2018000001", "180101", "张三", "2019年9月15日8时0分",
              "2019年9月15日9时30分")},
      {"times of a day", &by_day,
       row_of({"2018000001", "180101", "张三", "2019年9月15日", "8时",
               "09:05:00"}),
       false, row_fault::none,
       record("2018000001", "180101", "张三", "2019年9月15日8时0分",
              "2019年9月15日9时5分")},
      {"a moment beside a date", &by_day,
       row_of({"2018000001", "180101", "张三", "2019-09-15", "2019-09-14 23:00",
               "1:00"}),
       false, row_fault::none,
       record("2018000001", "180101", "张三", "2019年9月14日23时0分",
              "2019年9月15日1时0分")},
      {"over midnight", &by_day,
       row_of({"2018000001", "180101", "张三", "2019/9/15", "22:00", "1:00"}),
       true, row_fault::none,
       record("2018000001", "180101", "张三", "2019年9月15日22时0分",
              "2019年9月16日1时0分")},
      {"a use of no minutes", &both,
       row_of({"2018000001", "180101", "张三", "2019-09-15 08:00",
               "2019-09-15 08:00"}),
       false, row_fault::none,
       record("2018000001", "180101", "张三", "2019年9月15日8时0分",
              "2019年9月15日8时0分")},
      {"a class of five bytes", &both,
       row_of({"2018000001", "18010", "张三", "2019-09-15 08:00",
               "2019-09-15 09:00"}),
       false, row_fault::none,
       record("2018000001", "18010", "张三", "2019年9月15日8时0分",
              "2019年9月15日9时0分")},
      {"end before start", &by_day,
       row_of({"2018000001", "180101", "张三", "2019/9/15", "22:00", "1:00"}),
       false, row_fault::end_before_start, ""},
      {"moments the wrong way", &both,
       row_of({"2018000001", "180101", "张三", "2019-09-15 22:00",
               "2019-09-15 01:00"}),
       true, row_fault::end_before_start, ""},
      {"no number", &both,
       row_of({"", "180101", "张三", "2019-09-15 08:00", "2019-09-15 09:00"}),
       false, row_fault::no_number, ""},
      {"nine digits", &both,
       row_of({"201800000", "180101", "张三", "2019-09-15 08:00",
               "2019-09-15 09:00"}),
       false, row_fault::number_not_digits, ""},
      {"letters", &both,
       row_of({"20180000ab", "180101", "张三", "2019-09-15 08:00",
               "2019-09-15 09:00"}),
       false, row_fault::number_not_digits, ""},
      {"no class", &both,
       row_of(
           {"2018000001", "", "张三", "2019-09-15 08:00", "2019-09-15 09:00"}),
       false, row_fault::no_clas, ""},
      {"no name", &both,
       row_of({"2018000001", "180101", "", "2019-09-15 08:00",
               "2019-09-15 09:00"}),
       false, row_fault::no_name, ""},
      {"a name GBK lacks", &both,
       row_of({"2018000001", "180101", "张三😀", "2019-09-15 08:00",
               "2019-09-15 09:00"}),
       false, row_fault::not_gbk, ""},
      {"a control byte", &both,
       row_of({"2018000001", "180101", "张\x1b三", "2019-09-15 08:00",
               "2019-09-15 09:00"}),
       false, row_fault::control, ""},
      {"a name of 20 bytes", &both,
       row_of({"2018000001", "180101", "张三张三张三张三张三",
               "2019-09-15 08:00", "2019-09-15 09:00"}),
       false, row_fault::name_too_long, ""},
      {"no start", &both,
       row_of({"2018000001", "180101", "张三", "", "2019-09-15 09:00"}), false,
       row_fault::no_start, ""},
      {"a start of no date", &both,
       row_of({"2018000001", "180101", "张三", "8:00", "2019-09-15 09:00"}),
       false, row_fault::bad_start, ""},
      {"no end", &both,
       row_of({"2018000001", "180101", "张三", "2019-09-15 08:00"}), false,
       row_fault::no_end, ""},
      {"an end that is no time", &both,
       row_of({"2018000001", "180101", "张三", "2019-09-15 08:00", "下午"}),
       false, row_fault::bad_end, ""},
      {"a bad date", &by_day,
       row_of({"2018000001", "180101", "张三", "2019/2/30", "8:00", "9:00"}),
       false, row_fault::bad_date, ""},
  };
  for (const row& r : rows) {
    std::optional<log_columns> c = columns_of(*r.heads);
    ASSERT_TRUE(c);
    judged_row j = judge_row(r.cells, *c, false, r.overnight, codec);
    EXPECT_EQ(j.fault, r.fault) << r.name;
    // The class of five bytes belongs here as well: it sets `odd_clas` but is no fault.
    if (r.fault == row_fault::none) {
      EXPECT_EQ(j.bytes, *codec.from_utf8(r.bytes)) << r.name;
    }
  }
}

// Numbers typed into a sheet must come out as plain digits, 2018000001.0 as 2018000001, or the
// check for ten digits would refuse them. Serial 43723 is 15 September 2019 when days count from
// 1900, and falls 1462 days later, on 16 September 2023, when they count from 1904.
TEST(LogTable, SheetCellsAsSpreadsheetsHoldThem) {
  gbk_codec codec;
  log_columns c =
      *columns_of(row_of({"学号", "班级", "姓名", "日期", "上机", "下机"}));
  log_row r;
  r.cells = {number_cell("2018000001", 2018000001.0),
             number_cell("180101", 180101.0),
             text_cell("张三"),
             number_cell("43723", 43723.0, true),
             number_cell("0.3333333333", 1.0 / 3, true),
             number_cell("0.375", 0.375, true)};
  // The date system may move the day but not the time of day. The cells below 1 are fractions of a
  // day, put on the date in column 3: a third of 1440 minutes is 480, or 8:00, and 0.375 of them
  // is 540, or 9:00.
  for (bool date1904 : {false, true}) {
    judged_row j = judge_row(r, c, date1904, false, codec);
    ASSERT_EQ(j.fault, row_fault::none);
    EXPECT_EQ(j.s.id, "2018000001");
    EXPECT_EQ(j.s.clas, "180101");
    EXPECT_EQ(j.s.b.year, date1904 ? "2023" : "2019");
    // Hours and minutes are kept without leading zeros, hence 8:0.
    EXPECT_EQ(j.s.b.hour + ":" + j.s.b.minu, "8:0");
    EXPECT_EQ(j.s.e.hour + ":" + j.s.e.minu, "9:0");
  }
  // The total is looked for in the number column alone.
  EXPECT_TRUE(is_total_row(row_of({"合计", "", "", "", "", "150"}), c));
  // The stray text is in column 6, where no field lies, so the row still counts as blank. In the
  // next check a name without a number is enough to make a row not blank.
  EXPECT_TRUE(is_blank(row_of({"", "", "", "", "", "", "stray"}), c));
  EXPECT_FALSE(is_blank(row_of({"", "", "x"}), c));
}

// The letters have no zero, so the cases sit where a name grows longer. Column 26 starts as n =
// 27, which gives A and leaves 1, which gives A again; 701 gives Z twice, and 702 is the first to
// need three letters.
TEST(LogTable, ColumnNames) {
  EXPECT_EQ(column_name(0), "A");
  EXPECT_EQ(column_name(25), "Z");
  EXPECT_EQ(column_name(26), "AA");
  EXPECT_EQ(column_name(701), "ZZ");
  EXPECT_EQ(column_name(702), "AAA");
}

}  // namespace
}  // namespace labdesk
