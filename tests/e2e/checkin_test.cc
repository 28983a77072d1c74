// labdesk-checkin end to end, its clock pinned by libfaketime: each run is
// one moment of a day at the desk, and what it shows and the files it
// leaves are compared byte for byte, under both console encodings.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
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
                      "输入的学号错误\n" + prompt + "\n",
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
                      prompt + "\n",
                  locale));

  // 张三 signs out: the record as the entry writes it, January's use in
  // the history.
  r = desk(dir, "2019-03-01 10:05:00", "2018000001\n2018000001\n", locale);
  EXPECT_EQ(r.output,
            shown(std::string(banner) + prompt +
                      "签退 10:05：张三 2018000001，08:30 至 10:05，95 分钟，"
                      "费用 4.75 元\n" +
                      prompt + "2018000001 刚刚已签退，这次刷卡不计\n" +
                      prompt + "\n",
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
  EXPECT_EQ(
      r.output,
      shown(std::string(banner) +
                "忘记签退（按上限计）：李四 2018000002，2019-03-01 08:30 "
                "至 2019-03-01 20:30，720 分钟，费用 36.00 元\n" +
                prompt + "签到 08:00：李四 2018000002 180102\n" + prompt + "\n",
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
                prompt + "\n",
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

namespace labdesk::testing {
namespace {

class Week : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(faketime_library, R_OK) != 0)
      GTEST_SKIP() << "libfaketime is missing: install faketime";
    forget_dead_faketimes();
  }
  // The desk at `when`, priced, each line scanned.
  void scan(const std::string& when, const std::string& lines) {
    run_result r = desk(tmp.path(), when, lines);
    EXPECT_EQ(r.status, 0) << when << ": " << r.errors;
  }
  // labdesk at `when`, typed.
  run_result attend(const std::string& when, const std::string& typed) {
    return program_at(LABDESK_BINARY, tmp.path(), when, {}, typed);
  }
  run_result bill(const std::string& when, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"--by", "none", "--price", "0.05"};
    args.insert(args.end(), more.begin(), more.end());
    return program_at(LABDESK_REPORT_BINARY, tmp.path(), when, args);
  }
  temp_dir tmp;
};

// A week at the desk of six students, the attendant correcting one use and
// taking back a deletion made by mistake: the bill counts each use once,
// the forgotten sign-in closed within its day and marked.
TEST_F(Week, TheBillCountsEveryUseOnce) {
  scan("2019-03-04 08:00:00",
       "2018000001\n180101\n张三\n"
       "2018000002\n180101\n李四\n");
  scan("2019-03-04 09:30:00", "2018000001\n");
  scan("2019-03-04 10:10:00", "2018000002\n");
  scan("2019-03-05 09:00:00", "2018000003\n180102\n王五\n");  // forgets
  scan("2019-03-05 13:00:00", "2018000004\n180102\n赵六\n");
  scan("2019-03-05 14:30:00", "2018000004\n");
  // Wednesday: 王五 is back, and the desk closes Tuesday's use first.
  run_result r = desk(tmp.path(), "2019-03-06 08:15:00", "2018000003\n");
  EXPECT_EQ(r.output,
            std::string(banner) +
                "忘记签退（按上限计）：王五 2018000003，2019-03-05 09:00 至 "
                "2019-03-05 21:00，720 分钟，费用 36.00 元\n" +
                prompt + "签到 08:15：王五 2018000003 180102\n" + prompt +
                "\n");
  scan("2019-03-06 09:15:00", "2018000003\n");
  scan("2019-03-06 10:00:00", "2018000005\n180103\n钱七\n");
  scan("2019-03-06 11:00:00", "2018000005\n");
  // 钱七 stayed till 11:30: the attendant corrects the end.
  r = attend("2019-03-06 12:00:00",
             "3 2018000005 1\n学号:2018000005 班级:180103 姓名:钱七 "
             "上机时间:2019年3月6日10时0分 下机时间:2019年3月6日11时30分\n0\n");
  EXPECT_NE(r.output.find("更改成功"), std::string::npos) << r.output;
  scan("2019-03-07 14:00:00", "2018000006\n180103\n孙八\n");
  scan("2019-03-07 16:00:00", "2018000006\n");
  // A deletion by mistake, taken back.
  r = attend("2019-03-07 16:05:00", "3 2018000006 2 1 0\n");
  EXPECT_NE(r.output.find("删除成功"), std::string::npos) << r.output;
  r = program_at(LABDESK_HISTORY_BINARY, tmp.path(), "2019-03-07 16:06:00",
                 {"--put-back", "2018000006.20190307-160500.deleted.txt"});
  EXPECT_EQ(r.status, 0) << r.errors;
  // 张三 comes back on Friday; at closing time nobody is left.
  scan("2019-03-08 08:00:00", "2018000001\n");
  scan("2019-03-08 09:00:00", "2018000001\n");
  r = program_at(LABDESK_CHECKIN_BINARY, tmp.path(), "2019-03-08 17:35:00",
                 {"--close-all", "--at", "17:30"});
  EXPECT_EQ(r.output, "共签退 0 人\n");

  r = bill("2019-03-08 17:40:00");
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.errors, "");
  EXPECT_EQ(r.output,
            "学号        班级    姓名  上机时间          下机时间          分钟"
            "   时长   费用  备注\n"
            "2018000001  180101  张三  2019-03-04 08:00  2019-03-04 09:30    90"
            "   1:30   4.50\n"
            "2018000001  180101  张三  2019-03-08 08:00  2019-03-08 09:00    60"
            "   1:00   3.00\n"
            "2018000002  180101  李四  2019-03-04 08:00  2019-03-04 10:10   130"
            "   2:10   6.50\n"
            "2018000003  180102  王五  2019-03-05 09:00  2019-03-05 21:00   720"
            "  12:00  36.00  忘记签退（按上限计）\n"
            "2018000003  180102  王五  2019-03-06 08:15  2019-03-06 09:15    60"
            "   1:00   3.00\n"
            "2018000004  180102  赵六  2019-03-05 13:00  2019-03-05 14:30    90"
            "   1:30   4.50\n"
            "2018000005  180103  钱七  2019-03-06 10:00  2019-03-06 11:30    90"
            "   1:30   4.50\n"
            "2018000006  180103  孙八  2019-03-07 14:00  2019-03-07 16:00   120"
            "   2:00   6.00\n"
            "合计                                                          1360"
            "  22:40  68.00\n");
}

// The note of a forgotten use goes into the archive with the records, by
// labdesk-archive and by choice 9 alike, comes back with --restore, and
// marks the use when the report reads the archive; a use corrected since
// is no longer marked.
TEST_F(Week, TheDesksNotesGoWithTheRecords) {
  scan("2019-03-05 09:00:00", "2018000003\n180102\n王五\n");
  scan("2019-03-05 09:30:00", "2018000004\n180102\n赵六\n");
  scan("2019-03-06 08:00:00", "");  // the desk's start closes both
  // 赵六 was really there till 12:00: corrected, no longer marked.
  run_result r =
      attend("2019-03-06 09:00:00",
             "3 2018000004 1\n学号:2018000004 班级:180102 姓名:赵六 "
             "上机时间:2019年3月5日9时30分 下机时间:2019年3月5日12时0分\n0\n");
  EXPECT_NE(r.output.find("更改成功"), std::string::npos) << r.output;
  const std::string rows =
      "2018000003  180102  王五  2019-03-05 09:00  2019-03-05 21:00   720"
      "  12:00  36.00  忘记签退（按上限计）\n"
      "2018000004  180102  赵六  2019-03-05 09:30  2019-03-05 12:00   150"
      "   2:30   7.50\n";
  EXPECT_NE(bill("2019-03-06 10:00:00").output.find(rows), std::string::npos);
  fs::path dir = tmp.path();
  for (bool by_choice_nine : {false, true}) {
    if (by_choice_nine) {
      r = attend("2019-03-06 11:00:00", "9 1 0\n");
      EXPECT_NE(r.output.find("清除成功"), std::string::npos) << r.output;
    } else {
      r = program_at(LABDESK_ARCHIVE_BINARY, dir, "2019-03-06 11:00:00",
                     {"--clear"});
      EXPECT_EQ(r.status, 0) << r.errors;
    }
    EXPECT_FALSE(
        fs::exists(dir / "open" / "closed" / "2018000003.20190306-080000.txt"));
    fs::path archive = dir / "archive" / "labdesk-20190306-110000.tar";
    run_result from =
        program_at(LABDESK_REPORT_BINARY, dir, "2019-03-06 12:00:00",
                   {"--by", "none", "--price", "0.05", archive.string()});
    EXPECT_NE(from.output.find(rows), std::string::npos) << from.output;
    r = program_at(LABDESK_ARCHIVE_BINARY, dir, "2019-03-06 12:00:00",
                   {"--restore", archive.string()});
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(
        read_file(dir / "open" / "closed" / "2018000003.20190306-080000.txt"),
        gbk_of("学号:2018000003\r\n班级:180102\r\n姓名:王五\r\n"
               "上机时间:2019年3月5日9时0分\r\n"
               "下机时间:2019年3月5日21时0分\r\n忘记签退（按上限计）\r\n"));
    fs::remove(archive);
  }
}

// The bounds the desk is given hold at --close-all too: a closing time
// ends yesterday's use at it, two hours end a use two hours in.
TEST_F(Week, CloseAllClosesForgottenUsesAtTheirBound) {
  struct {
    std::vector<std::string> desk_args;
    std::string in_at, closing_at, said;
  } cases[] = {
      {{"--close-all", "--closing", "21:00"},
       "2019-03-05 20:00:00",
       "2019-03-06 08:00:00",
       "忘记签退（按闭馆时间计）：王五 2018000003，2019-03-05 20:00 至 "
       "2019-03-05 21:00，60 分钟\n共签退 1 人\n"},
      {{"--close-all", "--max-hours", "2"},
       "2019-03-06 08:00:00",
       "2019-03-06 10:01:00",
       "忘记签退（按上限计）：王五 2018000003，08:00 至 10:00，120 分钟\n"
       "共签退 1 人\n"},
  };
  for (const auto& c : cases) {
    temp_dir lab;
    run_result in = desk(lab.path(), c.in_at, "2018000003\n180102\n王五\n");
    EXPECT_EQ(in.status, 0);
    run_result r = program_at(LABDESK_CHECKIN_BINARY, lab.path(), c.closing_at,
                              c.desk_args);
    EXPECT_EQ(r.output, c.said) << c.desk_args[1];
    EXPECT_EQ(r.status, 0) << r.errors;
  }
}

// SIGKILL at any moment while the desk closes forgotten uses: each use is
// the record once or still open, never lost, never twice, and its mark
// once; the next start finishes what was cut short.
TEST_F(Week, ASigkillWhileClosingLosesNoUseAndMarksOnce) {
  auto seed = [](const fs::path& dir) {
    fs::create_directories(dir / "open");
    for (int i = 0; i < 30; ++i) {
      std::string n = std::to_string(2018000000 + i);
      std::ofstream(dir / "open" / n, std::ios::binary)
          << gbk_of("学号:" + n +
                    "\r\n班级:180101\r\n姓名:x\r\n"
                    "上机时间:2019年3月5日9时0分\r\n");
    }
  };
  std::mt19937 rng(20261226);
  for (int round = 0; round < 12; ++round) {
    temp_dir lab;
    seed(lab.path());
    run_options opt = dialogue(lab.path().string(), "");
    opt.binary = LABDESK_CHECKIN_BINARY;
    opt.args = {"--close-all"};
    opt.env = {std::string("LD_PRELOAD=") + faketime_library,
               "FAKETIME=2019-03-06 08:00:00",
               "ASAN_OPTIONS=verify_asan_link_order=0"};
    child c = spawn_labdesk(opt);
    kill_after(c, std::uniform_int_distribution<int>(0, 60)(rng));
    // Another run finishes it.
    run_result after = program_at(LABDESK_CHECKIN_BINARY, lab.path(),
                                  "2019-03-06 08:01:00", {"--close-all"});
    EXPECT_EQ(after.status, 0) << after.errors;
    for (int i = 0; i < 30; ++i) {
      std::string n = std::to_string(2018000000 + i);
      EXPECT_FALSE(fs::exists(lab.path() / "open" / n)) << n;
      EXPECT_EQ(read_file(lab.path() / (n + ".txt")),
                gbk_of("学号:" + n +
                       "\r\n班级:180101\r\n姓名:x\r\n"
                       "上机时间:2019年3月5日9时0分\r\n"
                       "下机时间:2019年3月5日21时0分\r\n"))
          << "round " << round << ", " << n;
      size_t notes = 0, history = 0;
      for (const auto& e :
           fs::directory_iterator(lab.path() / "open" / "closed"))
        notes += e.path().filename().string().starts_with(n + ".");
      if (fs::exists(lab.path() / "history"))
        for (const auto& e : fs::directory_iterator(lab.path() / "history"))
          history += e.path().filename().string().starts_with(n + ".");
      EXPECT_EQ(notes, 1u) << "round " << round << ", " << n;
      EXPECT_EQ(history, 0u) << "round " << round << ", " << n;
    }
  }
}

}  // namespace
}  // namespace labdesk::testing
