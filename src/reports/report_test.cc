/*
 * Runs the report from option strings to finished bytes and compares its exit status, standard
 * output and standard error with exact expected text. Each test fills a source (an in-memory
 * directory, a tar archive or files on disk), has parse_options() turn arguments into options, and
 * passes both to run_report() with printers that write to strings. Wrappers round the directory
 * make listings fail or add a name with no file behind it. Since whole outputs are compared, a
 * change of wording, column order or padding in the report shows up here as a failure.
 */
#include "reports/report.h"

#include <gtest/gtest.h>

#include "platform/posix_dir.h"
#include "platform/tar.h"
#include "records/record.h"
#include "reports/options.h"
#include "support/faulty_dir.h"
#include "support/ghost_dir.h"
#include "support/memory_dir.h"
#include "support/string_streams.h"
#include "support/temp_dir.h"

namespace labdesk {
namespace {

// The number given here goes inside the record, while the caller picks the file's name separately,
// so a test can make the two disagree. Nothing here checks the times: 30 February is written as
// readily as a real day, and the report has to refuse it.
std::string record_of(const std::string& id, const std::string& clas,
                      student::begintime b, student::begintime e) {
  return record_bytes(student{id, clas, "n", std::move(b), std::move(e)});
}

// Runs a report on `dir`, named "." as the working directory is, with
// the options `args`; the printers' output lands in `out` and `err`.
int report_on(record_dir& dir, const std::vector<std::string>& args,
              testing::string_output& out, testing::string_output& err) {
  parsed_options p = parse_options(args, console_encoding::utf8);
  // EXPECT and not ASSERT: a fatal assertion returns without a value, so it does not compile in a
  // function that returns int.
  EXPECT_EQ(p.what, parsed_options::action::report) << p.hint;
  printer to_out(out, console_encoding::utf8);
  printer to_err(err, console_encoding::utf8, "labdesk-report");
  p.options.clock = now_local;
  // The first string names the source itself, in lines such as ".: 无法读取该目录". The second is put
  // before each file's name, and being empty it leaves "2018000003.txt: ..." bare. The archive
  // test gives "x.tar:" there instead.
  return run_report(p.options, {{".", "", &dir}}, to_out, to_err);
}

// GoogleTest builds a new fixture for each test, so files added to `dir` by one are not seen by
// the next. Within one test `out` and `err` go on collecting over several runs, so a test clears
// `out` before it compares a second report.
struct Report : ::testing::Test {
  memory_dir dir;
  testing::string_output out, err;
  int run(std::vector<std::string> args) {
    return report_on(dir, args, out, err);
  }
  void SetUp() override {
    // 08:30 to 10:05 is 95 minutes, the figure the expected outputs give for class 180101.
    dir.put("2018000001.txt",
            record_of("2018000001", "180101", {"2019", "1", "10", "8", "30"},
                      {"2019", "1", "10", "10", "5"}));
    // This use crosses midnight: 23:00 to 01:00 is 120 minutes, and it belongs to 11 January, the
    // day it started. With the first record the total is 215 minutes, or 3:35.
    dir.put("2018000002.txt",
            record_of("2018000002", "180102", {"2019", "1", "11", "23", "0"},
                      {"2019", "1", "12", "1", "0"}));
  }
};

// `touched` logs what the report did to the directory. Calling rfind() with position 0 tests for a
// prefix, so a write, a removal or the creation of a subdirectory would appear as an entry that
// fits none of the four forms allowed.
TEST_F(Report, OnlyListsAndReads) {
  EXPECT_EQ(run({"--by", "none", "--format", "csv"}), report_complete);
  // It looks for a history and for the sign-in desk's open uses, but
  // makes neither.
  for (const std::string& t : dir.touched)
    EXPECT_TRUE(t.rfind("list ", 0) == 0 || t.rfind("read ", 0) == 0 ||
                t == "subdir history" || t == "subdir open")
        << t;
  EXPECT_EQ(err.bytes(), "");
}

// Five entries, each refused for a different reason, stand beside the fixture's two good records.
// The totals on `out` must be those of the good ones alone, and the status must be report_partial
// although a report was written.
TEST_F(Report, FilesNotCountedAreNamedWithTheirReasonAndTheRestIsReported) {
  dir.put("2018000003.txt",
          record_of("2018000003", "180101", {"2019", "2", "30", "8", "0"},
                    {"2019", "3", "1", "8", "0"}));
  // The date is good and the record well formed: only the number inside, 2018000009, differs from
  // the one in the file's name.
  dir.put("2018000004.txt",
          record_of("2018000009", "180101", {"2019", "1", "1", "8", "0"},
                    {"2019", "1", "1", "9", "0"}));
  // The class is written as two literals because a hex escape takes in every hex digit that
  // follows: "\xFF1" would be read as one escape too large for a char. 0xFF cannot begin a
  // character in GBK.
  dir.put("2018000005.txt", record_of("2018000005",
                                      "18\xFF"
                                      "1",
                                      {"2019", "1", "1", "8", "0"},
                                      {"2019", "1", "1", "9", "0"}));
  // 1 << 20 is 1,048,576 bytes, so this file is one byte over the limit of 1 MiB and is refused
  // for its size, before its content matters.
  dir.put("big.txt", std::string((1 << 20) + 1, 'x'));
  // The name ends in .txt like a record's, so only the kind of the entry can rule it out.
  dir.entries["dir.txt"] = {memory_dir::kind::directory, ""};
  EXPECT_EQ(run({"--format", "csv"}), report_partial);
  EXPECT_EQ(out.bytes(),
            "class,records,minutes\r\n180101,1,95\r\n180102,1,120\r\n");
  EXPECT_EQ(err.bytes(),
            "labdesk-report: 2018000003.txt: 上机日期不存在\n"
            "labdesk-report: 2018000004.txt: 学号与文件名不符\n"
            "labdesk-report: 2018000005.txt: 含有不是 GBK 的字节\n"
            "labdesk-report: big.txt: 超过 1 MiB，不是记录\n"
            "labdesk-report: dir.txt: 是目录，不是记录文件\n");
}

// Both ends of a period are included and are compared with the day a use started: --from
// 2019-01-11 keeps the use that begins that day and ends on the 12th, and --to 2019-01-10 keeps
// the one of the 10th. Records filtered out are not failures, so the status stays report_complete.
// At a price of 2, 95 minutes cost 190.00.
TEST_F(Report, FiltersKeepTheClassesAndTheDaysAsked) {
  EXPECT_EQ(run({"--by", "none", "--format", "csv", "--from", "2019-01-11"}),
            report_complete);
  EXPECT_EQ(out.bytes(),
            "number,class,name,start,end,minutes\r\n"
            "2018000002,180102,n,2019-01-11 23:00,2019-01-12 01:00,120\r\n");
  out.clear();
  EXPECT_EQ(run({"--format", "csv", "--class", "180101", "--to", "2019-01-10",
                 "--price", "2"}),
            report_complete);
  EXPECT_EQ(out.bytes(), "class,records,minutes,fee\r\n180101,1,95,190.00\r\n");
}

// A directory is read in batches of names: every record of each counts,
// and what is not one is named in its place, across their edges.
TEST(ReportBatches, EveryRecordOfADirectoryOfManyBatchesCountsInOrder) {
  memory_dir dir;
  testing::string_output out, err;
  // A batch is 65,536 names: 2 * 65,536 = 131,072, which leaves 8,928 for the third. The numbers
  // all have ten digits, so their byte order is also their numeric order, and `expected` can be
  // built in the loop.
  const int n = 140000;  // two whole batches and part of a third
  std::string expected = "number,class,name,start,end,minutes\r\n";
  for (int i = 0; i < n; ++i) {
    std::string id = std::to_string(2018000000 + i);
    // Index 65,536 is the first past a whole batch of records. Its file holds another student's
    // number, so it must be named on `err`, and the `continue` keeps it out of the expected rows.
    if (i == 65536) {
      dir.put(id + ".txt",
              record_of("2018999999", "180101", {"2019", "1", "10", "8", "30"},
                        {"2019", "1", "10", "10", "5"}));
      continue;
    }
    dir.put(id + ".txt", record_of(id, "180101", {"2019", "1", "10", "8", "30"},
                                   {"2019", "1", "10", "10", "5"}));
    expected += id + ",180101,n,2019-01-10 08:30,2019-01-10 10:05,95\r\n";
  }
  // '.' sorts before 'a', so this directory comes after 2018065535.txt and before 2018065536.txt,
  // right at the edge between two batches.
  dir.entries["2018065535a.txt"] = {memory_dir::kind::directory, ""};
  dir.entries["2018131072a.txt"] = {memory_dir::kind::directory, ""};
  EXPECT_EQ(report_on(dir, {"--by", "none", "--format", "csv"}, out, err),
            report_partial);
  EXPECT_EQ(out.bytes(), expected);
  EXPECT_EQ(err.bytes(),
            "labdesk-report: 2018065535a.txt: 是目录，不是记录文件\n"
            "labdesk-report: 2018065536.txt: 学号与文件名不符\n"
            "labdesk-report: 2018131072a.txt: 是目录，不是记录文件\n");
}

TEST_F(Report, AListingCutShortIsSaidAndTheStatusIsOne) {
  testing::faulty_dir faulty{dir};
  // The listing gives one name and then fails. What was listed is still counted, so class 180101
  // appears and 180102 does not, and the status warns that the totals may be short.
  faulty.f.listing_breaks_after = 1;
  EXPECT_EQ(report_on(faulty, {"--format", "csv"}, out, err), report_partial);
  EXPECT_EQ(out.bytes(), "class,records,minutes\r\n180101,1,95\r\n");
  EXPECT_EQ(err.bytes(),
            "labdesk-report: .: 未能读完该目录，报告可能不全：输入输出错误\n");
}

TEST_F(Report, ADirectoryThatCannotBeReadIsStatusTwo) {
  testing::faulty_dir faulty{dir};
  // Here the listing fails before it gives a name. Unlike a listing cut short, this leaves `out`
  // empty, without even a header line, and the status is report_wrong.
  faulty.f.fail_listing = true;
  EXPECT_EQ(report_on(faulty, {}, out, err), report_wrong);
  EXPECT_EQ(out.bytes(), "");
  EXPECT_EQ(err.bytes(), "labdesk-report: .: 无法读取该目录：输入输出错误\n");
}

// The desk's open uses are no part of the bill, but a count of them that
// could not be made is no "nobody signed in".
TEST_F(Report, OpenUsesThatCannotBeListedAreSaid) {
  dir.sub("open").put("2018000009", "x");
  testing::faulty_dir faulty{dir};
  // Only the listing of open/ fails. The records beside it are read as usual and the totals are
  // complete, so the status and the line on `err` are all that tell of the failure.
  faulty.f.fail_listing_of = {"open/"};
  EXPECT_EQ(report_on(faulty, {"--format", "csv"}, out, err), report_partial);
  EXPECT_EQ(out.bytes(),
            "class,records,minutes\r\n180101,1,95\r\n180102,1,120\r\n");
  EXPECT_EQ(err.bytes(),
            "labdesk-report: open/: "
            "未能读完该目录，报告可能不全：输入输出错误\n");
}

TEST_F(Report, AnAlignedTableOfRecordsReadsEachFileOnce) {
  // Measured and written from what was kept of it: read once, named once.
  dir.put("2018000003.txt", "not a record");
  EXPECT_EQ(run({"--by", "none"}), report_partial);
  EXPECT_EQ(err.bytes(),
            "labdesk-report: 2018000003.txt: 不是以换行结束的五行\n");
  // A column is as wide as its widest cell, and a Chinese character takes two places: 学号 fills 4
  // of the 10 that a number needs, so 6 blanks of padding and 2 between columns follow it. Minutes
  // and durations are set to the right.
  EXPECT_EQ(out.bytes(),
            "学号        班级    姓名  上机时间          下机时间          "
            "分钟  时长\n"
            "2018000001  180101  n     2019-01-10 08:30  2019-01-10 10:05    "
            "95  1:35\n"
            "2018000002  180102  n     2019-01-11 23:00  2019-01-12 01:00   "
            "120  2:00\n"
            "合计                                                           "
            "215  3:35\n");
  // The table writer goes over the rows twice, once to measure and once to print. A second read of
  // the file in the second pass would make this count 2.
  EXPECT_EQ(
      std::count(dir.touched.begin(), dir.touched.end(), "read 2018000001.txt"),
      1);
}

// More records than are read in one go: each counted once, and what is
// not counted named in byte order, about the seams between the goes too.
TEST(ReportOfMany, CountsEveryRecordAndNamesTheRestInOrder) {
  memory_dir dir;
  const int n = 140000;
  for (int i = 0; i < n; ++i) {
    std::string id = std::to_string(2018000000 + i);
    dir.put(id + ".txt", record_of(id, "180101", {"2019", "1", "10", "8", "0"},
                                   {"2019", "1", "10", "9", "0"}));
  }
  // A file that is no record on each side of the seams at 65,536 and
  // 131,072, and directories between them.
  for (int i : {65535, 65536, 131071, 131072})
    dir.put(std::to_string(2018000000 + i) + ".txt", "not a record");
  // Each sorts just after the .txt file of the same number, so directories and bad files alternate
  // in the expected messages. They are extra entries, not among the `n` files.
  for (const char* d :
       {"2018000000a.txt", "2018065535a.txt", "2018131072a.txt"})
    dir.entries[d] = {memory_dir::kind::directory, ""};
  testing::string_output out, err;
  EXPECT_EQ(report_on(dir, {"--format", "csv"}, out, err), report_partial);
  // Four of the files were overwritten with text that is no record, which leaves 139,996 uses of
  // 60 minutes: 8,399,760 minutes.
  EXPECT_EQ(out.bytes(), "class,records,minutes\r\n180101," +
                             std::to_string(n - 4) + "," +
                             std::to_string(60 * (n - 4)) + "\r\n");
  const std::string dir_line = ": 是目录，不是记录文件\n";
  const std::string bad_line = ": 不是以换行结束的五行\n";
  EXPECT_EQ(err.bytes(), "labdesk-report: 2018000000a.txt" + dir_line +
                             "labdesk-report: 2018065535.txt" + bad_line +
                             "labdesk-report: 2018065535a.txt" + dir_line +
                             "labdesk-report: 2018065536.txt" + bad_line +
                             "labdesk-report: 2018131071.txt" + bad_line +
                             "labdesk-report: 2018131072.txt" + bad_line +
                             "labdesk-report: 2018131072a.txt" + dir_line);
}

// An archive as a source: its members as they come, of two members of one
// name the last, and its other members named.
TEST(ReportOverAnArchive, CountsTheLastMemberOfAName) {
  testing::string_output packed;
  {
    tar_writer tar(packed);
    auto add = [&](const std::string& name, const std::string& bytes) {
      tar.add(name, bytes, 1500000000);
    };
    // 60 minutes, but a later member of the same name gives 30, and the expected total for 180101
    // is 30: the earlier one is replaced, not added.
    add("2018000001.txt",
        record_of("2018000001", "180101", {"2019", "1", "10", "8", "0"},
                  {"2019", "1", "10", "9", "0"}));
    // The good member that follows under this name is counted with its 5 minutes, yet this one is
    // still named on `err`, so the status is report_partial.
    add("2018000002.txt", "garbage");
    add("2018000001.txt",
        record_of("2018000001", "180101", {"2019", "1", "10", "8", "0"},
                  {"2019", "1", "10", "8", "30"}));
    add("2018000002.txt",
        record_of("2018000002", "180102", {"2019", "1", "10", "8", "0"},
                  {"2019", "1", "10", "8", "5"}));
    add("2018000003.txt",
        record_of("2018000003", "180103", {"2019", "1", "10", "8", "0"},
                  {"2019", "1", "10", "8", "7"}));
    // The reverse case: the last member is no record, and the good one before it does not take its
    // place. Class 180103 is missing from the totals.
    add("2018000003.txt", "garbage after");
    add("a/b.txt", "nested");
    ASSERT_EQ(tar.finish(), 0);
  }
  testing::string_reader in(packed.bytes());
  parsed_options p = parse_options({"--format", "csv"}, console_encoding::utf8);
  testing::string_output out, err;
  printer to_out(out, console_encoding::utf8);
  printer to_err(err, console_encoding::utf8, "labdesk-report");
  // No directory but a reader: this is what makes the source an archive, read from front to back.
  report_source s{"x.tar", "x.tar:", nullptr, &in, 1600000000};
  p.options.clock = now_local;
  EXPECT_EQ(run_report(p.options, {s}, to_out, to_err), report_partial);
  // The printers are still alive here, unlike after report_on(), so what they may hold back is
  // pushed out before the bytes are compared.
  to_out.flush();
  to_err.flush();
  EXPECT_EQ(out.bytes(),
            "class,records,minutes\r\n180101,1,30\r\n180102,1,5\r\n");
  EXPECT_EQ(err.bytes(),
            "labdesk-report: x.tar:2018000002.txt: 不是以换行结束的五行\n"
            "labdesk-report: x.tar:2018000003.txt: 不是以换行结束的五行\n"
            "labdesk-report: x.tar:a/b.txt: 不在归档的顶层，不是记录文件\n");
}

// On disk the files are read many at once; every report must come out as
// it does from one file after another, a file gone since the listing and
// files longer than a record among them.
TEST(ReportAtOnce, ReportsWhatOneFileAfterAnotherGives) {
  testing::temp_dir tmp;
  memory_dir one_by_one;
  auto add = [&](const std::string& name, const std::string& bytes) {
    tmp.write(name, bytes);
    one_by_one.put(name, bytes);
  };
  // Each value stays valid for every i: days run from 1 to 28, which all months have, and the end
  // is on the hour, one to three hours after the starting hour and at most 22:00. For i = 61 the
  // use is on 6 February from 01:01 to 03:00, 119 minutes.
  for (int i = 0; i < 600; ++i) {
    std::string id = std::to_string(2018000000 + i);
    std::string day = std::to_string(1 + i % 28), hour = std::to_string(i % 20);
    add(id + ".txt", record_of(id, "1801" + std::to_string(i % 7),
                               {"2019", std::to_string(1 + i % 12), day, hour,
                                std::to_string(i % 60)},
                               {"2019", std::to_string(1 + i % 12), day,
                                std::to_string(i % 20 + 1 + i % 3), "0"}));
  }
  // Takes the name of a file the loop wrote. At one byte over 64 KiB it is far below the 1 MiB
  // limit, so it must be refused for its content and not for its size.
  add("2018000100.txt", std::string((64 << 10) + 1, 'x'));
  // Built as a record, but its class alone is longer than 64 KiB. The test asks only that both
  // ways of reading treat it alike.
  add("2018000300.txt",
      record_of("2018000300", std::string((64 << 10) + 100, 'c'),
                {"2019", "5", "5", "8", "0"}, {"2019", "5", "5", "9", "0"}));
  posix_dir disk(tmp.path().string());
  for (auto [by, as] : {std::pair{"none", "csv"}, std::pair{"class", "table"},
                        std::pair{"hour", "table"}, std::pair{"day", "json"}}) {
    {
      std::vector<std::string> args = {"--by", by,        "--format",
                                       as,     "--price", "0.5"};
      std::string shown[2], said[2];
      int code[2];
      for (int k = 0; k < 2; ++k) {
        // The ghost directory lists 2017999999.txt although no such file exists, as if it had been
        // removed after the listing. The casts give both branches one type: posix_dir and
        // memory_dir have none in common that the conditional operator would find by itself.
        testing::ghost_dir dir(k == 0 ? static_cast<record_dir&>(disk)
                                      : static_cast<record_dir&>(one_by_one),
                               {"2017999999.txt"});
        testing::string_output out, err;
        code[k] = report_on(dir, args, out, err);
        shown[k] = out.bytes();
        said[k] = err.bytes();
      }
      EXPECT_EQ(code[0], code[1]) << by << " " << as;
      EXPECT_EQ(shown[0], shown[1]) << by << " " << as;
      EXPECT_EQ(said[0], said[1]) << by << " " << as;
      // Equal outputs would also come from two runs that both dropped a file in silence, so the
      // missing file and the overlong one must really be named.
      EXPECT_NE(said[0].find("2017999999.txt"), std::string::npos);
      EXPECT_NE(said[0].find("2018000100.txt"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace labdesk

namespace labdesk {
namespace {

// The desk's notes mark the uses it closed as forgotten: the use itself,
// not a correction of it, in every format that lists uses.
TEST_F(Report, MarksTheUsesTheDeskClosedAsForgotten) {
  std::string closed =
      record_of("2018000003", "180101", {"2019", "1", "10", "9", "0"},
                {"2019", "1", "10", "21", "0"});
  dir.put("2018000003.txt", closed);
  // A note lies in open/closed/ and holds the bytes of the record as the desk wrote it, followed
  // by a line with the reason. The mark is given when those bytes still match the record: the
  // second note ends at 21:00 while the record now ends at 10:05, so its row has an empty note.
  memory_dir& notes = dir.sub("open").sub("closed");
  notes.put("2018000003.20190111-080000.txt",
            closed + gbk(text{"忘记签退（按上限计）\r\n"}));
  // Corrected since: its note no longer matches.
  notes.put("2018000001.20190111-080000.txt",
            record_of("2018000001", "180101", {"2019", "1", "10", "8", "30"},
                      {"2019", "1", "10", "21", "0"}) +
                gbk(text{"忘记签退（按闭馆时间计）\r\n"}));
  EXPECT_EQ(run({"--by", "none", "--format", "csv"}), report_complete);
  EXPECT_EQ(out.bytes(),
            "number,class,name,start,end,minutes,note\r\n"
            "2018000001,180101,n,2019-01-10 08:30,2019-01-10 10:05,95,\r\n"
            "2018000002,180102,n,2019-01-11 23:00,2019-01-12 01:00,120,\r\n"
            "2018000003,180101,n,2019-01-10 09:00,2019-01-10 21:00,720,"
            "忘记签退（按上限计）\r\n");
  out.clear();
  run({"--by", "none", "--format", "json"});
  EXPECT_NE(
      out.bytes().find("\"minutes\": 720, \"note\": \"忘记签退（按上限计）\"}"),
      std::string::npos)
      << out.bytes();
  out.clear();
  run({"--by", "none"});
  EXPECT_NE(out.bytes().find("  720  12:00  忘记签退（按上限计）\n"),
            std::string::npos)
      << out.bytes();
  EXPECT_NE(out.bytes().find("学号        班级    姓名  上机时间          "
                             "下机时间          分钟   时长  备注\n"),
            std::string::npos)
      << out.bytes();
  // Without a mark among the uses, no column.
  out.clear();
  // The notes stay where they are, but the only use that matched one is gone, so the header loses
  // its note column.
  dir.entries.erase("2018000003.txt");
  run({"--by", "none", "--format", "csv"});
  EXPECT_EQ(out.bytes().substr(0, out.bytes().find('\r')),
            "number,class,name,start,end,minutes");
  // `err` was not cleared between the runs, so this holds for all four: notes in open/closed/ are
  // never reported as files left uncounted.
  EXPECT_EQ(err.bytes(), "");
}

}  // namespace
}  // namespace labdesk
