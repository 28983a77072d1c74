/*
 * Drives import_logs from end to end on CSV text held in memory, and checks its exit status, the
 * lines it prints and the history files it leaves. Each test fills `dir` or `how` first where it
 * needs to, then calls run(), which wraps the texts as sources and flushes both printers, and then
 * looks at `shown`, `said` and `dir`. That state lasts through a test, so a second run() sees the
 * files of the first and adds to the same output. The clock is fixed, which lets the tests spell
 * out whole file names.
 */
#include "import/importer.h"

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "support/faulty_dir.h"
#include "support/memory_dir.h"
#include "support/string_streams.h"

namespace labdesk {
namespace {

using testing::string_reader;

// The record entry writes, GBK.
std::string record(const char* number, const char* start, const char* end,
                   const char* clas = "180101") {
  // The name is fixed and the class has a default, so a log row matches this record only if it
  // gives 张三 and the same class. Each line ends in CR LF, and the whole is compared byte for byte.
  return *gbk_codec().from_utf8(
      std::string("学号:") + number + "\r\n班级:" + clas +
      "\r\n姓名:张三\r\n上机时间:" + start + "\r\n下机时间:" + end + "\r\n");
}

const char* const heads = "学号,班级,姓名,上机时间,下机时间\n";

// Members are initialised in the order declared, so `shown` and `said` must stay above the
// printers built on them.
struct Import : ::testing::Test {
  memory_dir dir;
  testing::string_output shown, said;
  printer out{shown, console_encoding::utf8};
  printer err{said, console_encoding::utf8, "labdesk-import"};
  // The run's time: 2026-12-26 08:00:00.
  local_clock clock = [] { return local_time{0, 2026, 12, 26, 8, 0, 0}; };
  import_request how;

  // The sources hold bare pointers to the readers, so `readers` has to live until import_logs
  // returns. Logs are named from 1 as log1.csv, log2.csv and so on, which the expected messages
  // rely on. `into` puts another directory in place of `dir`.
  int run(std::vector<std::string> logs, record_dir* into = nullptr) {
    std::vector<std::unique_ptr<string_reader>> readers;
    std::vector<import_source> sources;
    for (size_t i = 0; i < logs.size(); ++i) {
      readers.push_back(std::make_unique<string_reader>(logs[i]));
      sources.push_back(
          {"log" + std::to_string(i + 1) + ".csv", readers.back().get(), 0});
    }
    int st = import_logs(sources, into ? *into : dir, how, clock, out, err);
    out.flush();
    err.flush();
    return st;
  }
  // Asks whether history exists before opening it, so a run that made none gives an empty list.
  std::vector<std::string> history_names() {
    std::vector<std::string> names;
    if (dir.entries.count("history"))
      for (auto& [name, e] : dir.sub("history").entries) names.push_back(name);
    return names;
  }
  std::string history_file(const std::string& name) {
    return dir.sub("history").entries.at(name).bytes;
  }
};

// Student 2018000001 has a row in each log, which shows that the count of tries runs on across
// logs: the use of the 15th gets the plain name and that of the 16th gets -2.
TEST_F(Import, EachRowIsAVersionOfTheRunsTimeLaterRowsNewer) {
  EXPECT_EQ(run({std::string(heads) +
                     "2018000001,180101,张三,2019-09-15 08:00,2019-09-15 "
                     "09:30\n"
                     "2018000002,180101,张三,2019-09-15 08:00,2019-09-15 "
                     "09:00\n",
                 std::string(heads) +
                     "2018000001,180101,张三,2019-09-16 08:00,2019-09-16 "
                     "10:00\n"}),
            import_done);
  EXPECT_EQ(shown.bytes(), "已导入 3 次上机\n");
  EXPECT_EQ(said.bytes(), "");
  // The -2 name comes first because '-' sorts before '.' in ASCII, not because it is older.
  EXPECT_EQ(history_names(), (std::vector<std::string>{
                                 "2018000001.20261226-080000-2.imported.txt",
                                 "2018000001.20261226-080000.imported.txt",
                                 "2018000002.20261226-080000.imported.txt"}));
  EXPECT_EQ(
      history_file("2018000001.20261226-080000.imported.txt"),
      record("2018000001", "2019年9月15日8时0分", "2019年9月15日9时30分"));
  EXPECT_EQ(
      history_file("2018000001.20261226-080000-2.imported.txt"),
      record("2018000001", "2019年9月16日8时0分", "2019年9月16日10时0分"));
  // Its time the use's end.
  EXPECT_EQ(dir.sub("history")
                .entries.at("2018000001.20261226-080000.imported.txt")
                .mtime,
            *seconds_of_stamp("20190915-093000"));
  // No record is touched.
  EXPECT_EQ(dir.entries.size(), 1u);
}

// The highest try of 080000 is 2, though of another kind, so the new version takes 3. The 7
// belongs to the second before and must not count.
TEST_F(Import, TriesGoOnAfterTheHighestOfThatSecondWhateverItsWhy) {
  dir.sub("history").put("2018000001.20261226-080000-2.replaced.txt", "x");
  dir.sub("history").put("2018000001.20261226-075959-7.deleted.txt", "y");
  EXPECT_EQ(run({std::string(heads) +
                 "2018000001,180101,张三,2019-09-15 08:00,2019-09-15 09:30\n"}),
            import_done);
  EXPECT_EQ(dir.sub("history").entries.count(
                "2018000001.20261226-080000-3.imported.txt"),
            1u);
}

TEST_F(Import, WhatTheDirectoryHoldsIsLeftOutSoTwiceIsSafe) {
  std::string log =
      std::string(heads) +
      "2018000001,180101,张三,2019-09-15 08:00,2019-09-15 09:30\n"
      "2018000002,180101,张三,2019-09-15 08:00,2019-09-15 09:00\n"
      "2018000001,180101,张三,2019-09-15 08:00,2019-09-15 09:30\n";
  // Held means equal bytes, so this record has to be exactly what the log's second row turns into.
  // The third row repeats the first, which makes two rows held and one written.
  dir.put("2018000002.txt",
          record("2018000002", "2019年9月15日8时0分", "2019年9月15日9时0分"));
  EXPECT_EQ(run({log}), import_done);
  EXPECT_EQ(shown.bytes(), "已导入 1 次上机，已有 2 行\n");
  EXPECT_EQ(run({log}), import_done);
  // `shown` still has the first run's line, so both are expected. In the second run all three rows
  // are held, and the status is still import_done.
  EXPECT_EQ(shown.bytes(),
            "已导入 1 次上机，已有 2 行\n已导入 0 次上机，已有 3 行\n");
  EXPECT_EQ(history_names().size(), 1u);
}

// A term's log goes in in few syncs, every row a file of its own.
TEST_F(Import, ManyRowsGoInInFewSyncs) {
  std::string log = heads;
  // Each row has its own student number, 2018000000 to 2018004999, so no row is a duplicate of
  // another. One sync a row would come to 5000, against the 2 allowed below.
  const int n = 5000;
  for (int i = 0; i < n; ++i)
    log += std::to_string(2018000000 + i) +
           ",180101,张三,2019-09-15 08:00,2019-09-15 09:30\n";
  EXPECT_EQ(run({log}), import_done);
  EXPECT_EQ(shown.bytes(), "已导入 5000 次上机\n");
  EXPECT_EQ(history_names().size(), static_cast<size_t>(n));
  EXPECT_LE(dir.sub("history").batch_syncs, 2);
}

TEST_F(Import, RefusedRowsAreNamedAndLeaveNothing) {
  EXPECT_EQ(run({std::string("按记录统计\n\n") + heads +
                 "201800000,180101,张三,2019-09-15 08:00,2019-09-15 09:30\n"
                 "2018000002,180101,张三,2019-09-15 10:00,2019-09-15 09:00\n"
                 "2018000003,180101,张三,2019-09-15 10:00,2019-09-15 11:00\n"
                 "合计,,,,,\n"
                 "2018000004,180101,张三,2019-09-15 10:00,2019-09-15 11:00\n"}),
            import_partial);
  EXPECT_EQ(shown.bytes(), "已导入 1 次上机，拒绝 2 行\n");
  EXPECT_EQ(said.bytes(),
            "labdesk-import: log1.csv: 第 4 行: 学号不是 10 位数字：201800000\n"
            "labdesk-import: log1.csv: 第 5 行: "
            "下机时间早于上机时间（跨过午夜的上机请用 --overnight）\n");
  EXPECT_EQ(
      history_names(),
      (std::vector<std::string>{"2018000003.20261226-080000.imported.txt"}));
}

// The message lists three separate heads, so the semicolon was found to be the separator. The line
// on `out` is printed even though no log could be read.
TEST_F(Import, ALogWithoutTheHeadsIsNotRead) {
  EXPECT_EQ(run({"number;name;when\n1;2;3\n"}), import_wrong);
  EXPECT_EQ(said.bytes(),
            "labdesk-import: log1.csv: "
            "找不到学号、上机时间和下机时间的表头（前 32 行中没有）；"
            "第一行是：number、name、when\n");
  EXPECT_EQ(shown.bytes(), "已导入 0 次上机\n");
}

TEST_F(Import, OverlappingUsesAreBothTakenAndNamed) {
  EXPECT_EQ(run({std::string(heads) +
                 "2018000001,180101,张三,2019-09-15 08:00,2019-09-15 09:30\n"
                 "2018000001,180101,张三,2019-09-15 09:30,2019-09-15 10:00\n"
                 "2018000001,180101,张三,2019-09-15 09:00,2019-09-15 09:45\n"}),
            import_done);
  EXPECT_EQ(said.bytes(),
            "labdesk-import: log1.csv: 第 2 行: 与 log1.csv 第 4 "
            "行是学号 2018000001 重叠的两次上机：两行都已导入，报表计后一行\n"
            "labdesk-import: log1.csv: 第 3 行: 与 log1.csv 第 4 "
            "行是学号 2018000001 重叠的两次上机：两行都已导入，报表计后一行\n");
  EXPECT_EQ(history_names().size(), 3u);
}

// The names foretold count tries as a real run would, hence the -2. The class 1801 has four bytes,
// so it is taken but mentioned.
TEST_F(Import, ADryRunWritesNothing) {
  how.dry_run = true;
  EXPECT_EQ(run({std::string(heads) +
                 "2018000001,180101,张三,2019-09-15 08:00,2019-09-15 09:30\n"
                 "2018000001,1801,张三,2019-09-15 10:00,2019-09-15 11:00\n"}),
            import_done);
  EXPECT_EQ(shown.bytes(),
            "将写入 history/2018000001.20261226-080000.imported.txt\n"
            "将写入 history/2018000001.20261226-080000-2.imported.txt\n"
            "试运行：将导入 2 次上机；未写入任何文件\n"
            "其中 1 次上机的班级不是 6 个字节：已导入，但 labdesk "
            "按姓名查询找不到它们\n");
  EXPECT_EQ(dir.entries.count("history"), 0u);
}

TEST_F(Import, AFullDiskStopsTheRunAndSaysSoOnce) {
  testing::faulty_dir full(dir);
  full.f.fail_writes = true;
  full.f.write_error = ENOSPC;
  std::string log = heads;
  // The ends run from 10:00 to 19:59, so no two rows have the same bytes and none can be skipped
  // as held. The failure must still be told once, not 600 times.
  for (int i = 0; i < 600; ++i)
    log += "2018000001,180101,张三,2019-09-15 08:00,2019-09-15 " +
           std::to_string(10 + i / 60) + ":" + std::to_string(i % 60) + "\n";
  EXPECT_EQ(run({log}, &full), import_partial);
  EXPECT_EQ(shown.bytes(), "已导入 0 次上机\n");
  EXPECT_EQ(said.bytes(),
            "labdesk-import: 无法写入 history/，其后的行未导入：磁盘已满\n");
  EXPECT_TRUE(history_names().empty());
}

}  // namespace
}  // namespace labdesk
