#include "reports/writers.h"

#include <gtest/gtest.h>

namespace labdesk {
namespace {

// Writes `rows` and the total through a writer, measuring first where the
// format asks for it.
std::string written(format as, const report_layout& layout,
                    const std::vector<report_row>& rows,
                    const report_row& total,
                    console_encoding enc = console_encoding::utf8) {
  string_output out;
  std::unique_ptr<report_writer> w = make_writer(as, layout, out, enc);
  if (w->measures()) {
    for (const report_row& r : rows) w->measure(r);
    w->measure(total);
  }
  for (const report_row& r : rows) w->write(r);
  w->finish(total);
  return out.bytes();
}

report_row record(std::string name, int64_t minutes, amount fee) {
  return report_row{{"2018123456", "180101", std::move(name),
                     "2019-01-10 08:30", "2019-01-10 10:05"},
                    std::nullopt,
                    minutes,
                    fee};
}

TEST(Writers, CsvQuotesWhatNeedsQuotingAndEndsRecordsWithCrLf) {
  std::vector<report_row> rows = {
      record("\xD5\xC5\xC8\xFD", 95, 475),  // 张三
      record("a,b", 5, 25),
      record("say \"hi\"", 0, 0),
      record("two\r\nlines", 1, 5),
  };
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
      {{"\xD5\xC5\\\"\t\x01"}, 2, 190, 950},
      {{"180102"}, 1, 0, 0},
  };
  EXPECT_EQ(written(format::json, layout_for(grouping::clas, true), rows, {}),
            "[\n"
            "  {\"class\": \"张\\\\\\\"\\u0009\\u0001\", \"records\": 2, "
            "\"minutes\": 190, \"fee\": \"9.50\"},\n"
            "  {\"class\": \"180102\", \"records\": 1, \"minutes\": 0, "
            "\"fee\": \"0.00\"}\n"
            "]\n");
  EXPECT_EQ(written(format::json, layout_for(grouping::day, false), {}, {}),
            "[]\n");
}

TEST(Writers, TheTableIsAlignedByDisplayWidthWithABarPerRow) {
  std::vector<report_row> rows = {
      {{"180101"}, 2, 190, 950},
      {{"\xBC\xC6\xBF\xC6\xD2\xBB\xB0\xE0"}, 1, 1000, 5000},  // 计科一班
      {{"x"}, 1, 10, 50},
  };
  report_row total{{}, 4, 1200, 6000};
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
  size_t line_end = gbk.find('\n');
  EXPECT_EQ(gbk.find('\n', line_end + 1) - line_end - 1,
            std::string("180101       2   190   3:10   9.50  ########").size());
}

TEST(Writers, AnEmptyTableHasItsHeaderAndAZeroTotal) {
  report_row total{{}, 0, 0, std::nullopt};
  EXPECT_EQ(
      written(format::table, layout_for(grouping::month, false), {}, total),
      "月份  记录  分钟  时长\n"
      "合计     0     0  0:00\n");
}

}  // namespace
}  // namespace labdesk
