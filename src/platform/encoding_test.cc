/*
 * Checks GBK conversion and terminal display against exact bytes, with GBK written as hex escapes
 * and UTF-8 mostly as readable literals, so the source must be compiled as UTF-8.
 */
#include "platform/encoding.h"

#include <gtest/gtest.h>

namespace labdesk {
namespace {

TEST(Gbk, SystemTextsBecomeGbkBytes) {
  EXPECT_EQ(gbk(text{"张三"}), "\xD5\xC5\xC8\xFD");
  // The literal is split because a hex escape takes in every hex digit that follows: "\xAA1" would
  // be a single escape.
  EXPECT_EQ(gbk(text{"输入—1"}),
            "\xCA\xE4\xC8\xEB\xA1\xAA"
            "1");
  EXPECT_EQ(gbk(text{"学号:"}), "\xD1\xA7\xBA\xC5:");
  EXPECT_EQ(gbk(text{"の"}), "\xA4\xCE");
  EXPECT_EQ(gbk(text{"cann't"}), "cann't");
}

TEST(GbkCodec, RefusesTypedTextGbkCannotHold) {
  gbk_codec codec;
  EXPECT_EQ(codec.from_utf8("张三"), "\xD5\xC5\xC8\xFD");
  EXPECT_EQ(codec.from_utf8("abc"), "abc");
  // A byte UTF-8 never uses, a cut character, an overlong form and a surrogate are invalid UTF-8;
  // the emoji and the Korean are valid but have no place in GBK.
  for (std::string bad :
       {"\xFF", "\xE5\xBC", "\xC0\xAF", "😀", "한국어", "\xED\xA0\x80"}) {
    EXPECT_EQ(codec.from_utf8(bad), std::nullopt) << bad;
  }
}

TEST(GbkCodec, PadsCharactersOneColumnWideInUtf8) {
  gbk_codec codec;
  struct {
    std::string gbk;
    std::string shown;
  } cases[] = {
      {"\xCA\xE4\xC8\xEB", "输入"},  // wide: no padding
      {"\xA1\xAA"
       "1",
       "— 1"},  // the menu's dash
      {"\xA1\xA4", "· "},
      {"\xA1\xAD", "… "},
      {"\xA1\xB0\xA1\xB1", "“ ” "},
      {"a\tb\n", "a\tb\n"},
  };
  // Uses the default way of showing, `padded`, which also lets the tab and newline of the last
  // case through unchanged.
  for (const auto& c : cases) EXPECT_EQ(codec.to_terminal(c.gbk), c.shown);
}

TEST(GbkCodec, ShowsBytesThatAreNotGbkAsReplacement) {
  gbk_codec codec;
  EXPECT_EQ(codec.to_terminal("ab\xD5"), "ab\uFFFD");  // cut character
  EXPECT_EQ(codec.to_terminal("\xFF"
                              "a"),
            "\uFFFD"
            "a");
  EXPECT_EQ(codec.to_terminal("\xD5"
                              " "),
            "\uFFFD"
            " ");  // bad trail
  // DEL is no trail byte: the lead stands alone and DEL passes as it is.
  EXPECT_EQ(codec.to_terminal("\x81\x7F"
                              "z"),
            "\uFFFD\x7F"
            "z");
  // Both bytes are in range for a pair, so they are consumed together and give one U+FFFD, not
  // two.
  EXPECT_EQ(codec.to_terminal("\xA2\xA0"
                              "z"),
            "\uFFFD"
            "z");  // unassigned
}

}  // namespace
}  // namespace labdesk
