/*
 * Holds the record builder and the validator to one fixed byte string: the builder must reproduce
 * it, and the validator must take it whole with its own number and refuse each altered copy.
 */
#include "support/record_check.h"

#include <gtest/gtest.h>

namespace labdesk::testing {
namespace {

// The worked example, byte for byte.
const std::string example =
    "\xD1\xA7\xBA\xC5:2018123456\r\n\xB0\xE0\xBC\xB6:180101\r\n"
    "\xD0\xD5\xC3\xFB:\xD5\xC5\xC8\xFD\r\n"
    "\xC9\xCF\xBB\xFA\xCA\xB1\xBC\xE4:2019\xC4\xEA"
    "1\xD4\xC2"
    "10\xC8\xD5"
    "8\xCA\xB1"
    "30\xB7\xD6\r\n"
    "\xCF\xC2\xBB\xFA\xCA\xB1\xBC\xE4:2019\xC4\xEA"
    "1\xD4\xC2"
    "10\xC8\xD5"
    "10\xCA\xB1"
    "5\xB7\xD6\r\n";

TEST(RecordCheck, AcceptsTheWorkedExampleOnly) {
  ASSERT_EQ(example.size(), 103u);
  EXPECT_EQ(sample_record("2018123456", "180101", "\xD5\xC5\xC8\xFD"), example);
  EXPECT_TRUE(is_well_formed_record(example, "2018123456"));
  EXPECT_FALSE(is_well_formed_record(example, "2018123457"));
  // Stops short of the full size, so the cuts run from the empty string to 102 bytes, the record
  // without its last newline.
  for (size_t cut = 0; cut < example.size(); ++cut)
    EXPECT_FALSE(is_well_formed_record(example.substr(0, cut), "2018123456"))
        << cut;
  std::string lf = example;
  lf.erase(lf.find('\r'), 1);
  EXPECT_FALSE(is_well_formed_record(lf, "2018123456"));
  EXPECT_FALSE(is_well_formed_record(example + "x", "2018123456"));
  std::string long_part = example;
  // The first 2019 is the year in the fourth line, as the number begins with 2018.
  long_part.replace(long_part.find("2019"), 4, "20190");
  EXPECT_FALSE(is_well_formed_record(long_part, "2018123456"));
}

}  // namespace
}  // namespace labdesk::testing
