/*
 * Runs scan() on typed input against a directory held in memory, then compares everything shown
 * and every file left with what is expected. A table of cases covers accepted and refused fields,
 * the size of a batch and input that ends early. The separate tests after it wrap or seed the
 * directory to reach what typing alone cannot: a write that fails, a name already taken by
 * something other than a plain record, and a number entered by someone else halfway through.
 */
#include "records/entry.h"

#include <gtest/gtest.h>

#include "records/record.h"
#include "support/faulty_dir.h"
#include "support/memory_dir.h"
#include "support/session.h"

namespace labdesk {
namespace {

// The texts are spelled out here instead of taken from record_texts, so a changed prompt or
// message there fails these tests.
const std::string number_prompt = "请输入学生学号(学号为十位数):";
const std::string clas_prompt = "请输入学生班级(班级为六位数):";
const std::string name_prompt = "请输入学生姓名:";
const std::string begin_prompt =
    "请输入学生开始上机时间:-年-月-日-时-分"
    "(各时间请用空格隔开，输入完毕后请按回车-下同)";
const std::string end_prompt = "请输入学生结束上机时间:-年-月-日-时-分";
// In the order enter_one() asks. It must stay below the strings it joins, as globals of one file
// are initialized in the order they are defined.
const std::string all_prompts =
    number_prompt + clas_prompt + name_prompt + begin_prompt + end_prompt;
const std::string entered = "\tの输入成功\n";
const std::string exists = "\t'之前存储过该同学信息，若想增添请进入改删功能'\n";

// `id` goes in as the bytes it has, while `name` is converted to GBK here, so a caller with a
// Chinese number converts it first. The two times must match `times` below.
std::string record_of(std::string id, std::string name) {
  return record_bytes(student{id,
                              "180101",
                              gbk(text{name}),
                              {"2019", "1", "10", "8", "30"},
                              {"2019", "1", "10", "10", "5"}});
}

// The leading space parts it from the name before it, and the trailing one lets a case append more
// input, such as the next number.
const std::string times = " 2019 1 10 8 30 2019 1 10 10 5 ";

struct entry_case {
  const char* what;
  int32_t n;
  std::string typed;
  std::string shown;
  std::map<std::string, std::string> files;  // after, besides the seeds
  // A refusal still gives go_on; quit is expected just where the input ends in the middle of an
  // attempt.
  flow result = flow::go_on;
};

class Entry : public ::testing::TestWithParam<entry_case> {};

TEST_P(Entry, ShowsAndWritesExactly) {
  const entry_case& c = GetParam();
  memory_dir dir;
  testing::session s(c.typed);
  EXPECT_EQ(scan(s.con, dir, c.n), c.result);
  EXPECT_EQ(s.shown(), c.shown);
  // Comparing whole maps makes an unexpected file fail a case as surely as a missing or different
  // one.
  std::map<std::string, std::string> files;
  for (const auto& [name, e] : dir.entries) files[name] = e.bytes;
  EXPECT_EQ(files, c.files);
}

// The cases sit on both sides of each limit. A number is ten bytes, not ten digits: five Chinese
// characters at two GBK bytes each pass, nine digits do not. A name of 19 bytes passes and one of
// 20 is refused; a time part of four passes and "20190" is refused, but only after all five parts
// are read. Each refusal uses up one of the `n` attempts.
INSTANTIATE_TEST_SUITE_P(
    Cases, Entry,
    ::testing::Values(
        entry_case{"one",
                   1,
                   "2018123456 180101 张三" + times,
                   all_prompts + entered,
                   {{"2018123456.txt", record_of("2018123456", "张三")}}},
        entry_case{"none for zero", 0, "2018123456", "", {}},
        entry_case{"none for negative", -3, "2018123456", "", {}},
        entry_case{"nine digits then a good one",
                   2,
                   "201812345\n2018123456 180101 张三" + times,
                   number_prompt + "输入的学号错误\n" + all_prompts + entered,
                   {{"2018123456.txt", record_of("2018123456", "张三")}}},
        entry_case{
            "ten letters and five characters are numbers",
            2,
            "abcdefghij 180101 李四" + times + "五个汉字号 180101 王" + times,
            all_prompts + entered + all_prompts + entered,
            {{"abcdefghij.txt", record_of("abcdefghij", "李四")},
             {gbk(text{"五个汉字号"}) + ".txt",
              record_of(gbk(text{"五个汉字号"}), "王")}}},
        entry_case{"a slash is no number",
                   1,
                   "2018/23456",
                   number_prompt + "输入的学号错误\n",
                   {}},
        // What follows a refusal on its line was meant for the refused
        // record: it answers no other prompt.
        entry_case{"a refusal drops the rest of its line",
                   3,
                   "20181234 180101 张三 2019 9 15 14 0 2019 9 15 15 30\n"
                   "2018123456 1801 9 1\n"
                   "2018123457 180101 " +
                       std::string(20, 'n') + " 9 1\n",
                   number_prompt + "输入的学号错误\n" + number_prompt +
                       clas_prompt + "输入的班级错误" + number_prompt +
                       clas_prompt + name_prompt + "输入的姓名错误\n",
                   {}},
        entry_case{"same number twice in one batch",
                   2,
                   "2018123456 180101 张三" + times + "2018123456",
                   all_prompts + entered + number_prompt + exists,
                   {{"2018123456.txt", record_of("2018123456", "张三")}}},
        entry_case{"class of five then of seven",
                   2,
                   "2018123456 18010\n2018123456 1801011",
                   number_prompt + clas_prompt + "输入的班级错误" +
                       number_prompt + clas_prompt + "输入的班级错误",
                   {}},
        entry_case{
            "name of twenty bytes",
            1,
            "2018123456 180101 " + std::string(20, 'n') + times,
            number_prompt + clas_prompt + name_prompt + "输入的姓名错误\n",
            {}},
        entry_case{"name of nineteen bytes",
                   1,
                   "2018123456 180101 " + std::string(19, 'n') + times,
                   all_prompts + entered,
                   {{"2018123456.txt",
                     record_of("2018123456", std::string(19, 'n'))}}},
        entry_case{"start time part of five bytes",
                   1,
                   "2018123456 180101 张三 20190 1 10 8 30 2019 1 10 10 5",
                   number_prompt + clas_prompt + name_prompt + begin_prompt +
                       "输入的时间错误\n",
                   {}},
        entry_case{"end time part of five bytes",
                   1,
                   "2018123456 180101 张三 2019 1 10 8 30 2019 1 10 10 00005",
                   all_prompts + "输入的时间错误\n",
                   {}},
        entry_case{"input ends before the last time part",
                   1,
                   "2018123456 180101 张三 2019 1 10 8 30 2019 1 10 10",
                   all_prompts,
                   {},
                   flow::quit},
        entry_case{
            "input ends at the number", 1, "", number_prompt, {}, flow::quit}),
    [](const auto& info) {
      std::string name;
      // Test names may hold only letters, digits and underscores, and must differ within the
      // suite, so two cases must not differ in punctuation alone. The cast is needed because
      // isalnum() is undefined for a negative char.
      for (char c : std::string(info.param.what))
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

TEST(EntryFaults, AFailedWriteSaysSoAndLeavesNothing) {
  memory_dir dir;
  testing::faulty_dir full(dir);
  full.f.fail_writes = true;
  testing::session s("2018123456 180101 张三" + times);
  // A failed write ends that attempt, not the batch, so the result is still go_on.
  EXPECT_EQ(scan(s.con, full, 1), flow::go_on);
  EXPECT_EQ(s.shown(), all_prompts + "cann't build a web");
  EXPECT_TRUE(dir.entries.empty());
}

// The number is refused as soon as exists() finds the name, before the class is asked for: the
// "180101" typed after it is dropped and no class prompt is shown.
TEST(EntryFaults, AnyEntryOfTheNameIsARecordThatExists) {
  for (auto kind :
       {memory_dir::kind::directory, memory_dir::kind::fifo,
        memory_dir::kind::dangling_link, memory_dir::kind::read_only}) {
    memory_dir dir;
    dir.entries["2018123456.txt"] = {kind, "old"};
    testing::session s("2018123456 180101");
    EXPECT_EQ(scan(s.con, dir, 1), flow::go_on);
    EXPECT_EQ(s.shown(), number_prompt + exists);
    EXPECT_EQ(dir.entries["2018123456.txt"].bytes, "old");
    EXPECT_EQ(dir.entries.size(), 1u);
  }
}

// A directory in which another attendant enters the same number while this
// one's record is being written.
struct racing_dir : testing::forwarding_dir {
  explicit racing_dir(memory_dir& real) : forwarding_dir(real), real_(real) {}
  // Runs after enter_one() found the number free and before the new record gets its name, so the
  // early check cannot catch this collision and create() has to report it.
  status write_temporary(const temporary_spec& spec, temporary* out) override {
    real_.put("2018123456.txt", "theirs");
    return forwarding_dir::write_temporary(spec, out);
  }
  memory_dir& real_;
};

TEST(EntryFaults, ANumberEnteredMeanwhileIsNotOverwritten) {
  memory_dir disk;
  racing_dir dir(disk);
  // What follows on the refused student's line is the refused student's:
  // the menu's next answer comes from the next line.
  testing::session s("2018123456 180101 张三" + times + " 9 1\n4\n");
  EXPECT_EQ(scan(s.con, dir, 1), flow::go_on);
  EXPECT_EQ(s.shown(), all_prompts + exists);
  EXPECT_EQ(disk.entries["2018123456.txt"].bytes, "theirs");
  // Reads on from the same console: a 9 here would mean the rest of the refused line was left for
  // the menu.
  EXPECT_EQ(s.con.read_number(), 4);
}

}  // namespace
}  // namespace labdesk
