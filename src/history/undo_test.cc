/*
 * Runs the listing, the put-back and the withdrawal against a record directory held in memory,
 * then compares exit status, printed text and the bytes left in the directory. A fixture gives its
 * tests the same small history, two printers writing into strings and a clock that stands still,
 * so new file names can be predicted. Failures come from a wrapper around the same directory, so a
 * test acts through the wrapper and looks at what lies beneath. Output gathers in the strings
 * until it is cleared, so a test that runs several commands must flush and clear between them. A
 * last table checks the command line's parsing alone and needs no directory.
 */
#include "history/undo.h"

#include <gtest/gtest.h>

#include "history/options.h"
#include "records/history.h"
#include "records/record.h"
#include "support/faulty_dir.h"
#include "support/memory_dir.h"
#include "support/string_streams.h"
#include "support/strings.h"

namespace labdesk {
namespace {

// Builds the bytes of a record for 2019-01-10 with a fixed class and name, so two records of one
// number differ only in their times and can be told apart by comparing bytes.
std::string use_of(const std::string& number, const std::string& from,
                   const std::string& to) {
  // `hm` must hold a colon: without one, npos + 1 wraps to 0 and the whole text would become both
  // hour and minute. The parts stay unpadded, so "10:5" gives "10" and "5", which the listing
  // shows as 10:05.
  auto time = [](const std::string& hm) {
    size_t colon = hm.find(':');
    return student::begintime{"2019", "1", "10", hm.substr(0, colon),
                              hm.substr(colon + 1)};
  };
  return record_bytes(
      student{number, "180101", "\xD5\xC5\xC8\xFD", time(from), time(to)});
}

// These three must differ in their bytes, since the tests tell by content which version is the
// record and which lies in the history.
const std::string morning = use_of("2018000001", "8:30", "10:5");
const std::string corrected = use_of("2018000001", "8:30", "10:35");
const std::string afternoon = use_of("2018000001", "14:0", "15:0");
const std::string replaced = "2018000001.20190110-110000.replaced.txt";
const std::string deleted = "2018000001.20190110-160000.deleted.txt";

// The strings are declared before the printers because members are built in order and the printers
// are built from them.
struct Undo : ::testing::Test {
  memory_dir dir;
  testing::string_output shown, said;
  printer out{shown, console_encoding::utf8};
  printer err{said, console_encoding::utf8, "labdesk-history"};
  // History files are named by this clock: 2019-01-11 09:00:00.
  local_clock clock = [] { return local_time{0, 2019, 1, 11, 9, 0, 0}; };
  memory_dir& history() { return dir.sub("history"); }
  // The two modification times are the moments in the file names at UTC+8: 1547089200 is
  // 2019-01-10 11:00:00 there. notes.txt has a record's suffix but no version's name, so it
  // reaches the name check and is refused. 2018000002 has a record and no history, so a listing of
  // all versions must leave it out.
  void SetUp() override {
    dir.sub("history").put(replaced, morning, 1547089200);
    dir.sub("history").put(deleted, corrected, 1547107200);
    dir.sub("history").put("notes.txt", "not a version");
    dir.put("2018000001.txt", afternoon);
    dir.put("2018000002.txt", use_of("2018000002", "9:0", "9:30"));
  }
  // Flushes first, so that text still held by the printer is in the string before it is read.
  std::string flushed(printer& p, testing::string_output& o) {
    p.flush();
    return o.bytes();
  }
};

// On one line the table would take 130 columns: 19 + 2 + 39 for time and file name, then 58 for
// the six cells and 2 after each. That is over 80, so time and name go below each row.
TEST_F(Undo, ListsEveryVersionNewestFirstInEightyColumns) {
  EXPECT_EQ(list_versions(dir, std::nullopt, out, err), history_done);
  EXPECT_EQ(flushed(out, shown),
            "原因    学号        班级    姓名  上机时间          下机时间\n"
            "被删除  2018000001  180101  张三  2019-01-10 08:30  2019-01-10 "
            "10:35\n"
            "  2019-01-10 16:00:00  2018000001.20190110-160000.deleted.txt\n"
            "被替换  2018000001  180101  张三  2019-01-10 08:30  2019-01-10 "
            "10:05\n"
            "  2019-01-10 11:00:00  2018000001.20190110-110000.replaced."
            "txt\n");
  // columns() measures GBK, while the captured output is UTF-8, so each line is converted back
  // before it is measured.
  for (const std::string& line : testing::split_lines(shown.bytes()))
    EXPECT_LE(out.columns(gbk_codec().from_utf8(line).value()), 80u) << line;
  // A file that is no version is reported but leaves the exit status at history_done; only a
  // failed read makes it partial.
  EXPECT_EQ(flushed(err, said),
            "labdesk-history: history/notes.txt: 不是历史版本："
            "不是「学号.年月日-时分秒.原因.txt」这样的历史版本文件名（原因为 "
            "replaced、deleted、withdrawn、reinstated 或 imported）\n");
}

// The present record is given INT64_MAX as its sort key, which puts it ahead of any version, and
// an empty time, so its second line holds the file name alone.
TEST_F(Undo, AStudentsVersionsComeAfterTheRecordThereNow) {
  EXPECT_EQ(list_versions(dir, std::string("2018000001"), out, err),
            history_done);
  std::string listed = flushed(out, shown);
  std::string second = listed.substr(listed.find('\n') + 1);
  EXPECT_EQ(second.substr(0, second.find("  180101")), "当前记录  2018000001");
  // The heads, then two lines for each of the three.
  EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 7);
  shown.clear();
  // With neither a record nor a version for this number there are no rows, and that still counts
  // as done.
  EXPECT_EQ(list_versions(dir, std::string("2018000009"), out, err),
            history_done);
  EXPECT_EQ(flushed(out, shown), "历史中没有版本\n");
}

TEST_F(Undo, PutBackKeepsTheRecordThereNowFirst) {
  EXPECT_EQ(put_back(dir, replaced, console_encoding::utf8, out, err, clock),
            history_done);
  EXPECT_EQ(dir.entries["2018000001.txt"].bytes, morning);
  // The record takes the version's own modification time, not the time of the put-back.
  EXPECT_EQ(dir.entries["2018000001.txt"].mtime, 1547089200);
  // The afternoon is in the history now, and the version put back stays.
  size_t afternoons = 0;
  // Counts by content, so the test need not know the name the kept record was given; each match
  // adds 1.
  for (const auto& [name, e] : dir.sub("history").entries)
    afternoons += e.bytes == afternoon;
  EXPECT_EQ(afternoons, 1u);
  EXPECT_EQ(dir.sub("history").entries.count(replaced), 1u);
  // Put back again, it is the record already: nothing changes.
  flushed(out, shown);
  shown.clear();
  size_t versions = dir.sub("history").entries.size();
  // Equal bytes end the command before anything is kept, so repeating a put-back does not grow the
  // history.
  EXPECT_EQ(put_back(dir, replaced, console_encoding::utf8, out, err, clock),
            history_done);
  EXPECT_EQ(flushed(out, shown),
            "2018000001.20190110-110000.replaced.txt 已是当前记录，未改动\n");
  EXPECT_EQ(dir.sub("history").entries.size(), versions);
}

// With no record in the way the version is copied in directly, and the message names no kept file.
TEST_F(Undo, PutBackOfADeletedRecordMakesItAgain) {
  dir.entries.erase("2018000001.txt");
  EXPECT_EQ(put_back(dir, deleted, console_encoding::utf8, out, err, clock),
            history_done);
  EXPECT_EQ(flushed(out, shown),
            "已将 2018000001.20190110-160000.deleted.txt 放回为 "
            "2018000001.txt\n");
  EXPECT_EQ(dir.entries["2018000001.txt"].bytes, corrected);
}

TEST_F(Undo, APutBackThatCannotBeDoneLeavesTheRecord) {
  testing::faulty_dir faulty{dir};
  faulty.f.fail_writes = true;
  EXPECT_EQ(put_back(faulty, replaced, console_encoding::utf8, out, err, clock),
            history_partial);
  EXPECT_EQ(dir.entries["2018000001.txt"].bytes, afternoon);
  // The afternoon record was moved towards the history before the write failed, so it must be back
  // in its place and not left there as a version too.
  for (const auto& [name, e] : dir.sub("history").entries)
    EXPECT_NE(e.bytes, afternoon) << name;
  EXPECT_EQ(flushed(err, said),
            "labdesk-history: 2018000001.txt: "
            "无法放回，原来的记录未改动：输入输出错误\n");
}

// The record there now is kept before it is replaced: when it cannot be
// kept, nothing is put back, and it stays as it was.
TEST_F(Undo, APutBackWhoseKeepingFailsLeavesTheRecord) {
  // Linking fails while the old record is being kept, so no kept name is set, and that picks the
  // "not kept" message over the "not put back" one. The history reports its own failure on the
  // same printer first, hence two lines.
  testing::faulty_dir faulty{dir};
  faulty.f.fail_linking = EACCES;
  size_t versions = history().entries.size();
  EXPECT_EQ(put_back(faulty, replaced, console_encoding::utf8, out, err, clock),
            history_partial);
  EXPECT_EQ(dir.entries["2018000001.txt"].bytes, afternoon);
  EXPECT_EQ(history().entries.size(), versions);
  EXPECT_EQ(flushed(out, shown), "");
  EXPECT_EQ(flushed(err, said),
            "labdesk-history: history/: 无法保存历史版本：权限不足\n"
            "labdesk-history: 2018000001.txt: "
            "原来的记录无法存入历史，未放回：权限不足\n");
}

TEST_F(Undo, WithdrawAddsAWithdrawalOfTheSameBytes) {
  EXPECT_EQ(withdraw(dir, replaced, console_encoding::utf8, out, err, clock),
            history_done);
  // The name carries the fixture's clock, 2019-01-11 09:00:00, and not the time of the version
  // withdrawn.
  const std::string made = "2018000001.20190111-090000.withdrawn.txt";
  EXPECT_EQ(flushed(out, shown),
            "已撤回 2018000001.20190110-110000.replaced.txt：报告不再计入这次"
            "上机（记为 " +
                made + "）\n");
  EXPECT_EQ(history().entries[made].bytes, morning);
  EXPECT_EQ(history().entries[replaced].bytes, morning);
  // Withdrawn once is enough; putting the withdrawal back reinstates it,
  // the record untouched.
  EXPECT_EQ(withdraw(dir, made, console_encoding::utf8, out, err, clock),
            history_wrong);
  shown.clear();
  EXPECT_EQ(put_back(dir, made, console_encoding::utf8, out, err, clock),
            history_done);
  // The clock has not moved since the withdrawal, so the second file of that second gets the
  // number 2, although its reason differs.
  const std::string back = "2018000001.20190111-090000-2.reinstated.txt";
  EXPECT_EQ(
      flushed(out, shown),
      "已恢复计入 " + made + "：报告又计入这次上机（记为 " + back + "）\n");
  EXPECT_EQ(history().entries[back].bytes, morning);
  EXPECT_EQ(dir.entries["2018000001.txt"].bytes, afternoon);
  EXPECT_EQ(flushed(err, said),
            "labdesk-history: " + made +
                ": 已经撤回：要让报告重新计入，请用 --put-back 放回这个撤回\n");
  // The listing names each.
  shown.clear();
  list_versions(dir, std::string("2018000001"), out, err);
  std::string listed = flushed(out, shown);
  // The first column is 8 wide, so the 6 columns of this reason get 2 of padding and 2 of
  // separator: four spaces, against two for the full-width reason below.
  EXPECT_NE(listed.find("\n已撤回    2018000001"), std::string::npos) << listed;
  EXPECT_NE(listed.find("\n恢复计入  2018000001"), std::string::npos) << listed;
}

// The record that is there is a use until it is deleted.
TEST_F(Undo, TheRecordThereNowIsNotWithdrawn) {
  // A version with the same bytes as the present record, which is what the refusal looks for; it
  // is the fourth file in the history.
  history().put("2018000001.20190110-170000.replaced.txt", afternoon);
  EXPECT_EQ(withdraw(dir, "2018000001.20190110-170000.replaced.txt",
                     console_encoding::utf8, out, err, clock),
            history_wrong);
  EXPECT_EQ(flushed(err, said),
            "labdesk-history: 2018000001.20190110-170000.replaced.txt: 与现在"
            "的记录 2018000001.txt 相同：要让报告不再计入，请在 labdesk 中删除"
            "这条记录\n");
  EXPECT_EQ(history().entries.size(), 4u);
}

// Only a file of the history that is a record of its number is a version:
// nothing else is put back, withdrawn or listed, and each says why.
TEST_F(Undo, WhatIsNoVersionIsRefusedWithWhy) {
  // The cases follow the order of the checks they fail: the first three are refused by what the
  // file is or its size, 1048577 bytes being one over the limit, the fourth by its content, since
  // the record's number is not the one in its name. The last three fail earlier, on the name
  // alone: month 13 and hour 25 are no real time, and a sequence number may be neither 02 nor 1.
  struct {
    std::string name;
    memory_dir::entry e;
    std::string why;
  } cases[] = {
      {"2018000001.20190110-120000.replaced.txt",
       {memory_dir::kind::link, morning},
       "是符号链接，不是历史中的文件本身"},
      {"2018000001.20190110-120100.replaced.txt",
       {memory_dir::kind::directory, ""},
       "不是普通文件"},
      {"2018000001.20190110-120200.replaced.txt",
       {memory_dir::kind::regular, std::string((1 << 20) + 1, 'x')},
       "超过 1 MiB，不是记录"},
      {"2018000001.20190110-120300.replaced.txt",
       {memory_dir::kind::regular, use_of("2018000002", "8:0", "9:0")},
       "不是记录：学号与文件名不符"},
      {"2018000001.20191340-256161.replaced.txt",
       {memory_dir::kind::regular, morning},
       "文件名中的时间不是真实的时间"},
      {"2018000001.20190110-120000-02.replaced.txt",
       {memory_dir::kind::regular, morning},
       "文件名中时间后的序号应为不以 0 开头的 2 以上的数"},
      {"2018000001.20190110-120000-1.replaced.txt",
       {memory_dir::kind::regular, morning},
       "文件名中时间后的序号应为不以 0 开头的 2 以上的数"},
  };
  for (const auto& c : cases) {
    memory_dir::entry e = c.e;
    if (e.type == memory_dir::kind::directory)
      history().sub(c.name);
    else
      history().entries[c.name] = e;
    // Taken after the case's file is added, so an equal count later means that the refused command
    // added nothing.
    size_t before = history().entries.size();
    // Both commands open a version the same way, so both must refuse it with the same reason.
    for (bool back : {true, false}) {
      said.clear();
      int got =
          back ? put_back(dir, c.name, console_encoding::utf8, out, err, clock)
               : withdraw(dir, c.name, console_encoding::utf8, out, err, clock);
      EXPECT_EQ(got, history_wrong) << c.name;
      std::string told = flushed(err, said);
      EXPECT_NE(told.find(c.why), std::string::npos) << c.name << ": " << told;
      EXPECT_EQ(history().entries.size(), before) << c.name;
      EXPECT_EQ(dir.entries["2018000001.txt"].bytes, afternoon) << c.name;
    }
    said.clear();
    shown.clear();
    list_versions(dir, std::string("2018000001"), out, err);
    EXPECT_EQ(flushed(out, shown).find(c.name), std::string::npos) << c.name;
    EXPECT_NE(flushed(err, said).find(c.why), std::string::npos) << c.name;
    // Removed again so that the next case's listing does not report this one.
    history().entries.erase(c.name);
  }
}

// The first name is absent, the second is a path and not a bare name, so it is refused although it
// leads to a real record, and the third exists but fails the check of its name.
TEST_F(Undo, VersionsThatAreNotThereAreRefused) {
  struct {
    std::string version;
    std::string said;
  } cases[] = {
      {"2018000001.20190101-000000.replaced.txt",
       "labdesk-history: 2018000001.20190101-000000.replaced.txt: "
       "历史中没有这个版本\n"},
      {"../2018000001.txt",
       "labdesk-history: ../2018000001.txt: "
       "历史中没有这个版本\n"},
      {"notes.txt",
       "labdesk-history: notes.txt: 不是历史版本：不是「学号.年月日-时分秒."
       "原因.txt」这样的历史版本文件名（原因为 replaced、deleted、withdrawn、"
       "reinstated 或 imported）\n"},
  };
  for (const auto& c : cases) {
    said.clear();
    EXPECT_EQ(put_back(dir, c.version, console_encoding::utf8, out, err, clock),
              history_wrong)
        << c.version;
    EXPECT_EQ(flushed(err, said), c.said) << c.version;
  }
  EXPECT_EQ(dir.entries["2018000001.txt"].bytes, afternoon);
}

// A name typed in a UTF-8 terminal finds the GBK name it stands for.
TEST_F(Undo, AGbkNameIsFoundAsTheTerminalTypesIt) {
  // Five characters in ten GBK bytes. The typed UTF-8 bytes match no file, so the name is found
  // only after conversion.
  const std::string gbk = "\xD5\xC5\xC8\xFD\xC0\xEE\xCB\xC4\xCD\xF5";
  dir.sub("history").put(gbk + ".20190110-110000.deleted.txt",
                         use_of(gbk, "8:0", "9:0"));
  EXPECT_EQ(put_back(dir, "张三李四王.20190110-110000.deleted.txt",
                     console_encoding::utf8, out, err, clock),
            history_done);
  EXPECT_EQ(dir.entries.count(gbk + ".txt"), 1u);
}

TEST(HistoryOptions, WhatEachCommandLineAsksFor) {
  using action = history_options::action;
  // Covers a value given as the next argument and after an equals sign, then what must be refused:
  // two actions together, an empty or absent value, a second directory and an unknown option.
  struct {
    std::vector<std::string> args;
    action what;
  } rows[] = {
      {{}, action::list},
      {{"room"}, action::list},
      {{"--student", "2018000001", "room"}, action::list},
      {{"--put-back", "v.txt"}, action::put_back},
      {{"--withdraw=v.txt", "room"}, action::withdraw},
      {{"--help"}, action::help},
      {{"--version"}, action::version},
      {{"--put-back", "v", "--withdraw", "w"}, action::wrong},
      {{"--student", "1", "--put-back", "v"}, action::wrong},
      {{"--put-back", ""}, action::wrong},
      {{"--student"}, action::wrong},
      {{"a", "b"}, action::wrong},
      {{"--bogus"}, action::wrong},
  };
  for (const auto& r : rows) {
    std::string named;
    // Brackets keep an empty argument visible in a failure: "--put-back" with an empty value reads
    // [--put-back][].
    for (const std::string& a : r.args) named += "[" + a + "]";
    EXPECT_EQ(parse_history_options(r.args, console_encoding::utf8).what,
              r.what)
        << named;
  }
}

}  // namespace
}  // namespace labdesk
