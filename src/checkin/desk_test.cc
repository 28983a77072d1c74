#include "checkin/desk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>

#include "checkin/options.h"
#include "records/record.h"
#include "records/use.h"
#include "support/faulty_dir.h"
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

const char prompt[] = "请刷卡或输入学号：";

// What a run of the desk showed before the end of its input, where the
// last prompt's line is ended: without its banner, and without that end.
std::string before_the_end(const std::string& shown) {
  std::string s = shown.substr(shown.find('\n') + 1);
  EXPECT_TRUE(s.ends_with(std::string(prompt) + "\n")) << s;
  return s.substr(0, s.size() - 1);
}

// The desk of one record directory, its clock set by the test.
struct Desk : ::testing::Test {
  memory_dir dir;
  testing::faulty_dir io{dir};
  testing::string_output said;
  printer err{said, console_encoding::utf8, "labdesk-checkin"};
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
  std::string scan(const std::string& typed, int status = checkin_done) {
    testing::session s(typed);
    EXPECT_EQ(run_desk(s.con, io, opt, err, clock), status);
    return before_the_end(s.shown());
  }
  // What one run of the desk shows for lines each scanned at its own time,
  // without its banner.
  std::string scans(std::vector<std::pair<local_time, std::string>> lines) {
    // The clock moves on as each line is read.
    struct timed : input_source {
      std::vector<std::pair<local_time, std::string>> lines;
      local_time* now;
      size_t next = 0;
      size_t read(char* buf, size_t n) override {
        if (next == lines.size()) return 0;
        *now = lines[next].first;
        std::string& l = lines[next++].second;
        size_t len = std::min(n, l.size());
        l.copy(buf, len);
        return len;
      }
    } in;
    in.lines = std::move(lines);
    in.now = &now;
    testing::string_output shown;
    console con(in, shown, console_encoding::utf8);
    EXPECT_EQ(run_desk(con, io, opt, err, clock), checkin_done);
    con.flush();
    return before_the_end(shown.bytes());
  }
  static local_time on(int day, int hour, int minute) {
    return local_time{0, 2019, 3, day, hour, minute, 0};
  }
  // What --close-all shows, at `at` (minutes into today) or now.
  std::string close(std::optional<int> at, int status = checkin_done) {
    testing::string_output shown;
    printer out(shown, console_encoding::utf8);
    EXPECT_EQ(close_all(io, opt, at, out, err, clock), status);
    out.flush();
    return shown.bytes();
  }
  // An open use of 张三 signed in at `b`, as the desk leaves one.
  void signed_in_at(student::begintime b,
                    const std::string& file = "2018000001") {
    student s{"2018000001", "180101", zhang, b, {}};
    dir.sub("open").put(file, record_head_bytes(s));
  }
  // 张三's record of a use from `b` to `e`.
  static std::string zhangs(student::begintime b, student::begintime e) {
    return record("2018000001", "180101", zhang, b, e);
  }
  // The notes of open/closed/, by their bytes.
  std::multiset<std::string> notes() {
    std::multiset<std::string> n;
    for (const auto& [name, e] : dir.sub("open").sub("closed").entries)
      n.insert(e.bytes);
    return n;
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
  // In the next minute still a repeat; only then a new sign-in.
  at(1, 9, 1);
  EXPECT_EQ(
      scan("2018000001\n"),
      std::string(prompt) + "2018000001 刚刚已签退，这次刷卡不计\n" + prompt);
  EXPECT_EQ(file("open/2018000001"), "(none)");
  at(1, 9, 2);
  EXPECT_EQ(
      scan("2018000001\n"),
      std::string(prompt) + "签到 09:02：张三 2018000001 180101\n" + prompt);
}

// A clock set back behind a sign-in never keeps the student in: the scan
// signs out at the sign-in.
TEST_F(Desk, AClockBehindTheSignInStillSignsOut) {
  put_january();
  signed_in_at({"2019", "3", "1", "10", "0"});
  at(1, 9, 30);
  EXPECT_EQ(scan("2018000001\n"),
            std::string(prompt) +
                "签退 10:00：张三 2018000001，10:00 至 10:00，0 分钟\n" +
                prompt);
  EXPECT_EQ(file("open/2018000001"), "(none)");
}

TEST_F(Desk, RefusesWhatIsNoNumberAndTakesFullWidthDigits) {
  put_january();
  dir.put("2018000009.txt",
          record("2018000009", "180102", "x", {"2019", "1", "10", "8", "30"},
                 {"2019", "1", "10", "10", "5"}));
  at(1, 8, 0);
  // The last with the byte-order mark a card reader may start a line with.
  EXPECT_EQ(scan("201800000\n20180/0001\n２０１８０００００１\n"
                 "\xEF\xBB\xBF２０１８０００００９\n"),
            std::string(prompt) + "输入的学号错误\n" + prompt +
                "输入的学号错误\n" + prompt +
                "签到 08:00：张三 2018000001 180101\n" + prompt +
                "签到 08:00：x 2018000009 180102\n" + prompt);
}

// When a use is forgotten, as the desk judges at a scan: (start, now) in
// minutes into 2019-03-01, with the bounds.
struct forgotten_case {
  const char* what;
  desk_bounds bounds;
  int start, now;
  std::optional<int> end;  // where it is closed; none: still open
  forgotten_bound bound = forgotten_bound::max_hours;
};

constexpr int h(int hours, int minutes = 0) { return hours * 60 + minutes; }

const forgotten_case forgotten_cases[] = {
    {"exactly the hours: still in", {12, {}}, h(8), h(20), std::nullopt},
    {"a minute over", {12, {}}, h(8), h(20, 1), h(20)},
    {"over midnight within the hours",
     {12, {}},
     h(23, 30),
     h(24, 10),
     std::nullopt},
    {"over midnight, long after", {12, {}}, h(23, 30), h(36), h(35, 30)},
    {"two hours", {2, {}}, h(8), h(10, 1), h(10)},
    {"at the closing: still in", {12, h(21)}, h(20), h(21), std::nullopt},
    {"after the closing",
     {12, h(21)},
     h(20),
     h(21, 1),
     h(21),
     forgotten_bound::closing},
    {"begun after the closing: the next day's",
     {12, h(21)},
     h(21, 30),
     h(24, 30),
     std::nullopt},
    {"begun after the closing, hours first",
     {12, h(21)},
     h(21, 30),
     h(34),
     h(33, 30)},
    {"begun at the closing: the next day's",
     {24, h(21)},
     h(21),
     h(22),
     std::nullopt},
    {"both at once: the closing",
     {1, h(9)},
     h(8),
     h(9, 1),
     h(9),
     forgotten_bound::closing},
    {"hours before the closing", {2, h(21)}, h(8), h(10, 1), h(10)},
};

class ForgottenUses : public ::testing::TestWithParam<forgotten_case> {};

TEST_P(ForgottenUses, AreTheOnesPastTheirBound) {
  const forgotten_case& c = GetParam();
  int64_t day = *days_of(2019, 3, 1) * minutes_per_day;
  std::optional<forgotten_end> f =
      forgotten_at(c.bounds, day + c.start, day + c.now);
  ASSERT_EQ(f.has_value(), c.end.has_value()) << c.what;
  if (!f) return;
  EXPECT_EQ(f->end, day + *c.end) << c.what;
  EXPECT_EQ(f->bound, c.bound) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Table, ForgottenUses,
                         ::testing::ValuesIn(forgotten_cases));

// Tuesday's forgotten sign-in is closed at its bound at the next scan of
// anyone, noted, and kept in the history when the student comes back;
// the real use of the morning is a use of its own.
TEST_F(Desk, AForgottenUseIsClosedAtItsBoundBeforeAnythingElse) {
  put_january();
  opt.price = tariff{5, 1, 0};
  at(5, 9, 0);
  // The desk runs on through the night; another student's scan closes it.
  EXPECT_EQ(scans({{on(5, 9, 0), "2018000001\n"},
                   {on(6, 8, 0), "2018000002\n"},
                   {on(6, 8, 0), "180102\n"},
                   {on(6, 8, 0), "x\n"}}),
            std::string(prompt) + "签到 09:00：张三 2018000001 180101\n" +
                prompt +
                "忘记签退（按上限计）：张三 2018000001，2019-03-05 09:00 至 "
                "2019-03-05 21:00，720 分钟，费用 36.00 元\n"
                "新同学 2018000002，请输入班级和姓名\n"
                "请输入学生班级(班级为六位数):请输入学生姓名:"
                "签到 08:00：x 2018000002 180102\n" +
                prompt);
  std::string tuesday =
      zhangs({"2019", "3", "5", "9", "0"}, {"2019", "3", "5", "21", "0"});
  EXPECT_EQ(file("2018000001.txt"), tuesday);
  EXPECT_EQ(file("open/2018000001"), "(none)");
  EXPECT_EQ(file("open/closed/2018000001.20190306-080000.txt"),
            tuesday + g("忘记签退（按上限计）\r\n"));
  EXPECT_EQ(notes().size(), 1u);
  // 张三 comes back: a sign-in, and its sign-out keeps Tuesday's use.
  at(6, 8, 15);
  EXPECT_EQ(
      scan("2018000001\n"),
      std::string(prompt) + "签到 08:15：张三 2018000001 180101\n" + prompt);
  at(6, 9, 15);
  scan("2018000001\n");
  EXPECT_EQ(file("2018000001.txt"), zhangs({"2019", "3", "6", "8", "15"},
                                           {"2019", "3", "6", "9", "15"}));
  std::multiset<std::string> kept;
  for (const auto& [name, e] : dir.sub("history").entries) kept.insert(e.bytes);
  EXPECT_EQ(kept, (std::multiset<std::string>{january(), tuesday}));
  err.flush();
  EXPECT_EQ(said.bytes(), "");
}

// The scan of the forgotten student itself: closed, then signed in anew,
// and never taken for a card read twice.
TEST_F(Desk, TheForgottenStudentsOwnScanSignsInAnew) {
  put_january();
  opt.closing = h(21);
  EXPECT_EQ(
      scans({{on(1, 20, 0), "2018000001\n"}, {on(1, 21, 1), "2018000001\n"}}),
      std::string(prompt) + "签到 20:00：张三 2018000001 180101\n" + prompt +
          "忘记签退（按闭馆时间计）：张三 2018000001，20:00 至 21:00，60 "
          "分钟\n"
          "签到 21:01：张三 2018000001 180101\n" +
          prompt);
  // A desk started after the bound closes it at its start, and the scan
  // signs in anew all the same: the earlier bound counts.
  at(2, 8, 0);
  scan("2018000001\n");  // out, from last night's 21:01
  at(2, 8, 5);
  scan("2018000001\n");
  at(2, 22, 0);
  EXPECT_EQ(scan("2018000001\n"),
            "忘记签退（按上限计）：张三 2018000001，08:05 至 20:05，720 "
            "分钟\n" +
                std::string(prompt) + "签到 22:00：张三 2018000001 180101\n" +
                prompt);
}

// Across midnight within the bounds, a use is signed out as any other.
TEST_F(Desk, AUseOverMidnightIsSignedOut) {
  put_january();
  at(1, 23, 30);
  scan("2018000001\n");
  at(2, 0, 30);
  EXPECT_EQ(scan("2018000001\n"),
            std::string(prompt) +
                "签退 00:30：张三 2018000001，2019-03-01 23:30 至 2019-03-02 "
                "00:30，60 分钟\n" +
                prompt);
  EXPECT_TRUE(notes().empty());
}

// The desk keeps its bounds for --close-all, which judges by them.
TEST_F(Desk, CloseAllJudgesByTheDesksBounds) {
  put_january();
  opt.closing = h(21);
  at(1, 20, 0);
  scan("2018000001\n");
  EXPECT_EQ(file("open/.labdesk-desk"), "max-hours 12\r\nclosing 21:00\r\n");
  opt = desk_options{};
  at(2, 8, 0);
  EXPECT_EQ(close(std::nullopt),
            "忘记签退（按闭馆时间计）：张三 2018000001，2019-03-01 20:00 至 "
            "2019-03-01 21:00，60 分钟\n共签退 1 人\n");
  EXPECT_EQ(file("2018000001.txt"), zhangs({"2019", "3", "1", "20", "0"},
                                           {"2019", "3", "1", "21", "0"}));
}

TEST_F(Desk, CloseAllClosesAtItsTimeAndLeavesWhoCameAfter) {
  dir.put("2018000003.txt",
          record("2018000003", "180101", g("王"), {"2019", "1", "1", "8", "0"},
                 {"2019", "1", "1", "9", "0"}));
  put_january();
  signed_in_at({"2019", "3", "4", "9", "0"});  // Monday, forgotten
  at(5, 17, 0);
  scan("2018000003\n");
  at(5, 17, 40);
  dir.sub("open").put("2018000004",
                      g("学号:2018000004\r\n班级:180102\r\n姓名:李四\r\n"
                        "上机时间:2019年3月5日17时40分\r\n"));
  EXPECT_EQ(close(h(17, 30)),
            "签退 17:30：王 2018000003，17:00 至 17:30，30 分钟\n"
            "未签退：李四 2018000004，17:40 签到，晚于 --at 的 17:30\n"
            "共签退 1 人\n");
  EXPECT_NE(file("open/2018000004"), "(none)");
  EXPECT_EQ(file("2018000001.txt"), zhangs({"2019", "3", "4", "9", "0"},
                                           {"2019", "3", "4", "21", "0"}));
}

// Uses an earlier desk set aside in open/forgotten/ are closed at the
// first start: at their bound when past it, else where the student was
// signed in anew.
TEST_F(Desk, UsesAnEarlierDeskSetAsideAreClosedAtTheStart) {
  put_january();
  memory_dir& aside = dir.sub("open").sub("forgotten");
  student s{"2018000001", "180101", zhang, {"2019", "2", "1", "9", "0"}, {}};
  aside.put("2018000001.20190202-080000", record_head_bytes(s));
  student late{"2018000002", "180102", "x", {"2019", "3", "1", "23", "30"}, {}};
  aside.put("2018000002.20190302-003000", record_head_bytes(late));
  at(2, 8, 0);
  EXPECT_EQ(scan(""),
            "忘记签退（按上限计）：张三 2018000001，2019-02-01 09:00 至 "
            "2019-02-01 21:00，720 分钟\n"
            "签退 00:30：x 2018000002，2019-03-01 23:30 至 2019-03-02 00:30，"
            "60 分钟\n" +
                std::string(prompt));
  EXPECT_TRUE(aside.entries.empty());
  EXPECT_EQ(notes().size(), 1u);
}

// A file where an earlier desk's set-aside uses would be is no student
// signed in elsewhere: the student signs in, and the file stays as it is.
TEST_F(Desk, AFileWhereSetAsideUsesWouldBeIsNoStudentSignedIn) {
  put_january();
  dir.sub("open").put("forgotten", "stray");
  at(1, 8, 0);
  EXPECT_EQ(
      scan("2018000001\n"),
      std::string(prompt) + "签到 08:00：张三 2018000001 180101\n" + prompt);
  EXPECT_EQ(file("open/forgotten"), "stray");
  EXPECT_NE(file("open/2018000001"), "(none)");
  err.flush();
  EXPECT_EQ(said.bytes(), "");
}

// A run cut short after the note, or after the record, leaves the use once
// and its mark once.
TEST_F(Desk, ClosingAForgottenUseAgainAddsNothing) {
  put_january();
  signed_in_at({"2019", "3", "1", "8", "0"});
  std::string closed =
      zhangs({"2019", "3", "1", "8", "0"}, {"2019", "3", "1", "20", "0"});
  std::string noted = closed + g("忘记签退（按上限计）\r\n");
  dir.sub("open").sub("closed").put("2018000001.20190302-070000.txt", noted);
  at(2, 8, 0);
  scan("");
  EXPECT_EQ(file("2018000001.txt"), closed);
  EXPECT_EQ(notes(), std::multiset<std::string>{noted});
  // Now the record is there and the open file came back, as a crash
  // before its removal leaves it.
  signed_in_at({"2019", "3", "1", "8", "0"});
  at(2, 9, 0);
  EXPECT_EQ(scan(""), std::string(prompt));
  EXPECT_EQ(file("open/2018000001"), "(none)");
  EXPECT_EQ(file("2018000001.txt"), closed);
  EXPECT_EQ(notes(), std::multiset<std::string>{noted});
  EXPECT_EQ(dir.sub("history").entries.size(), 1u);  // January
}

// What the desk cannot write it says once, with the system's reason, and
// ends with status 1.
TEST_F(Desk, FailuresAreSaidWithTheirReasonAndEndInStatusOne) {
  put_january();
  io.f.fail_making = EACCES;
  at(1, 8, 0);
  EXPECT_EQ(scan("2018000001\n2018000001\n", checkin_partial),
            std::string(prompt) + "签到失败，请重试\n" + prompt +
                "签到失败，请重试\n" + prompt);
  err.flush();
  EXPECT_EQ(said.bytes(), "labdesk-checkin: open/: 无法写入：权限不足\n");
}

// A sign-out whose open file cannot be removed is done all the same (the
// use is the record), said, and finished by the next scan.
TEST_F(Desk, AnOpenFileThatWouldNotGoIsFinishedByTheNextScan) {
  put_january();
  at(1, 8, 0);
  scan("2018000001\n");
  io.f.fail_removal_of = {"open/2018000001"};
  at(1, 9, 0);
  EXPECT_EQ(scan("2018000001\n", checkin_partial),
            std::string(prompt) +
                "签退 09:00：张三 2018000001，08:00 至 09:00，60 分钟\n" +
                prompt);
  err.flush();
  EXPECT_NE(said.bytes().find("open/2018000001: 无法写入"), std::string::npos)
      << said.bytes();
  io.f.fail_removal_of.clear();
  at(1, 10, 0);
  EXPECT_EQ(
      scan("2018000001\n"),
      std::string(prompt) + "签到 10:00：张三 2018000001 180101\n" + prompt);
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
  EXPECT_EQ(count_open_uses(dir, 0).all(), 0u);
  at(1, 8, 0);
  EXPECT_EQ(scan("\n2018000001\n"),
            std::string(prompt) + "现在没有人在场\n" + prompt +
                "签到 08:00：张三 2018000001 180101\n" + prompt);
  EXPECT_EQ(count_open_uses(dir, minutes_of(now)).present, 1u);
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
      {"--price", "0.05", "--block", "15", "--max-hours", "8", "/srv/lab"},
      console_encoding::utf8);
  ASSERT_EQ(o.what, checkin_options::action::desk);
  ASSERT_TRUE(o.desk.price);
  EXPECT_EQ(o.desk.price->fen_per_minute, 5);
  EXPECT_EQ(o.desk.price->block, 15);
  EXPECT_EQ(o.desk.max_hours, 8);
  EXPECT_EQ(o.dir, "/srv/lab");
  o = parse_checkin_options(
      {"--close-all", "--at", "17:30", "--closing", "21:00"},
      console_encoding::utf8);
  EXPECT_EQ(o.what, checkin_options::action::close_all);
  EXPECT_EQ(o.at, 17 * 60 + 30);
  EXPECT_EQ(o.desk.closing, 21 * 60);
  for (const std::vector<std::string>& wrong :
       std::vector<std::vector<std::string>>{{"--at", "17:30"},
                                             {"--close-all", "--at", "24:00"},
                                             {"--close-all", "--at", "7:30"},
                                             {"--closing", "21"},
                                             {"--price", "0.055"},
                                             {"--max-hours", "0"},
                                             {"a", "b"},
                                             {"--colour"}})
    EXPECT_EQ(parse_checkin_options(wrong, console_encoding::utf8).what,
              checkin_options::action::wrong)
        << wrong[0];
}

}  // namespace
}  // namespace labdesk
