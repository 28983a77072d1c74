#include "records/modify.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <utility>

#include "support/faulty_dir.h"
#include "support/forwarding_dir.h"
#include "support/memory_dir.h"
#include "support/session.h"
#include "support/string_streams.h"

namespace labdesk {
namespace {

// The record of the worked example, as stored and as the attendant sees it.
const std::string stored = gbk(
    text{"学号:2018123456\r\n班级:180101\r\n姓名:张三\r\n"
         "上机时间:2019年1月10日8时30分\r\n下机时间:2019年1月10日10时5分\r\n"});
const std::string shown =
    "学号:2018123456\n班级:180101\n姓名:张三\n"
    "上机时间:2019年1月10日8时30分\n下机时间:2019年1月10日10时5分\n\n";
const std::string retyped =
    "学号:2018123456 班级:180101 姓名:张三 "
    "上机时间:2019年1月10日8时30分 下机时间:2019年1月10日10时5分";
// The same use corrected, as the attendant retypes it with a new end.
const std::string corrected_typed =
    "学号:2018123456 班级:180101 姓名:张三 "
    "上机时间:2019年1月10日8时30分 下机时间:2019年1月10日10时35分";
const std::string corrected = gbk(text{
    "学号:2018123456\r\n班级:180101\r\n姓名:张三\r\n"
    "上机时间:2019年1月10日8时30分\r\n下机时间:2019年1月10日10时35分\r\n"});
const std::string alter_prompt =
    "以上为学生原信息请输入学生新信息(按原格式输入)\n";
const std::string dele_prompt = "以上为学生原信息\n继续删除-1\n退出程序-0\n";
const std::string name = "2018123456.txt";

struct Modify : ::testing::Test {
  memory_dir dir;
  testing::faulty_dir io{dir};
  testing::string_output said;
  printer err{said, console_encoding::utf8, "labdesk"};
  // The history's names take their time from here: 2019-01-10 10:40.
  local_clock pinned = [] { return local_time{0, 2019, 1, 10, 10, 40, 0}; };
  history past{io, err, pinned};
  void SetUp() override { dir.put(name, stored); }
  // The history's files, by what their names say: "NUMBER WHY" and bytes.
  std::map<std::string, std::string> kept() {
    std::map<std::string, std::string> files;
    if (dir.entries.count("history") == 0) return files;
    for (const auto& [n, e] : dir.sub("history").entries) {
      std::optional<history_entry> h = parse_history_name(n);
      EXPECT_TRUE(h) << n;
      if (!h) continue;
      std::string key =
          h->stem + (h->why == left_why::replaced ? " replaced" : " deleted");
      if (h->n > 1) key += " " + std::to_string(h->n);
      files[key] = e.bytes;
    }
    return files;
  }
};

TEST_F(Modify, RetypingTheRecordGivesTheSameBytes) {
  testing::session s(retyped);
  EXPECT_EQ(alter(s.con, io, "2018123456", past), flow::go_on);
  EXPECT_EQ(s.shown(), shown + alter_prompt + "更改成功\n");
  EXPECT_EQ(dir.entries[name].bytes, stored);
}

// Only five lines that make a record of the number are written; anything
// else is refused as a line too long is, the rest of its line with it, the
// record and its history untouched. In both consoles.
TEST_F(Modify, OnlyARecordOfTheNumberIsWritten) {
  struct {
    const char* what;
    std::string typed;  // UTF-8; the rest of its line follows
    bool taken;
    std::string after;  // the bytes of the record then
  } cases[] = {
      {"the record retyped as shown", retyped, true, stored},
      {"a new end", corrected_typed, true, corrected},
      {"the entry's words of a returning student",
       "2018123456 180101 张三 2019 1 10 14 0 2019 1 10 15 30", false, stored},
      {"five stray tokens", "1 2 3 4 5", false, stored},
      {"an end before the start",
       "学号:2018123456 班级:180101 姓名:张三 上机时间:2019年1月10日8时30分 "
       "下机时间:2019年1月10日8时5分",
       false, stored},
      {"another number",
       "学号:2018000001 班级:180101 姓名:张三 上机时间:2019年1月10日8时30分 "
       "下机时间:2019年1月10日10时5分",
       false, stored},
      {"a day that is not",
       "学号:2018123456 班级:180101 姓名:张三 上机时间:2019年2月30日8时30分 "
       "下机时间:2019年2月30日10时5分",
       false, stored},
      {"a time in words",
       "学号:2018123456 班级:180101 姓名:张三 上机时间:八点半 "
       "下机时间:2019年1月10日10时5分",
       false, stored},
  };
  for (console_encoding enc : {console_encoding::utf8, console_encoding::gbk})
    for (const auto& c : cases) {
      SetUp();
      dir.entries.erase("history");
      history fresh{io, err, pinned};
      std::string typed = c.typed + " rest of the line\n1\n";
      if (enc == console_encoding::gbk)
        typed = gbk_codec().from_utf8(typed).value();
      testing::session s(typed, enc);
      EXPECT_EQ(alter(s.con, io, "2018123456", fresh), flow::go_on) << c.what;
      std::string tail = c.taken ? "更改成功\n" : "更改失败\n";
      std::string want = shown + alter_prompt + tail;
      if (enc == console_encoding::gbk)
        want = gbk_codec().from_utf8(want).value();
      EXPECT_EQ(s.shown(), want) << c.what;
      EXPECT_EQ(dir.entries[name].bytes, c.after) << c.what;
      EXPECT_EQ(kept().size(), c.after != stored ? 1u : 0u) << c.what;
      // A refusal takes its line along; what is taken leaves the rest.
      EXPECT_EQ(s.con.read_text(), c.taken ? "rest" : "1") << c.what;
    }
}

TEST_F(Modify, FailuresKeepThePreviousBytes) {
  struct {
    const char* what;
    std::string typed;
    bool fail_writes;
    flow result;
    std::string tail;
  } cases[] = {
      {"write fails", retyped, true, flow::go_on, "更改失败\n"},
      {"first line of 20 bytes", std::string(20, 'x') + " 2 3 4 5", false,
       flow::go_on, "更改失败\n"},
      {"second line of 15 bytes", "1 " + std::string(15, 'x') + " 3 4 5", false,
       flow::go_on, "更改失败\n"},
      {"third line of 25 bytes", "1 2 " + std::string(25, 'x') + " 4 5", false,
       flow::go_on, "更改失败\n"},
      {"fourth line of 44 bytes", "1 2 3 " + std::string(44, 'x') + " 5", false,
       flow::go_on, "更改失败\n"},
      {"fifth line of 44 bytes", "1 2 3 4 " + std::string(44, 'x'), false,
       flow::go_on, "更改失败\n"},
      {"input ends among the five", "1 2 3", false, flow::quit, ""},
  };
  for (const auto& c : cases) {
    SetUp();
    io.f.fail_writes = c.fail_writes;
    testing::session s(c.typed);
    EXPECT_EQ(alter(s.con, io, "2018123456", past), c.result) << c.what;
    EXPECT_EQ(s.shown(), shown + alter_prompt + c.tail) << c.what;
    EXPECT_EQ(dir.entries[name].bytes, stored) << c.what;
  }
}

// A class line of 14 bytes and a name line of 24 fill their fields.
TEST_F(Modify, LinesOfExactlyTheirFieldsFit) {
  testing::session s("学号:2018123456 班级:" + std::string(9, 'b') +
                     " 姓名:" + std::string(19, 'c') +
                     " 上机时间:2019年1月10日8时30分 "
                     "下机时间:2019年1月10日10时5分");
  alter(s.con, io, "2018123456", past);
  EXPECT_EQ(s.shown(), shown + alter_prompt + "更改成功\n");
  EXPECT_EQ(dir.entries[name].bytes.size(), stored.size() - 6 + 9 - 4 + 19);
}

// A deletion finds what the look-up finds: a read-only file is a record
// (its removal is the directory's to allow), an unreadable one a record that
// cannot be shown, a directory none.
TEST_F(Modify, EntriesThatAreNoWritableRecord) {
  dir.entries["dir.txt"] = {memory_dir::kind::directory, ""};
  dir.entries["ro.txt"] = {memory_dir::kind::read_only, "keep"};
  dir.entries["locked.txt"] = {memory_dir::kind::unreadable, "secret"};
  struct {
    const char* id;
    std::string deletion;
  } cases[] = {
      {"dir", "无该学生信息或学号输入错误\n"},
      {"locked", "删除失败\n"},
      {"ro", "keep\n以上为学生原信息\n继续删除-1\n退出程序-0\n删除成功\n"},
  };
  for (const auto& c : cases) {
    testing::session s("1 2 3 4 5");
    EXPECT_EQ(alter(s.con, io, c.id, past), flow::go_on);
    EXPECT_EQ(s.shown(), "更改失败\n") << c.id;
    testing::session d("1");
    EXPECT_EQ(dele(d.con, io, c.id, past), flow::go_on);
    EXPECT_EQ(d.shown(), c.deletion) << c.id;
  }
  EXPECT_EQ(dir.entries["locked.txt"].bytes, "secret");
  EXPECT_EQ(dir.entries.count("ro.txt"), 0u);
  EXPECT_EQ(dir.entries.size(), 4u);  // and the history
  EXPECT_EQ(kept(),
            (std::map<std::string, std::string>{{"ro deleted", "keep"}}));
}

TEST_F(Modify, NumbersWithoutARecord) {
  for (const char* id : {"2018000000", "../2018123456", "2018123456/"}) {
    testing::session a("");
    EXPECT_EQ(alter(a.con, io, id, past), flow::go_on);
    EXPECT_EQ(a.shown(), "无此学生信息或学号输入错误\n");
    testing::session d("");
    EXPECT_EQ(dele(d.con, io, id, past), flow::go_on);
    EXPECT_EQ(d.shown(), "无该学生信息或学号输入错误\n");
  }
  EXPECT_EQ(dir.entries[name].bytes, stored);
}

TEST_F(Modify, DeletionAfterConfirmation) {
  for (const char* answer : {"1", "2", "-1"}) {
    SetUp();
    testing::session s(answer);
    EXPECT_EQ(dele(s.con, io, "2018123456", past), flow::go_on);
    EXPECT_EQ(s.shown(), shown + dele_prompt + "删除成功\n");
    EXPECT_EQ(dir.entries.count(name), 0u);
  }
}

TEST_F(Modify, AnswerZeroEndsTheProgramAndKeepsTheRecord) {
  testing::session s("abc 0");
  EXPECT_EQ(dele(s.con, io, "2018123456", past), flow::quit);
  EXPECT_EQ(s.shown(), shown + dele_prompt + "\t请输入整数\n");
  EXPECT_EQ(dir.entries[name].bytes, stored);
}

// Another station removed it first: there is no record of it now.
TEST_F(Modify, ADeletionWhoseFileVanishedMeanwhileFindsNoRecord) {
  io.f.vanish_before_removal = {name};
  testing::session s("1");
  EXPECT_EQ(dele(s.con, io, "2018123456", past), flow::go_on);
  EXPECT_EQ(s.shown(), shown + dele_prompt + "无该学生信息或学号输入错误\n");
  EXPECT_EQ(dir.entries.count(name), 0u);
}

TEST_F(Modify, AFailedRemovalIsReported) {
  io.f.fail_removal_of = {name};
  testing::session s("1");
  EXPECT_EQ(dele(s.con, io, "2018123456", past), flow::go_on);
  EXPECT_EQ(s.shown(), shown + dele_prompt + "删除失败\n");
  EXPECT_EQ(dir.entries[name].bytes, stored);
}

// The history: every version that leaves the directory is kept.
TEST_F(Modify, AModificationKeepsTheVersionItReplaces) {
  testing::session s(corrected_typed);
  EXPECT_EQ(alter(s.con, io, "2018123456", past), flow::go_on);
  EXPECT_EQ(dir.entries[name].bytes, corrected);
  EXPECT_EQ(
      kept(),
      (std::map<std::string, std::string>{{"2018123456 replaced", stored}}));
  // Retyped as it is now, the record leaves nothing behind.
  testing::session again(corrected_typed);
  EXPECT_EQ(alter(again.con, io, "2018123456", past), flow::go_on);
  EXPECT_EQ(again.shown().substr(again.shown().size() - 13), "更改成功\n");
  EXPECT_EQ(kept().size(), 1u);
  EXPECT_EQ(said.bytes(), "");
}

TEST_F(Modify, RetypingTheRecordKeepsNothing) {
  testing::session s(retyped);
  EXPECT_EQ(alter(s.con, io, "2018123456", past), flow::go_on);
  EXPECT_EQ(dir.entries.count("history"), 0u);
}

TEST_F(Modify, AReplacementThatFailsTakesTheVersionBack) {
  io.f.fail_writes = true;
  testing::session s(corrected_typed);
  EXPECT_EQ(alter(s.con, io, "2018123456", past), flow::go_on);
  EXPECT_EQ(s.shown(), shown + alter_prompt + "更改失败\n");
  EXPECT_EQ(dir.entries[name].bytes, stored);
  EXPECT_TRUE(kept().empty());
}

// A history that cannot be kept fails the change: the record stays as it
// was, and the reason is said once.
TEST_F(Modify, AHistoryThatCannotBeMadeFailsTheChangeAndIsSaidOnce) {
  io.f.fail_making = EACCES;
  testing::session s(corrected_typed);
  EXPECT_EQ(alter(s.con, io, "2018123456", past), flow::go_on);
  EXPECT_EQ(s.shown(), shown + alter_prompt + "更改失败\n");
  testing::session d("1");
  EXPECT_EQ(dele(d.con, io, "2018123456", past), flow::go_on);
  EXPECT_EQ(d.shown(), shown + dele_prompt + "删除失败\n");
  EXPECT_EQ(dir.entries[name].bytes, stored);
  err.flush();
  std::string once = "labdesk: history/: 无法保存历史版本：权限不足\n";
  EXPECT_EQ(said.bytes(), once + once);
}

// A share without exchange: another station's rename lands on the record
// just after ours. Ours is then lost unless that station kept it, or a
// deletion took it, into the history; lost, the change is no success.
TEST_F(Modify, AChangeReplacedAtOnceByAnotherStationsIsNoSuccess) {
  const std::string theirs = "another station's change";
  const std::string kept_name = "2018123456.20190110-103600.replaced.txt";
  struct {
    const char* what;
    std::function<void(memory_dir::entry ours)> then;
    std::string said, record;
  } cases[] = {
      {"renamed over it", [&](memory_dir::entry) { dir.put(name, theirs); },
       "更改失败\n", theirs},
      {"kept it first",
       [&](memory_dir::entry ours) {
         dir.sub("history").entries[kept_name] = ours;
         dir.put(name, theirs);
       },
       "更改成功\n", theirs},
      {"deleted it",
       [&](memory_dir::entry ours) {
         dir.sub("history").entries[kept_name] = ours;
         dir.entries.erase(name);
       },
       "更改成功\n", ""},
  };
  // Renames the station's own change over the record, once, after ours.
  struct racing : testing::forwarding_dir {
    using forwarding_dir::forwarding_dir;
    std::function<void()> then;
    status rename(std::string_view n, record_dir& to, std::string_view target,
                  rename_how how) override {
      status st = forwarding_dir::rename(n, to, target, how);
      if (st == status::ok && how == rename_how::replace && then)
        std::exchange(then, {})();
      return st;
    }
  };
  for (const auto& c : cases) {
    dir.entries.clear();
    SetUp();
    io.f.no_flags = true;  // no exchange: the rename replaces
    racing station{io};
    station.then = [&] { c.then(dir.entries[name]); };
    history here{station, err, pinned};
    testing::session s(corrected_typed);
    EXPECT_EQ(alter(s.con, station, "2018123456", here), flow::go_on);
    EXPECT_EQ(s.shown(), shown + alter_prompt + c.said) << c.what;
    EXPECT_EQ(dir.entries.count(name) ? dir.entries[name].bytes : "", c.record)
        << c.what;
    // What the record was before is kept whatever came next.
    size_t old = 0;
    for (const auto& [n, e] : dir.sub("history").entries)
      old += e.bytes == stored;
    EXPECT_EQ(old, 1u) << c.what;
  }
}

// Where names are exchanged, another station's whole change may land
// between this one's keep and its exchange: both kept the version before,
// which the history then holds once, and theirs, which ours replaced.
TEST_F(Modify, TwoStationsThatKeptOneVersionLeaveItOnce) {
  const std::string theirs_typed =
      "学号:2018123456 班级:180101 姓名:张三 "
      "上机时间:2019年1月10日8时30分 下机时间:2019年1月10日10时15分";
  // Before our exchange, the other station changes the record in full.
  struct racing : testing::forwarding_dir {
    using forwarding_dir::forwarding_dir;
    std::function<void()> then;
    status rename(std::string_view n, record_dir& to, std::string_view target,
                  rename_how how) override {
      if (how == rename_how::exchange && then) std::exchange(then, {})();
      return forwarding_dir::rename(n, to, target, how);
    }
  };
  racing station{io};
  history here{station, err, pinned};
  // A second later, so that it keeps under a name of its own.
  history theirs{io, err, [] { return local_time{0, 2019, 1, 10, 10, 40, 1}; }};
  station.then = [&] {
    testing::session other(theirs_typed);
    EXPECT_EQ(alter(other.con, io, "2018123456", theirs), flow::go_on);
    EXPECT_EQ(other.shown().substr(other.shown().size() - 13), "更改成功\n");
  };
  testing::session s(corrected_typed);
  EXPECT_EQ(alter(s.con, station, "2018123456", here), flow::go_on);
  EXPECT_EQ(s.shown().substr(s.shown().size() - 13), "更改成功\n");
  EXPECT_EQ(dir.entries[name].bytes, corrected);
  std::multiset<std::string> versions;
  for (const auto& [n, e] : dir.sub("history").entries)
    versions.insert(e.bytes);
  ASSERT_EQ(versions.size(), 2u);
  EXPECT_EQ(versions.count(stored), 1u);
  err.flush();
  EXPECT_EQ(said.bytes(), "");
}

TEST_F(Modify, ADeletionMovesTheRecordIntoTheHistory) {
  testing::session s("1");
  EXPECT_EQ(dele(s.con, io, "2018123456", past), flow::go_on);
  EXPECT_EQ(s.shown(), shown + dele_prompt + "删除成功\n");
  EXPECT_EQ(dir.entries.count(name), 0u);
  EXPECT_EQ(
      kept(),
      (std::map<std::string, std::string>{{"2018123456 deleted", stored}}));
}

}  // namespace
}  // namespace labdesk
