#include "platform/database.h"

#include <gtest/gtest.h>

#include <string>

namespace labdesk {
namespace {

// What COPY's text format and a bytea in text give back must be the very
// bytes: GBK names, quotes, tabs and backslashes among them.
TEST(Database, BytesGoAndComeBackWhole) {
  const std::string cases[] = {"",
                               "2018000001",
                               "\xD5\xC5\xC8\xFD",
                               "'); DROP TABLE labdesk_uses; --",
                               "a\tb\nc\\d\r",
                               std::string("\0\x01\xff", 3)};
  for (const std::string& bytes : cases) {
    std::string copied = bytea_for_copy(bytes);
    ASSERT_EQ(copied.substr(0, 3), "\\\\x");
    // COPY halves the backslash, and the server then reads the hex.
    EXPECT_EQ(bytes_of_bytea(copied.substr(1)), bytes);
    EXPECT_EQ(copied.find_first_of("\t\n\r"), std::string::npos);
  }
}

TEST(Database, TextForCopyEscapesWhatEndsAFieldOrARow) {
  const std::pair<std::string, std::string> cases[] = {
      {"301", "301"},
      {"x'\"); --", "x'\"); --"},
      {"a\tb", "a\\tb"},
      {"a\nb\r", "a\\nb\\r"},
      {"back\\slash", "back\\\\slash"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(text_for_copy(text), want);
}

TEST(Database, ABrokenByteaGivesWhatReadsWhole) {
  EXPECT_EQ(bytes_of_bytea("4142"), "");  // not the hex form
  EXPECT_EQ(bytes_of_bytea("\\x41zz42"), "A");
  EXPECT_EQ(bytes_of_bytea("\\x414"), "A");
}

// No server here: the failure is said in one line, without the password.
TEST(Database, ANoServerIsOneLine) {
  std::string why;
  std::unique_ptr<database> db = database::connect(
      "host=/nonexistent-labdesk-socket user=x password=hunter2 "
      "connect_timeout=2",
      &why);
  EXPECT_EQ(db, nullptr);
  EXPECT_FALSE(why.empty());
  EXPECT_EQ(why.find('\n'), std::string::npos);
  EXPECT_EQ(why.find("hunter2"), std::string::npos);
}

}  // namespace
}  // namespace labdesk
