#include "records/text_file.h"

#include <gtest/gtest.h>

namespace labdesk {
namespace {

TEST(TextFile, StoresEveryLineEndAsCrLf) {
  EXPECT_EQ(to_stored("a\nb\n"), "a\r\nb\r\n");
  EXPECT_EQ(to_stored("x\ry"), "x\ry");
}

TEST(TextFile, DeliversCrLfAsOneCharacter) {
  struct {
    std::string stored;
    size_t limit;
    std::string want;
  } cases[] = {
      {"ab\r\ncd\r\n", 500, "ab\ncd\n"},
      {"ab\r\ncd\r\n", 3, "ab\n"},
      {"ab\r\ncd\r\n", 4, "ab\nc"},
      {"a\rb", 500, "a\rb"},      // a lone CR is delivered as it is
      {"a\r\r\n", 500, "a\r\n"},  // only the CR right before LF goes
      {"a\n", 500, "a\n"},        // a bare LF is a line end already
      {"", 150, ""},
      {"\r", 150, "\r"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(text_mode_read(c.stored, c.limit), c.want) << c.stored;
}

TEST(TextFile, TwiceTheCharactersInBytesAlwaysSuffice) {
  std::string all_pairs;
  for (int i = 0; i < 150; ++i) all_pairs += "\r\n";
  std::string cut = all_pairs.substr(0, bytes_for_chars(150));
  EXPECT_EQ(text_mode_read(cut, 150), std::string(150, '\n'));
}

TEST(TextFile, LineAtReadsFromAByteOffsetToTheLineEnd) {
  struct {
    std::string stored;
    size_t offset;
    std::optional<std::string> want;
  } cases[] = {
      {"xx:abc\r\nnext", 3, "abc"},
      {"xx:abc", 3, "abc"},        // the end of the file ends it too
      {"xx:\r\n", 3, ""},          // at the CR of a line end
      {"xx:\r\n", 4, ""},          // at its LF
      {"xx:a\rb\r\n", 3, "a\rb"},  // a lone CR is part of the value
      {"xx:", 3, std::nullopt},    // nothing at all to read
      {"xx", 3, std::nullopt},
      {"xx:\r", 3, "\r"},  // a CR at the very end is a character
  };
  for (const auto& c : cases) {
    std::optional<std::string_view> got = line_at(c.stored, c.offset);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.stored;
    if (got) {
      EXPECT_EQ(*got, *c.want) << c.stored;
    }
  }
}

}  // namespace
}  // namespace labdesk
