/*
 * Checks the exact output of the three record searches against files put into a directory. The
 * fixture keeps that directory in memory; run() turns the typed UTF-8 into GBK, as the stored
 * names are, calls a search in a new session and gives back what was shown. stored_record() builds
 * a file's bytes and shown_record() what a terminal shows of them, with the same fixed times in
 * both. The last test compares searches on disk with the same searches in memory.
 */
#include "queries/queries.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "platform/posix_dir.h"
#include "records/record.h"
#include "records/text_file.h"
#include "support/ghost_dir.h"
#include "support/memory_dir.h"
#include "support/session.h"
#include "support/strings.h"
#include "support/temp_dir.h"

namespace labdesk {
namespace {

std::string stored_record(std::string id, std::string clas, std::string name) {
  return record_bytes(student{id,
                              clas,
                              gbk(text{name}),
                              {"2019", "1", "10", "8", "30"},
                              {"2019", "1", "10", "10", "5"}});
}

// What a matching record looks like on a UTF-8 terminal, line end after.
std::string shown_record(std::string id, std::string clas, std::string name) {
  return "学号:" + id + "\n班级:" + clas + "\n姓名:" + name +
         "\n上机时间:2019年1月10日8时30分\n下机时间:2019年1月10日10时5分\n\n";
}

struct Queries : ::testing::Test {
  memory_dir dir;
  void add(std::string id, std::string clas, std::string name) {
    dir.put(id + ".txt", stored_record(id, clas, name));
  }
  std::string run(void (*find)(console&, record_dir&, std::string_view),
                  std::string typed) {
    testing::session s("");
    gbk_codec codec;
    find(s.con, dir, *codec.from_utf8(typed));
    return s.shown();
  }
};

TEST_F(Queries, EmptyDirectory) {
  // An empty listing prints cann't once, and reading the empty name that takes its place prints it
  // again, before the text that nothing was found. find1 lists nothing, so it prints only its own
  // text.
  EXPECT_EQ(run(find2, "张三"), "cann'tcann't无该学生信息\n");
  EXPECT_EQ(run(find3, "180101"), "cann'tcann't无该班级或班级输入错误\n");
  EXPECT_EQ(run(find1, "2018123456"), "无该学生信息或学号输入错误\n");
}

TEST_F(Queries, LookUpByNumber) {
  add("2018123456", "180101", "张三");
  EXPECT_EQ(run(find1, "2018123456"),
            shown_record("2018123456", "180101", "张三"));
  EXPECT_EQ(run(find1, "2018/23456"), "无该学生信息或学号输入错误\n");
  // find1 shows whatever file the typed text names, without asking for the form of a record.
  dir.put("notes.txt", "hello");
  EXPECT_EQ(run(find1, "notes"), "hello\n");
}

TEST_F(Queries, NamesOfAnyLengthAreFoundWhole) {
  add("0000000001", "180101", "王");
  add("0000000002", "180101", "张三");
  add("0000000003", "180101", "欧阳修");
  add("0000000004", "180101", "张三丰");
  struct {
    std::string typed;
    std::string shown;
  } cases[] = {
      {"王", shown_record("0000000001", "180101", "王") + "cannt"},
      {"张三", shown_record("0000000002", "180101", "张三") + "cannt"},
      {"欧阳修", shown_record("0000000003", "180101", "欧阳修") + "cannt"},
      {"欧阳", "无该学生信息\n"},
      {"张三丰", shown_record("0000000004", "180101", "张三丰") + "cannt"},
      {"张", "无该学生信息\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(run(find2, c.typed), c.shown) << c.typed;
}

// The two names differ only after 1500 bytes, so the read must grow with the typed length:
// name_offset + 1500 + 2 bytes or more. What is shown is still cut at 500 characters.
TEST_F(Queries, AValueLongerThanAThousandBytesIsComparedWhole) {
  const std::string name(1500, 'x');
  add("0000000001", "180101", name);
  add("0000000002", "180101", name + "y");
  std::string stored = stored_record("0000000001", "180101", name);
  EXPECT_EQ(run(find2, name),
            gbk_codec().to_terminal(text_mode_read(stored, 500)) + "\ncannt");
  EXPECT_EQ(run(find2, name.substr(0, 1200)), "无该学生信息\n");
}

TEST_F(Queries, TwoRecordsOfOneNameEachEndWithCannt) {
  add("0000000001", "180101", "张三");
  add("0000000002", "180102", "张三");
  EXPECT_EQ(run(find2, "张三"),
            shown_record("0000000001", "180101", "张三") + "cannt" +
                shown_record("0000000002", "180102", "张三") + "cannt");
}

TEST_F(Queries, ClassSearchMatchesTheWholeClass) {
  for (int i = 1; i <= 5; ++i)
    add("000000000" + std::to_string(i), i == 3 ? "180103" : "180101", "李四");
  // Only the third record has this class. No cannt follows, as find3 passes an empty after_match.
  EXPECT_EQ(run(find3, "180103"), shown_record("0000000003", "180103", "李四"));
  EXPECT_EQ(run(find3, "18010"), "无该班级或班级输入错误\n");
  EXPECT_EQ(run(find3, "1801011"), "无该班级或班级输入错误\n");
  EXPECT_EQ(run(find3, "180109"), "无该班级或班级输入错误\n");
}

TEST_F(Queries, FilesTooShortForTheProbeSayErrorAndTheSearchGoesOn) {
  dir.put("0.txt", std::string(35, 'x'));  // ends right before the name
  dir.put("1.txt", std::string(22, 'x'));  // ends right before the class
  add("2018123456", "180101", "张三");
  EXPECT_EQ(run(find2, "张三"),
            "error\nerror\n" + shown_record("2018123456", "180101", "张三") +
                "cannt");
  // The 35 bytes of 0.txt reach past the class offset, so here it is passed over without a word
  // and only 1.txt gives error.
  EXPECT_EQ(run(find3, "180101"),
            "error\n" + shown_record("2018123456", "180101", "张三"));
}

TEST_F(Queries, ASearchShowsAtMostFiveHundredCharacters) {
  // Five filler bytes stand for each label: 5 + 10 + 2 + 5 puts C1 at byte 22, where the class is
  // looked for.
  std::string head = "xxxxx1234567890\r\nxxxxxC1\r\n";
  std::string body = head + std::string(600, 'z');
  dir.put("big.txt", body);
  EXPECT_EQ(run(find3, "C1"), text_mode_read(body, 500) + "\n");
  EXPECT_EQ(run(find1, "big"), text_mode_read(body, 150) + "\n");
}

TEST_F(Queries, ManyRecordsAreAllSearched) {
  for (int i = 0; i < 10000; ++i)
    add(std::to_string(2018000000 + i), i % 1000 == 999 ? "180199" : "180101",
        "张三");
  std::string out = run(find3, "180199");
  EXPECT_EQ(testing::occurrences(out, "180199"), 10u);
}

// A directory on disk reads many files at once; what it shows must be, byte
// for byte, what one file after another shows: the same records in the
// same order, "cann't" for a file gone since the listing, "error" for one
// too short, over records, short files, odd entries and long files alike.
TEST(QueriesAtOnce, ShowWhatOneFileAfterAnotherShows) {
  testing::temp_dir tmp;
  memory_dir one_by_one;
  size_t short_files[2] = {0, 0};  // too short for the name, the class
  auto add = [&](const std::string& name, const std::string& bytes) {
    tmp.write(name, bytes);
    one_by_one.put(name, bytes);
  };
  for (int i = 0; i < 2500; ++i) {
    // 7919 and 2500 share no factor, so the 2500 ids are all different but come out of order: i =
    // 1 gives 2018000419.
    std::string id = std::to_string(2018000000 + 7919 * i % 2500);
    if (i % 97 == 5) {
      // i = 5, 393 and 199 give lengths 5, 33 and 39: too short for both probes, for the name
      // only, and for neither.
      size_t length = static_cast<size_t>(i % 40);
      add(id + ".txt", std::string(length, 'x'));
      short_files[0] += length <= name_offset;
      short_files[1] += length <= clas_offset;
    } else {
      add(id + ".txt", stored_record(id, i % 13 == 0 ? "180199" : "180101",
                                     i % 17 == 0 ? "李四" : "张三"));
    }
  }
  add("2019999999.txt",
      stored_record("2019999999", "180199", "李四") + std::string(70000, 'z'));
  add("dangling.doc", "not listed");
  // On disk only. The outputs can agree only if the directory and the fifo are left out without a
  // word; opening a fifo to read would wait for a writer.
  std::filesystem::create_directory(tmp.path() / "dir.txt");
  ASSERT_EQ(mkfifo((tmp.path() / "fifo.txt").c_str(), 0644), 0);
  // Names with no file behind them, sorting before, among and after the records.
  std::set<std::string> ghosts = {"0.txt", "2018001000.txt0.txt", "zz.txt"};

  posix_dir disk(tmp.path().string());
  gbk_codec codec;
  using find_fn = void (*)(console&, record_dir&, std::string_view);
  const std::pair<find_fn, std::string> searches[] = {
      {find2, "李四"}, {find3, "180199"}, {find3, "nothing"}};
  for (const auto& [find, typed] : searches) {
    testing::ghost_dir at_once(disk, ghosts), after_another(one_by_one, ghosts);
    testing::session a(""), b("");
    find(a.con, at_once, *codec.from_utf8(typed));
    find(b.con, after_another, *codec.from_utf8(typed));
    ASSERT_EQ(a.shown(), b.shown()) << typed;
    // Without this and the next check, two outputs that were wrong in the same way would pass.
    EXPECT_GE(testing::occurrences(a.shown(), "cann't"), ghosts.size());
    EXPECT_EQ(testing::occurrences(a.shown(), "error"),
              short_files[find == find2 ? 0 : 1])
        << typed;
  }
}

}  // namespace
}  // namespace labdesk
