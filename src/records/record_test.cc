/*
 * Pins the record format from both sides. Writing is held to exact bytes, total sizes and the
 * fixed places of class and name; reading is held to giving back what was written, to accepting
 * the files that the dialogue cases leave, and to naming the right fault for a damaged record.
 * Most comparisons go through record_bytes(), so the byte-for-byte example is what ties the rest
 * to the real format. One test also covers how a record is shown, with a directory in memory and a
 * scripted session.
 */
#include "records/record.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "records/display.h"
#include "records/text_file.h"
#include "support/memory_dir.h"
#include "support/record_check.h"
#include "support/session.h"
#include "support/temp_dir.h"

namespace labdesk {
namespace {

// The bytes of a string written as hex pairs.
std::string hex(std::string_view pairs) {
  std::string out;
  // A space moves on by one and a pair by two, so spaces may stand between pairs but not inside
  // one. std::stoi throws on text that does not start as hex.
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

// The longest record the entry writes: a 19-byte name, ten 4-byte parts.
student longest_entry() {
  // The parts are no real date, which does not matter here: writing and parsing look at digits,
  // not at the calendar.
  return student{"2018123456",
                 "180101",
                 std::string(19, 'n'),
                 {"1111", "2222", "3333", "4444", "5555"},
                 {"1111", "2222", "3333", "4444", "5555"}};
}

student worked_example() {
  // The name is two double-byte GBK characters, given as escapes so that the encoding of the
  // source does not matter.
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
  // The lines take 17 + 13 + 11 + 31 + 31 bytes. Checking the typed table first tells a slip in it
  // from a fault of the writer.
  ASSERT_EQ(want.size(), 103u);
  std::string got = record_bytes(worked_example());
  EXPECT_EQ(got, want);
  // Text mode turns the five CR LF pairs into single LFs: 103 - 5 = 98.
  EXPECT_EQ(text_mode_read(got, 500).size(), 98u);
}

TEST(Record, LongestAndShortestEntriesKeepTheirSizes) {
  student longest = longest_entry();
  student shortest{"2018123456",
                   "180101",
                   "n",
                   {"1", "2", "3", "4", "5"},
                   {"1", "2", "3", "4", "5"}};
  // The longest is 17 + 13 + 26 + 41 + 41 = 138, where a time line is a 9-byte label, 20 digits,
  // 10 bytes of units and CR LF. The shortest is 17 + 13 + 8 + 26 + 26 = 90.
  EXPECT_EQ(record_bytes(longest).size(), 138u);
  EXPECT_EQ(text_mode_read(record_bytes(longest), 500).size(), 133u);
  EXPECT_EQ(record_bytes(shortest).size(), 90u);
  EXPECT_EQ(text_mode_read(record_bytes(shortest), 500).size(), 85u);
}

TEST(Record, ClassAndNameStandAtFixedBytes) {
  // Names of 1, 2, 6 and 19 bytes show that the length of the name moves neither offset, as both
  // lie before its end.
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
      {"long.txt", 150, text_mode_read(long_file, 150) + "\n"},
      {"long.txt", 500, text_mode_read(long_file, 500) + "\n"},
      {"empty.txt", 150, "\n"},
      {"short.txt", 150, "s\n\n"},  // nothing left over from the long one
  };
  // One session serves all the cases, so its output grows; `before` holds what earlier cases
  // printed, and only the rest is compared.
  testing::session s("");
  std::string before;
  for (const auto& c : cases) {
    EXPECT_EQ(show_record(s.con, dir, c.name, access::read, c.limit),
              status::ok);
    std::string all = s.shown();
    EXPECT_EQ(all.substr(before.size()), c.shown) << c.name;
    before = all;
  }
  // Makes sure that the 150 case really cuts: the file has 200 characters in text mode, so a
  // shorter file would prove nothing about the limit.
  EXPECT_EQ(text_mode_read(long_file, 150).size(), 150u);
  EXPECT_EQ(show_record(s.con, dir, "none.txt", access::read, 150),
            status::not_found);
}

TEST(ParseRecord, ReadsBackWhatTheWriterWrites) {
  // Widths outside the entry's limits: a 1-byte number, an empty class and a 306-byte name.
  // Parsing does not check widths, and a part such as "01" keeps its zero because it stays text.
  student odd_lengths{"1",
                      "",
                      "\xC5\xB7\xD1\xF4\xD0\xDE" + std::string(300, 'x'),
                      {"0", "01", "001", "9999", "0"},
                      {"1", "2", "3", "4", "5"}};
  for (const student& s : {worked_example(), longest_entry(), odd_lengths}) {
    std::string bytes = record_bytes(s);
    student got;
    ASSERT_EQ(parse_record(bytes, &got), record_fault::none) << bytes;
    // `student` has no operator==, so the two are compared by the bytes they are written as.
    EXPECT_EQ(record_bytes(got), bytes);
    // LF alone ends a line as well as CR LF does.
    std::string lf;
    for (char c : bytes)
      if (c != '\r') lf.push_back(c);
    student from_lf;
    ASSERT_EQ(parse_record(lf, &from_lf), record_fault::none);
    // Writing puts the CRs back, so the LF form must end in the same bytes as the CR LF form.
    EXPECT_EQ(record_bytes(from_lf), bytes);
  }
}

TEST(ParseRecord, ReadsBackEveryRecordTheDialogueCasesLeave) {
  namespace fs = std::filesystem;
  int parsed = 0;
  for (const fs::directory_entry& c : fs::directory_iterator(LABDESK_CASES)) {
    fs::path out = c.path() / "out";
    // A case without an "out" directory is passed over.
    if (!fs::is_directory(out)) continue;
    for (const fs::directory_entry& f : fs::directory_iterator(out)) {
      if (!f.is_regular_file() || f.path().extension() != ".txt") continue;
      std::string bytes = testing::read_file(f.path());
      std::string stem = f.path().stem().string();
      student s;
      record_fault fault = parse_record(bytes, &s);
      if (fault == record_fault::none) {
        ++parsed;
        // Stricter than parsing alone: a file with bare LF line ends would parse, yet fail here
        // because writing gives CR LF.
        EXPECT_EQ(record_bytes(s), bytes) << f.path();
      } else if (testing::is_well_formed_record(bytes, stem)) {
        // The entry stores time parts as typed; only digits read back.
        EXPECT_TRUE(fault == record_fault::begin_form ||
                    fault == record_fault::end_form)
            << f.path();
      }
    }
  }
  // A floor on the count, since with few or no files found the loop would pass without having
  // checked much.
  EXPECT_GT(parsed, 100);
}

TEST(ParseRecord, NamesWhatIsWrong) {
  const std::string good = record_bytes(worked_example());
  // Changes only the first match in a fresh copy of the good record. The EXPECT_NE names a pattern
  // that is not there, as replace() would then throw.
  auto with = [&](std::string_view from, std::string_view to) {
    std::string bytes = good;
    size_t at = bytes.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return bytes.replace(at, from.size(), to);
  };
  // Both times hold the same year, so the label in front ties a change to the start.
  const std::string begin = "\xC9\xCF\xBB\xFA\xCA\xB1\xBC\xE4:";
  const std::string year = "2019\xC4\xEA";
  // Each row damages one place. With "a part left out" the start begins "1" and the month's unit
  // where the year's is due, giving begin_form. "CR alone" joins the first two lines, so four are
  // counted and the labels are never reached.
  struct {
    const char* what;
    std::string bytes;
    record_fault fault;
  } cases[] = {
      {"empty", "", record_fault::lines},
      {"four lines", good.substr(0, good.rfind("\xCF\xC2")),
       record_fault::lines},
      {"no line end at the end", good.substr(0, good.size() - 2),
       record_fault::lines},
      {"a sixth line", good + "x\r\n", record_fault::lines},
      {"an empty sixth line", good + "\r\n", record_fault::lines},
      {"bytes after the fifth line end", good + "x", record_fault::lines},
      {"CR alone ends no line", with("\r\n", "\r"), record_fault::lines},
      {"number label", with("\xD1\xA7\xBA\xC5:", "\xD1\xA7\xBA\xC5\xA3\xBA"),
       record_fault::label_id},
      {"class label", with("\xB0\xE0\xBC\xB6:", "class:"),
       record_fault::label_clas},
      {"name label", with("\xD0\xD5\xC3\xFB:", ""), record_fault::label_name},
      {"start label", with(begin, "x"), record_fault::label_begin},
      {"end label", with("\xCF\xC2", "\xC9\xCF"), record_fault::label_end},
      {"letters for a year", with(begin + "2019", begin + "abcd"),
       record_fault::begin_form},
      {"five digits", with(begin + "2019", begin + "20190"),
       record_fault::begin_form},
      {"a part left out", with(begin + year, begin), record_fault::begin_form},
      {"a unit without its digits", with(begin + "2019", begin),
       record_fault::begin_form},
      {"a sign", with("8\xCA\xB1", "+8\xCA\xB1"), record_fault::begin_form},
      {"a unit left out",
       with("10\xCA\xB1"
            "5\xB7\xD6",
            "10\xCA\xB1"
            "5"),
       record_fault::end_form},
      {"something after the minute", with("5\xB7\xD6", "5\xB7\xD6x"),
       record_fault::end_form},
  };
  for (const auto& c : cases) {
    student s;
    // EXPECT lets the remaining rows run after a failure, and c.what tells which row it was.
    EXPECT_EQ(parse_record(c.bytes, &s), c.fault) << c.what;
  }
}

}  // namespace
}  // namespace labdesk
