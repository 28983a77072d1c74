#include "records/record.h"

#include <gtest/gtest.h>

#include "platform/memory_dir.h"
#include "platform/text_file.h"
#include "support/session.h"

namespace labdesk {
namespace {

// The bytes of a string written as hex pairs.
std::string hex(std::string_view pairs) {
  std::string out;
  for (size_t i = 0; i < pairs.size();) {
    if (pairs[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<char>(
        std::stoi(std::string(pairs.substr(i, 2)), nullptr, 16)));
    i += 2;
  }
  return out;
}

student worked_example() {
  return student{"2018123456",
                 "180101",
                 "\xD5\xC5\xC8\xFD",
                 {"2019", "1", "10", "8", "30"},
                 {"2019", "1", "10", "10", "5"}};
}

TEST(Record, WorkedExampleIsExactlyItsHundredAndThreeBytes) {
  std::string want =
      hex("D1 A7 BA C5 3A 32 30 31 38 31 32 33 34 35 36 0D 0A"
          "B0 E0 BC B6 3A 31 38 30 31 30 31 0D 0A"
          "D0 D5 C3 FB 3A D5 C5 C8 FD 0D 0A"
          "C9 CF BB FA CA B1 BC E4 3A"
          "32 30 31 39 C4 EA 31 D4 C2 31 30 C8 D5 38 CA B1 33 30 B7 D6 0D 0A"
          "CF C2 BB FA CA B1 BC E4 3A"
          "32 30 31 39 C4 EA 31 D4 C2 31 30 C8 D5 31 30 CA B1 35 B7 D6 0D 0A");
  ASSERT_EQ(want.size(), 103u);
  std::string got = record_bytes(worked_example());
  EXPECT_EQ(got, want);
  EXPECT_EQ(delivered(got, 500).size(), 98u);
}

TEST(Record, LongestAndShortestEntriesKeepTheirSizes) {
  student longest{"2018123456",
                  "180101",
                  std::string(19, 'n'),
                  {"1111", "2222", "3333", "4444", "5555"},
                  {"1111", "2222", "3333", "4444", "5555"}};
  student shortest{"2018123456",
                   "180101",
                   "n",
                   {"1", "2", "3", "4", "5"},
                   {"1", "2", "3", "4", "5"}};
  EXPECT_EQ(record_bytes(longest).size(), 138u);
  EXPECT_EQ(delivered(record_bytes(longest), 500).size(), 133u);
  EXPECT_EQ(record_bytes(shortest).size(), 90u);
  EXPECT_EQ(delivered(record_bytes(shortest), 500).size(), 85u);
}

TEST(Record, ClassAndNameStandAtFixedBytes) {
  for (std::string name : std::vector<std::string>{
           "n", "\xD5\xC5", "\xD5\xC5\xC8\xFD\xCB\xC4", std::string(19, 'z')}) {
    student s{"abcdefghij",
              "C1C2C3",
              name,
              {"1", "2", "3", "4", "5"},
              {"6666", "7", "8", "9", "10"}};
    std::string bytes = record_bytes(s);
    EXPECT_EQ(line_at(bytes, clas_offset), "C1C2C3");
    EXPECT_EQ(line_at(bytes, name_offset), name);
  }
}

TEST(Record, DisplayReadShowsAtMostItsLimitThenALineEnd) {
  memory_dir dir;
  std::string long_file;
  for (int i = 0; i < 100; ++i) long_file += "a\r\n";  // 200 characters
  dir.put("long.txt", long_file);
  dir.put("empty.txt", "");
  dir.put("short.txt", "s\r\n");

  struct {
    std::string name;
    size_t limit;
    std::string shown;
  } cases[] = {
      {"long.txt", 150, delivered(long_file, 150) + "\n"},
      {"long.txt", 500, delivered(long_file, 500) + "\n"},
      {"empty.txt", 150, "\n"},
      {"short.txt", 150, "s\n\n"},  // nothing left over from the long one
  };
  testing::session s("");
  std::string before;
  for (const auto& c : cases) {
    EXPECT_TRUE(show_record(s.con, dir, c.name, access::read, c.limit));
    std::string all = s.shown();
    EXPECT_EQ(all.substr(before.size()), c.shown) << c.name;
    before = all;
  }
  EXPECT_EQ(delivered(long_file, 150).size(), 150u);
  EXPECT_FALSE(show_record(s.con, dir, "none.txt", access::read, 150));
}

}  // namespace
}  // namespace labdesk
