/*
 * Runs small sets of rows through the table, CSV and JSON writers and compares what comes out with
 * literal text. written() joins a layout, rows and a total to a writer that prints into strings,
 * and record() and group() build the rows. Names go in as GBK and are expected as UTF-8, unless a
 * test asks for a GBK terminal.
 */
#include "reports/writers.h"

#include <gtest/gtest.h>

#include "support/string_streams.h"

namespace labdesk {
namespace {

// Writes `rows` and their total through a writer.
std::string written(format as, const report_layout& layout,
                    const std::vector<report_row>& rows, totals total,
                    console_encoding enc = console_encoding::utf8) {
  testing::string_output out, err;
  {
    // The inner scope ends the printers before the bytes are read, so nothing they hand over as
    // late as their destruction is missed.
    printer p(out, enc), e(err, enc, "labdesk-report");
    row_list list(rows, total);
    // finish() is not called, so a format tested here must be complete after write() alone. What
    // goes to `err` is not looked at.
    make_writer(as, layout, p, e)->write(list);
  }
  return out.bytes();
}

report_row record(std::string name, int64_t minutes, amount fee) {
  // 510 and 605 minutes after midnight are 08:30 and 10:05. That span of 95 minutes is not tied to
  // `minutes`, so a test may give 5 for the same times.
  int64_t day = *days_of(2019, 1, 10) * minutes_per_day;
  return report_row{{std::string("2018123456"), std::string("180101"),
                     std::move(name), label(label::kind::moment, day + 510),
                     label(label::kind::moment, day + 605)},
                    {1, minutes, fee}};
}

// One label only, so it suits the layouts with a single label column. The fee is in hundredths:
// 950 is shown as 9.50.
report_row group(std::string label, int64_t records, int64_t minutes,
                 amount fee = 0) {
  return report_row{{std::move(label)}, {records, minutes, fee}};
}

TEST(Writers, CsvQuotesWhatNeedsQuotingAndEndsRecordsWithCrLf) {
  std::vector<report_row> rows = {
      record("\xD5\xC5\xC8\xFD", 95, 475),  // 张三
      record("a,b", 5, 25),
      record("say \"hi\"", 0, 0),
      record("two\r\nlines", 1, 5),
  };
  // The comma, the quotes and the line break each put their field in quotes, with inner quotes
  // doubled. No total line is expected, whatever total is passed.
  EXPECT_EQ(
      written(format::csv, layout_for(grouping::none, true), rows, {}),
      "number,class,name,start,end,minutes,fee\r\n"
      "2018123456,180101,张三,2019-01-10 08:30,2019-01-10 10:05,95,4.75\r\n"
      "2018123456,180101,\"a,b\",2019-01-10 08:30,2019-01-10 10:05,5,0.25\r\n"
      "2018123456,180101,\"say \"\"hi\"\"\",2019-01-10 08:30,"
      "2019-01-10 10:05,0,0.00\r\n"
      "2018123456,180101,\"two\r\nlines\",2019-01-10 08:30,"
      "2019-01-10 10:05,1,0.05\r\n");
  // No rows: the header alone.
  EXPECT_EQ(written(format::csv, layout_for(grouping::hour, true), {}, {}),
            "hour,records,minutes\r\n");
}

TEST(Writers, JsonHasNumbersForCountsAndStringsForTheRest) {
  std::vector<report_row> rows = {
      group("\xD5\xC5\\\"\t\x01\x1f", 2, 190, 950),
      group("180102", 1, 0, 0),
  };
  EXPECT_EQ(
      written(format::json, layout_for(grouping::clas, true), rows, {}),
      "[\n"
      "  {\"class\": \"张\\\\\\\"\\u0009\\u0001\\u001f\", \"records\": 2, "
      "\"minutes\": 190, \"fee\": \"9.50\"},\n"
      "  {\"class\": \"180102\", \"records\": 1, \"minutes\": 0, "
      "\"fee\": \"0.00\"}\n"
      "]\n");
  // With no rows the brackets close on one line, unlike the array above with its line breaks.
  EXPECT_EQ(written(format::json, layout_for(grouping::day, false), {}, {}),
            "[]\n");
}

TEST(Writers, TheTableIsAlignedByDisplayWidthWithABarPerRow) {
  // The largest row, 1000 minutes, gets the full bar of 40 marks. 190 comes to 7.6 and is drawn as
  // 8; 10 comes to 0.4 and still gets one mark.
  std::vector<report_row> rows = {
      group("180101", 2, 190, 950),
      group("\xBC\xC6\xBF\xC6\xD2\xBB\xB0\xE0", 1, 1000, 5000),  // 计科一班
      group("x", 1, 10, 50),
  };
  totals total{4, 1200, 6000};
  const std::string utf8 =
      "班级      记录  分钟   时长   费用\n"
      "180101       2   190   3:10   9.50  ########\n"
      "计科一班     1  1000  16:40  50.00  "
      "########################################\n"
      "x            1    10   0:10   0.50  #\n"
      "合计         4  1200  20:00  60.00\n";
  EXPECT_EQ(
      written(format::table, layout_for(grouping::clas, true), rows, total),
      utf8);
  // The same columns on a GBK terminal, where the bytes are the columns.
  std::string gbk = written(format::table, layout_for(grouping::clas, true),
                            rows, total, console_encoding::gbk);
  EXPECT_EQ(gbk_codec().to_terminal(gbk), utf8);
  // Measures the second line, the row of 180101, in bytes without its newline. That row is all
  // ASCII, so its length shows whether the GBK padding matches the UTF-8 one.
  size_t line_end = gbk.find('\n');
  EXPECT_EQ(gbk.find('\n', line_end + 1) - line_end - 1,
            std::string("180101       2   190   3:10   9.50  ########").size());
}

TEST(Writers, AnEmptyTableHasItsHeaderAndAZeroTotal) {
  totals total{0, 0, 0};
  EXPECT_EQ(
      written(format::table, layout_for(grouping::month, false), {}, total),
      "月份  记录  分钟  时长\n"
      "合计     0     0  0:00\n");
}

// A character that is one column on a UTF-8 terminal and two bytes in GBK
// takes its own columns; the padding goes beside the value, never into it.
TEST(Writers, TheTablePadsBesideValuesAndShowsNoControlByte) {
  // The first name takes 11 columns in UTF-8 but 12 bytes in GBK, and the name column is expected
  // 11 wide. In the second, ESC becomes one replacement character and the rest stays as text: 6
  // columns, so 5 of padding before the gap.
  std::vector<report_row> rows = {
      record("\xC2\xF2\xC2\xF2\xCC\xE1\xA1\xA4\xB0\xAC\xC1\xA6", 1,
             5),                  // 买买提·艾力
      record("a\x1b[7mb", 1, 5),  // ESC [ 7 m
  };
  std::string shown = written(format::table, layout_for(grouping::none, true),
                              rows, {2, 2, 10});
  EXPECT_EQ(
      shown,
      "学号        班级    姓名         上机时间          下机时间        "
      "  分钟  时长  费用\n"
      "2018123456  180101  买买提·艾力  2019-01-10 08:30  2019-01-10 "
      "10:05     1  0:01  0.05\n"
      "2018123456  180101  a\uFFFD[7mb       2019-01-10 08:30  "
      "2019-01-10 10:05     1  0:01  0.05\n"
      "合计                                                          "
      "          2  0:02  0.10\n");
}

}  // namespace
}  // namespace labdesk
