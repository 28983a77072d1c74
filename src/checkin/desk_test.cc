#include "checkin/desk.h"

#include <gtest/gtest.h>

#include <set>

#include "checkin/options.h"
#include "records/record.h"
#include "support/memory_dir.h"
#include "support/session.h"

namespace labdesk {
namespace {

// 张三, GBK.
const std::string zhang = "\xD5\xC5\xC8\xFD";

// The GBK bytes of UTF-8 text, as the files hold them.
std::string g(const std::string& utf8) {
  return gbk_codec().from_utf8(utf8).value();
}

std::string record(const std::string& number, const std::string& clas,
                   const std::string& name, student::begintime b,
                   student::begintime e) {
  return record_bytes(student{number, clas, name, b, e});
}

// The desk of one record directory, its clock set by the test.
struct Desk : ::testing::Test {
  memory_dir dir;
  testing::string_output said;
  printer err{said, console_encoding::utf8};
  local_time now;
  desk_clock clock = [this] { return now; };
  desk_options opt;

  // 张三's record of a use in January, as a returning student has one.
  void put_january() { dir.put("2018000001.txt", january()); }
  static std::string january() {
    return record("2018000001", "180101", zhang, {"2019", "1", "10", "8", "30"},
                  {"2019", "1", "10", "10", "5"});
  }
  void at(int day, int hour, int minute) {
    now = local_time{0, 2019, 3, day, hour, minute, 0};
  }
  // What the desk shows for `typed`, without its banner.
  std::string scan(const std::string& typed) {
    testing::session s(typed);
    EXPECT_EQ(run_desk(s.con, dir, opt, err, clock), checkin_done);
    std::string shown = s.shown();
    size_t banner = shown.find('\n');
    return shown.substr(banner + 1);
  }
  std::string file(const std::string& path) {
    memory_dir* d = &dir;
    std::string name = path;
    for (size_t slash; (slash = name.find('/')) != std::string::npos;) {
      d = &d->sub(name.substr(0, slash));
      name = name.substr(slash + 1);
    }
    auto it = d->entries.find(name);
    return it == d->entries.end() ? "(none)" : it->second.bytes;
  }
};

const char prompt[] = "请刷卡或输入学号：";

TEST_F(Desk, SignsInAndOutWritingTheRecordAsTheEntryWould) {
  std::string morning = january();
  dir.put("2018000001.txt", morning);
  opt.price = tariff{5, 1, 0};
  at(1, 8, 5);
  EXPECT_EQ(
      scan("2018000001\n"),
      std::string(prompt) + "签到 08:05：张三 2018000001 180101\n" + prompt);
  EXPECT_EQ(file("open/2018000001"),
            g("学号:2018000001\r\n班级:180101\r\n姓名:张三\r\n"
              "上机时间:2019年3月1日8时5分\r\n"));
  at(1, 9, 40);
  EXPECT_EQ(scan("2018000001\n"),
            std::string(prompt) +
                "签退 09:40：张三 2018000001，08:05 至 09:40，95 分钟，"
                "费用 4.75 元\n" +
                prompt);
  EXPECT_EQ(file("2018000001.txt"),
            record("2018000001", "180101", zhang, {"2019", "3", "1", "8", "5"},
                   {"2019", "3", "1", "9", "40"}));
  EXPECT_EQ(file("open/2018000001"), "(none)");
  // The earlier use stays, in the history.
  ASSERT_EQ(dir.sub("history").entries.size(), 1u);
  EXPECT_EQ(dir.sub("history").entries.begin()->second.bytes, morning);
  EXPECT_EQ(said.bytes(), "");
}

TEST_F(Desk, AsksANewStudentsClassAndNameWithTheEntrysChecks) {
  at(1, 8, 0);
  EXPECT_EQ(scan("2018000002\n18010\n180101\n李四\n"),
            std::string(prompt) +
                "新同学 2018000002，请输入班级和姓名\n"
                "请输入学生班级(班级为六位数):输入的班级错误\n"
                "请输入学生班级(班级为六位数):请输入学生姓名:"
                "签到 08:00：李四 2018000002 180101\n" +
                prompt);
  EXPECT_EQ(file("open/2018000002"),
            g("学号:2018000002\r\n班级:180101\r\n姓名:李四\r\n"
              "上机时间:2019年3月1日8时0分\r\n"));
}

TEST_F(Desk, TheNextStudentsScanEndsAnOpenQuestion) {
  put_january();
  at(1, 8, 0);
  EXPECT_EQ(scan("2018000002\n2018000001\n"),
            std::string(prompt) +
                "新同学 2018000002，请输入班级和姓名\n"
                "请输入学生班级(班级为六位数):（未回答，按新的刷卡处理）\n"
                "签到 08:00：张三 2018000001 180101\n" +
                prompt);
  EXPECT_EQ(file("open/2018000002"), "(none)");
}

TEST_F(Desk, ACardReadTwiceCountsOnce) {
  put_january();
  at(1, 8, 0);
  scan("2018000001\n");
  at(1, 8, 1);
  EXPECT_EQ(
      scan("2018000001\n"),
      std::string(prompt) + "2018000001 刚刚已签到，这次刷卡不计\n" + prompt);
  at(1, 9, 0);
  scan("2018000001\n");
  EXPECT_EQ(file("open/2018000001"), "(none)");
  EXPECT_EQ(
      scan("2018000001\n"),
      std::string(prompt) + "2018000001 刚刚已签退，这次刷卡不计\n" + prompt);
  EXPECT_EQ(file("open/2018000001"), "(none)");
}

TEST_F(Desk, RefusesWhatIsNoNumberAndTakesFullWidthDigits) {
  put_january();
  at(1, 8, 0);
  EXPECT_EQ(scan("201800000\n20180/0001\n２０１８０００００１\n"),
            std::string(prompt) + "输入的学号错误\n" + prompt +
                "输入的学号错误\n" + prompt +
                "签到 08:00：张三 2018000001 180101\n" + prompt);
}

TEST_F(Desk, AForgottenUseStaysForCloseAllAndTheStudentSignsInAnew) {
  put_january();
  at(1, 16, 0);
  scan("2018000001\n");
  at(2, 8, 0);
  EXPECT_EQ(scan("2018000001\n"),
            std::string(prompt) +
                "2018000001 有一次 2019-03-01 16:00 签到后未签退的上机，留待 "
                "--close-all 签退；现重新签到\n"
                "签到 08:00：张三 2018000001 180101\n" +
                prompt);
  EXPECT_EQ(open_uses(dir), 2u);
  // Closed at 09:00 today: the forgotten one, and today's, in order of
  // sign-in; never before its start.
  at(2, 9, 30);
  testing::string_output shown;
  printer out(shown, console_encoding::utf8);
  EXPECT_EQ(close_all(dir, opt, 9 * 60, out, err, clock), checkin_done);
  out.flush();
  EXPECT_EQ(shown.bytes(),
            "签退 09:00：张三 2018000001，16:00 至 09:00，1020 分钟\n"
            "签退 09:00：张三 2018000001，08:00 至 09:00，60 分钟\n"
            "共签退 2 人\n");
  EXPECT_EQ(open_uses(dir), 0u);
  EXPECT_EQ(file("2018000001.txt"),
            record("2018000001", "180101", zhang, {"2019", "3", "2", "8", "0"},
                   {"2019", "3", "2", "9", "0"}));
  // The forgotten use went first, and is in the history now, beside the
  // record from January.
  std::multiset<std::string> kept;
  for (const auto& [name, e] : dir.sub("history").entries) kept.insert(e.bytes);
  EXPECT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept.count(record("2018000001", "180101", zhang,
                              {"2019", "3", "1", "16", "0"},
                              {"2019", "3", "2", "9", "0"})),
            1u);
}

TEST_F(Desk, CloseAllNeverEndsAUseBeforeItsStart) {
  at(1, 10, 0);
  dir.sub("open").put("2018000003",
                      g("学号:2018000003\r\n班级:180101\r\n"
                        "姓名:王\r\n上机时间:2019年3月1日10时0分\r\n"));
  testing::string_output shown;
  printer out(shown, console_encoding::utf8);
  EXPECT_EQ(close_all(dir, opt, 8 * 60, out, err, clock), checkin_done);
  out.flush();
  EXPECT_EQ(shown.bytes(),
            "签退 10:00：王 2018000003，10:00 至 10:00，0 分钟\n共签退 1 人\n");
}

TEST_F(Desk, AnOpenUseAlreadyRecordedIsFinishedNotSignedOutAgain) {
  // A crash after the record was written, before the open file went.
  std::string done =
      record("2018000001", "180101", zhang, {"2019", "3", "1", "8", "0"},
             {"2019", "3", "1", "9", "0"});
  dir.put("2018000001.txt", done);
  dir.sub("open").put("2018000001",
                      g("学号:2018000001\r\n班级:180101\r\n"
                        "姓名:张三\r\n上机时间:2019年3月1日8时0分\r\n"));
  at(1, 11, 0);
  EXPECT_EQ(scan("\n2018000001\n"),
            std::string(prompt) +
                "在场 1 人：\n"
                "学号        姓名  班级    签到   分钟\n"
                "2018000001  张三  180101  08:00   180\n" +
                prompt + "签到 11:00：张三 2018000001 180101\n" + prompt);
  EXPECT_EQ(file("2018000001.txt"), done);
  EXPECT_EQ(dir.sub("history").entries.size(), 0u);
}

// Where a name is claimed by an empty file first (exFAT through FUSE), a
// crash can leave the claim: it holds no use and keeps nobody out.
TEST_F(Desk, AnEmptyClaimLeftByACrashKeepsNobodyOut) {
  put_january();
  dir.sub("open").put("2018000001", "");
  EXPECT_EQ(open_uses(dir), 0u);
  at(1, 8, 0);
  EXPECT_EQ(scan("\n2018000001\n"),
            std::string(prompt) + "现在没有人在场\n" + prompt +
                "签到 08:00：张三 2018000001 180101\n" + prompt);
  EXPECT_EQ(open_uses(dir), 1u);
  EXPECT_EQ(said.bytes(), "");
}

TEST_F(Desk, ListsWhoIsInAlignedInTheTerminalsColumns) {
  at(1, 8, 0);
  EXPECT_EQ(scan("\n"), std::string(prompt) + "现在没有人在场\n" + prompt);
  put_january();
  dir.put("2018000002.txt",
          record("2018000002", "180102", "x", {"2019", "1", "10", "8", "30"},
                 {"2019", "1", "10", "10", "5"}));
  scan("2018000002\n");
  at(1, 8, 10);
  scan("2018000001\n");
  at(1, 9, 0);
  EXPECT_EQ(scan("\n"), std::string(prompt) +
                            "在场 2 人：\n"
                            "学号        姓名  班级    签到   分钟\n"
                            "2018000002  x     180102  08:00    60\n"
                            "2018000001  张三  180101  08:10    50\n" +
                            prompt);
}

TEST(CheckinOptions, ReadsThePricesAndTheClosing) {
  checkin_options o = parse_checkin_options(
      {"--price", "0.05", "--block", "15", "--max-hours", "8", "/srv/lab"});
  ASSERT_EQ(o.what, checkin_options::action::desk);
  ASSERT_TRUE(o.desk.price);
  EXPECT_EQ(o.desk.price->fen_per_minute, 5);
  EXPECT_EQ(o.desk.price->block, 15);
  EXPECT_EQ(o.desk.max_hours, 8);
  EXPECT_EQ(o.dir, "/srv/lab");
  o = parse_checkin_options({"--close-all", "--at", "17:30"});
  EXPECT_EQ(o.what, checkin_options::action::close_all);
  EXPECT_EQ(o.at, 17 * 60 + 30);
  for (const std::vector<std::string>& wrong :
       std::vector<std::vector<std::string>>{{"--at", "17:30"},
                                             {"--close-all", "--at", "24:00"},
                                             {"--close-all", "--at", "7:30"},
                                             {"--price", "0.055"},
                                             {"--max-hours", "0"},
                                             {"a", "b"},
                                             {"--colour"}})
    EXPECT_EQ(parse_checkin_options(wrong).what, checkin_options::action::wrong)
        << wrong[0];
}

}  // namespace
}  // namespace labdesk
