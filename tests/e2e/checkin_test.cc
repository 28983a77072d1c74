// labdesk-checkin end to end, its clock pinned by libfaketime: each run is
// one moment of a day at the desk, and what it shows and the files it
// leaves are compared byte for byte, under both console encodings.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/encoding.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/tools.h"

namespace labdesk::testing {
namespace {

namespace fs = std::filesystem;

const char faketime_library[] =
    "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

std::string gbk_of(const std::string& utf8) {
  return gbk_codec().from_utf8(utf8).value();
}

// The desk at `when` ("2019-03-01 08:30:00"), `typed` on its input.
run_result desk(const fs::path& dir, const std::string& when,
                const std::string& typed, const char* locale = utf8_locale,
                std::vector<std::string> args = {"--price", "0.05"}) {
  // Typed in the terminal's encoding.
  run_options opt = dialogue(
      dir.string(), std::string(locale) == utf8_locale ? typed : gbk_of(typed));
  opt.binary = LABDESK_CHECKIN_BINARY;
  opt.locale = locale;
  opt.args = std::move(args);
  opt.env = {std::string("LD_PRELOAD=") + faketime_library, "FAKETIME=" + when,
             "ASAN_OPTIONS=verify_asan_link_order=0"};
  return run_labdesk(opt);
}

// Another program of the desk's record directory, its clock pinned too.
run_result program_at(const char* binary, const fs::path& dir,
                      const std::string& when, std::vector<std::string> args,
                      const std::string& typed = "") {
  run_options opt = dialogue(dir.string(), typed);
  opt.binary = binary;
  opt.args = std::move(args);
  opt.env = {std::string("LD_PRELOAD=") + faketime_library, "FAKETIME=" + when,
             "ASAN_OPTIONS=verify_asan_link_order=0", "TZ=UTC"};
  return run_labdesk(opt);
}

// What the desk shows in the terminal's encoding: UTF-8 text given, GBK
// bytes for a GBK terminal.
std::string shown(const std::string& utf8, const char* locale) {
  return std::string(locale) == utf8_locale ? utf8 : gbk_of(utf8);
}

class Checkin : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (access(faketime_library, R_OK) != 0)
      GTEST_SKIP() << "libfaketime is missing: install faketime";
    forget_dead_faketimes();
  }
  temp_dir tmp;
};

const char banner[] =
    "签到台：刷卡或输入学号后按回车签到，再刷一次签退；直接按回车查看在场的学"
    "生。\n";
const char prompt[] = "请刷卡或输入学号：";

TEST_P(Checkin, AMorningAtTheDesk) {
  const char* locale = GetParam();
  fs::path dir = tmp.path();
  std::string january = gbk_of(
      "学号:2018000001\r\n班级:180101\r\n姓名:张三\r\n"
      "上机时间:2019年1月10日8时30分\r\n下机时间:2019年1月10日10时5分\r\n");
  std::ofstream(dir / "2018000001.txt", std::ios::binary) << january;

  // 张三 is known; 李四 is new, and the class is typed wrong once; an ESC
  // sequence and nine digits are refused; ten full-width digits are ten.
  run_result r = desk(dir, "2019-03-01 08:30:00",
                      "2018000001\n2018000002\n18010\n180102\n李四\n"
                      "\x1b[2J\n201800000\n",
                      locale);
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.output,
            shown(std::string(banner) + prompt +
                      "签到 08:30：张三 2018000001 180101\n" + prompt +
                      "新同学 2018000002，请输入班级和姓名\n"
                      "请输入学生班级(班级为六位数):输入的班级错误\n"
                      "请输入学生班级(班级为六位数):请输入学生姓名:"
                      "签到 08:30：李四 2018000002 180102\n" +
                      prompt + "\t输入含有无法保存的字符，请重新输入\n" +
                      "输入的学号错误\n" + prompt,
                  locale));
  EXPECT_EQ(read_file(dir / "open" / "2018000002"),
            gbk_of("学号:2018000002\r\n班级:180102\r\n姓名:李四\r\n"
                   "上机时间:2019年3月1日8时30分\r\n"));

  // A card read twice; then who is in.
  r = desk(dir, "2019-03-01 08:31:00", "２０１８０００００２\n\n", locale);
  EXPECT_EQ(r.output,
            shown(std::string(banner) + prompt +
                      "2018000002 刚刚已签到，这次刷卡不计\n" + prompt +
                      "在场 2 人：\n"
                      "学号        姓名  班级    签到   分钟\n"
                      "2018000001  张三  180101  08:30     1\n"
                      "2018000002  李四  180102  08:30     1\n" +
                      prompt,
                  locale));

  // 张三 signs out: the record as the entry writes it, January's use in
  // the history.
  r = desk(dir, "2019-03-01 10:05:00", "2018000001\n2018000001\n", locale);
  EXPECT_EQ(r.output,
            shown(std::string(banner) + prompt +
                      "签退 10:05：张三 2018000001，08:30 至 10:05，95 分钟，"
                      "费用 4.75 元\n" +
                      prompt + "2018000001 刚刚已签退，这次刷卡不计\n" + prompt,
                  locale));
  EXPECT_EQ(read_file(dir / "2018000001.txt"),
            gbk_of("学号:2018000001\r\n班级:180101\r\n姓名:张三\r\n"
                   "上机时间:2019年3月1日8时30分\r\n"
                   "下机时间:2019年3月1日10时5分\r\n"));
  EXPECT_EQ(
      read_file(dir / "history" / "2018000001.20190301-100500.replaced.txt"),
      january);
  EXPECT_FALSE(fs::exists(dir / "open" / "2018000001"));

  // Both uses of 张三 are billed; 李四, still in, is not, and is said.
  run_result bill =
      program_at(LABDESK_REPORT_BINARY, dir, "2019-03-01 10:06:00",
                 {"--by", "student", "--format", "csv"});
  EXPECT_EQ(bill.status, 0) << bill.errors;
  EXPECT_EQ(bill.output,
            "number,name,class,records,minutes\r\n"
            "2018000001,张三,180101,2,190\r\n");
  EXPECT_EQ(bill.errors,
            "labdesk-report: open/: 还有 1 名学生已签到、未签退，"
            "这些上机签退后才计入\n");

  // The next morning: 李四's use was forgotten, and is closed at its bound
  // as the desk starts; 李四 then signs in anew.
  r = desk(dir, "2019-03-02 08:00:00", "2018000002\n", locale);
  EXPECT_EQ(r.output,
            shown(std::string(banner) +
                      "忘记签退（按上限计）：李四 2018000002，2019-03-01 08:30 "
                      "至 2019-03-01 20:30，720 分钟，费用 36.00 元\n" +
                      prompt + "签到 08:00：李四 2018000002 180102\n" + prompt,
                  locale));
  std::string forgotten = gbk_of(
      "学号:2018000002\r\n班级:180102\r\n姓名:李四\r\n"
      "上机时间:2019年3月1日8时30分\r\n下机时间:2019年3月1日20时30分\r\n");
  EXPECT_EQ(
      read_file(dir / "open" / "closed" / "2018000002.20190302-080000.txt"),
      forgotten + gbk_of("忘记签退（按上限计）\r\n"));

  // Closing time at 17:30: today's use of 李四; the forgotten one is the
  // record no more, but in the history.
  r = desk(dir, "2019-03-02 18:00:00", "", locale,
           {"--close-all", "--at", "17:30"});
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.output,
            shown("签退 17:30：李四 2018000002，08:00 至 17:30，570 分钟\n"
                  "共签退 1 人\n",
                  locale));
  EXPECT_EQ(read_file(dir / "2018000002.txt"),
            gbk_of("学号:2018000002\r\n班级:180102\r\n姓名:李四\r\n"
                   "上机时间:2019年3月2日8时0分\r\n"
                   "下机时间:2019年3月2日17时30分\r\n"));
  EXPECT_EQ(
      read_file(dir / "history" / "2018000002.20190302-180000.replaced.txt"),
      forgotten);

  // Without --at, at the time of the run; an empty desk closes nobody.
  desk(dir, "2019-03-03 08:00:00", "2018000001\n", locale);
  r = desk(dir, "2019-03-03 09:15:00", "", locale, {"--close-all"});
  EXPECT_EQ(r.output,
            shown("签退 09:15：张三 2018000001，08:00 至 09:15，75 分钟\n"
                  "共签退 1 人\n",
                  locale));
  r = desk(dir, "2019-03-03 09:16:00", "", locale, {"--close-all"});
  EXPECT_EQ(r.output, shown("共签退 0 人\n", locale));
}

// A card scanned while the desk asks a new student's class is the next
// scan: the question ends, nothing of it is kept.
TEST_P(Checkin, TheNextCardEndsAnOpenQuestion) {
  const char* locale = GetParam();
  fs::path dir = tmp.path();
  run_result r = desk(dir, "2019-03-01 08:30:00",
                      "2018000007\n2018000008\n180101\n王\n", locale);
  EXPECT_EQ(
      r.output,
      shown(std::string(banner) + prompt +
                "新同学 2018000007，请输入班级和姓名\n"
                "请输入学生班级(班级为六位数):（未回答，按新的刷卡处理）\n"
                "新同学 2018000008，请输入班级和姓名\n"
                "请输入学生班级(班级为六位数):请输入学生姓名:"
                "签到 08:30：王 2018000008 180101\n" +
                prompt,
            locale));
  EXPECT_FALSE(fs::exists(dir / "open" / "2018000007"));
  EXPECT_TRUE(fs::exists(dir / "open" / "2018000008"));
}

// The archive leaves open/ as it is, and says so, the students present
// apart from the uses forgotten by the desk's bounds.
TEST_P(Checkin, TheArchiveLeavesOpenUsesAlone) {
  const char* locale = GetParam();
  fs::path dir = tmp.path();
  desk(dir, "2019-03-01 08:30:00", "2018000001\n180101\nx\n", locale);
  run_result r = program_at(LABDESK_ARCHIVE_BINARY, dir, "2019-03-01 09:00:00",
                            {"--clear"});
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.output, "无记录可归档\n");
  EXPECT_EQ(r.errors,
            "labdesk-archive: ./open/: 还有 1 名学生已签到、未签退：签到中的"
            "上机不是记录，未归档，留在原处\n");
  r = program_at(LABDESK_ARCHIVE_BINARY, dir, "2019-03-02 09:00:00", {});
  EXPECT_EQ(r.errors,
            "labdesk-archive: ./open/: 另有 1 次忘记签退的上机：签到台下次刷卡"
            "或 --close-all 时按上限签退，未归档，留在原处\n");
  EXPECT_TRUE(fs::exists(dir / "open" / "2018000001"));
}

INSTANTIATE_TEST_SUITE_P(Consoles, Checkin,
                         ::testing::Values(utf8_locale, gbk_locale),
                         [](const auto& info) {
                           return std::string(info.param) == utf8_locale
                                      ? "utf8"
                                      : "gbk";
                         });

}  // namespace
}  // namespace labdesk::testing
