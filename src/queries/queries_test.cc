#include "queries/queries.h"

#include <gtest/gtest.h>

#include "platform/memory_dir.h"
#include "platform/text_file.h"
#include "records/record.h"
#include "support/session.h"
#include "support/strings.h"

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
  EXPECT_EQ(run(find2, "张三"), "cann'tcann't无该学生信息\n");
  EXPECT_EQ(run(find3, "180101"), "cann'tcann't无该班级或班级输入错误\n");
  EXPECT_EQ(run(find1, "2018123456"), "无该学生信息或学号输入错误\n");
}

TEST_F(Queries, LookUpByNumber) {
  add("2018123456", "180101", "张三");
  EXPECT_EQ(run(find1, "2018123456"),
            shown_record("2018123456", "180101", "张三"));
  EXPECT_EQ(run(find1, "2018/23456"), "无该学生信息或学号输入错误\n");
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

TEST_F(Queries, AValueLongerThanAThousandBytesIsComparedWhole) {
  const std::string name(1500, 'x');
  add("0000000001", "180101", name);
  add("0000000002", "180101", name + "y");
  std::string stored = stored_record("0000000001", "180101", name);
  EXPECT_EQ(run(find2, name),
            gbk_codec().to_terminal(delivered(stored, 500)) + "\ncannt");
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
  EXPECT_EQ(run(find3, "180101"),
            "error\n" + shown_record("2018123456", "180101", "张三"));
}

TEST_F(Queries, ASearchShowsAtMostFiveHundredCharacters) {
  std::string head = "xxxxx1234567890\r\nxxxxxC1\r\n";
  std::string body = head + std::string(600, 'z');
  dir.put("big.txt", body);
  EXPECT_EQ(run(find3, "C1"), delivered(body, 500) + "\n");
  EXPECT_EQ(run(find1, "big"), delivered(body, 150) + "\n");
}

TEST_F(Queries, ManyRecordsAreAllSearched) {
  for (int i = 0; i < 10000; ++i)
    add(std::to_string(2018000000 + i), i % 1000 == 999 ? "180199" : "180101",
        "张三");
  std::string out = run(find3, "180199");
  EXPECT_EQ(testing::occurrences(out, "180199"), 10u);
}

}  // namespace
}  // namespace labdesk
