/*
 * Runs the console over input and output held in memory and checks both the answers and the exact
 * bytes shown. Many tests give a `session` all that is typed at once, so a refusal shows up as a
 * message in shown() and as the answer taken from a later line. Where the size or the moment of a
 * read matters, a small input source of the test's own stands in. Two tables check
 * whole_utf8_prefix() and encoding_named() directly, without a console.
 */
#include "platform/console.h"

#include <gtest/gtest.h>

#include "support/session.h"

namespace labdesk {
namespace {

using testing::session;
using testing::string_input;
using testing::string_output;

TEST(Console, TokensAreSeparatedByAnyWhiteSpaceAndZeroBytes) {
  using namespace std::string_literals;
  // The s suffix keeps the zero byte in the string; a plain literal would end there and "f" would
  // never be read.
  session s(" a\tb\r\nc\vd\fe\0f  "s);
  std::vector<std::string> got;
  while (std::optional<std::string> t = s.con.read_text()) got.push_back(*t);
  EXPECT_EQ(got, (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));
  // Nothing shown means that no blank or zero byte was taken for a token and refused.
  EXPECT_EQ(s.shown(), "");
}

TEST(Console, KeepsTheFirst64KiBOfALongTokenAndGivesTheSameAnswers) {
  constexpr size_t kept = console::max_token_bytes;
  // More than four full buffers, so the token is put together across several fills.
  std::string big(300000, 'x');
  session s(" " + big + " y");
  EXPECT_EQ(s.con.read_text(), big.substr(0, kept));
  // Shows that the bytes beyond the limit were consumed and did not come back as a token of their
  // own.
  EXPECT_EQ(s.con.read_text(), "y");
  EXPECT_EQ(s.con.read_text(), std::nullopt);

  // Leading zeros never make a number too long.
  session zeros(std::string(200000, '0') + "42 -" + std::string(100000, '0') +
                "7 " + std::string(100000, '1'));
  // The zeros collapse as they arrive, so the token held is just "42", and the next one "-7".
  EXPECT_EQ(zeros.con.read_number(), 42);
  EXPECT_EQ(zeros.con.read_number(), -7);
  // The 100000 ones are held as twelve digits, which is still too large. They are refused once,
  // and then the input ends.
  EXPECT_EQ(zeros.con.read_number(), std::nullopt);
  EXPECT_EQ(zeros.shown(), "\t请输入整数\n");

  // On a UTF-8 terminal the verdict covers the whole token: a character GBK
  // lacks far beyond what is kept still refuses it, and a character cut by
  // the limit is no fault.
  std::string wide;
  while (wide.size() < 3 * kept) wide += "张";
  // `wide` is 65536 characters of three bytes, or 131072 bytes in GBK, twice what is kept. The
  // emoji after them must still refuse the token, the 张 behind it goes with its line, and 李 is the
  // answer.
  session utf8(wide + "😀 张\n李");
  EXPECT_EQ(utf8.con.read_text(), "\xC0\xEE");
  EXPECT_EQ(utf8.shown(), "\t输入含有无法保存的字符，请重新输入\n");
  // A full buffer of 65536 bytes holds 21845 characters and one byte of the next, so this passes
  // only if that byte is carried over to the next piece.
  session cut(wide);
  std::optional<std::string> got = cut.con.read_text();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->size(), kept);
  EXPECT_EQ(got->substr(0, 4), "\xD5\xC5\xD5\xC5");
  EXPECT_EQ(cut.shown(), "");
}

TEST(Console, AnUnfinishedUtf8CharacterAtTheEndIsNotStorable) {
  session s("\xE5\xBC");  // the first two of three bytes
  // The refusal comes first, then the reader tries again and finds the end of the input, so both a
  // message and an empty result are expected.
  EXPECT_EQ(s.con.read_text(), std::nullopt);
  EXPECT_EQ(s.shown(), "\t输入含有无法保存的字符，请重新输入\n");
}

TEST(Console, WholeUtf8Prefix) {
  // `whole` counts the bytes before a character that is begun but not finished at the end. Three
  // of an emoji's four bytes are held back, while 80 80 begins no character and so has nothing to
  // wait for.
  struct {
    std::string bytes;
    size_t whole;
  } cases[] = {
      {"", 0},         {"ab", 2},       {"张", 3},
      {"\xE5\xBC", 0}, {"a\xE5", 1},    {"a\xF0\x9F\x98", 1},
      {"😀", 4},        {"\x80\x80", 2},
  };
  for (const auto& c : cases)
    EXPECT_EQ(whole_utf8_prefix(c.bytes), c.whole) << c.bytes;
}

TEST(Console, LocaleNamesThatSayGbk) {
  // The case of the letters and a modifier such as "@euro" make no difference, and a name without
  // an encoding means UTF-8.
  struct {
    const char* name;
    console_encoding enc;
  } cases[] = {
      {"zh_CN.GBK", console_encoding::gbk},
      {"zh_CN.gbk", console_encoding::gbk},
      {"zh_CN.GB18030", console_encoding::gbk},
      {"zh_CN.gb2312", console_encoding::gbk},
      {"zh_CN.CP936@euro", console_encoding::gbk},
      {"zh_CN.UTF-8", console_encoding::utf8},
      {"zh_CN", console_encoding::utf8},
      {"C", console_encoding::utf8},
  };
  for (const auto& c : cases)
    EXPECT_EQ(encoding_named(c.name), c.enc) << c.name;
}

TEST(Console, NumericAnswersAreThirtyTwoBitDecimalsOnly) {
  // `refusals` is the number of messages expected before the answer, or before the input ends
  // where `value` is empty. In the two cases of eleven digits, a cut to ten would leave 1000000000
  // and -2147483648, both valid, so a wrong cut shows up as an accepted number.
  struct {
    std::string typed;
    std::optional<int32_t> value;
    int refusals;
  } cases[] = {
      {"12", 12, 0},
      {"+7", 7, 0},
      {"-0", 0, 0},
      {"007", 7, 0},
      {"2147483647", 2147483647, 0},
      {"-2147483648", INT32_MIN, 0},
      {"2147483648\n5", 5, 1},
      {"4294967297\n1", 1, 1},
      {"12abc\n-\n+\nabc\n3", 3, 4},
      // The bytes just below '0' and above '9' are no digits.
      {"1/\n/0\n9:\n6", 6, 3},
      {"99999999999999999999999", std::nullopt, 1},
      {"", std::nullopt, 0},
      // A refusal takes the rest of its line with it: what was typed after
      // a typo answered no prompt it was meant for.
      {"x 9 1\n4", 4, 1},
      {"x 9 1", std::nullopt, 1},
      {"x\r\n\n2", 2, 1},
      // A sign and eleven digits are never cut to ten.
      {"+10000000000\n1", 1, 1},
      {"-21474836480\n1", 1, 1},
      {"+0000000000012", 12, 0},
  };
  for (const auto& c : cases) {
    session s(c.typed);
    EXPECT_EQ(s.con.read_number(), c.value) << c.typed;
    std::string want;
    for (int i = 0; i < c.refusals; ++i) want += "\t请输入整数\n";
    // An exact comparison, so a message too many fails as well as one missing.
    EXPECT_EQ(s.shown(), want) << c.typed;
  }
}

TEST(Console, Utf8TerminalRefusesTextGbkCannotHold) {
  // FF occurs nowhere in valid UTF-8. The "9 1" must go with the refused line, or 9 would be the
  // answer.
  session s("\xFF😀 9 1\n张三");
  EXPECT_EQ(s.con.read_text(), "\xD5\xC5\xC8\xFD");
  EXPECT_EQ(s.shown(), "\t输入含有无法保存的字符，请重新输入\n");
}

TEST(Console, GbkTerminalPassesStorableBytesBothWays) {
  session s("\xD5\xC5\x80", console_encoding::gbk);
  EXPECT_EQ(s.con.read_text(), "\xD5\xC5\x80");
  // FF is no GBK character, yet it must arrive unchanged: this terminal gets stored bytes as they
  // are.
  s.con.print("\xA1\xAA\xFF");
  EXPECT_EQ(s.shown(), "\xA1\xAA\xFF");
}

// What either console refuses as text: the verdict, then the next line.
TEST(Console, RefusesTextARecordCannotHold) {
  struct {
    const char* why;
    std::string typed;
    console_encoding enc;
  } cases[] = {
      {"escape sequence", "a\x1b[7m", console_encoding::utf8},
      {"escape sequence", "a\x1b[7m", console_encoding::gbk},
      {"delete", "ab\x7f", console_encoding::utf8},
      {"backspace", "\x08", console_encoding::gbk},
      {"shift out", "x\x0e", console_encoding::gbk},
      {"unit separator", "\x1f", console_encoding::utf8},
      {"GB18030 two-byte beyond GBK", "\xFE\x9F", console_encoding::gbk},
      {"GB18030 four-byte", "\x81\x30\x81\x30", console_encoding::gbk},
      {"lone lead byte", "\xD5", console_encoding::gbk},
      {"lone lead byte then space", "\xD5 1 2", console_encoding::gbk},
      {"FF FF", "\xFF\xFF", console_encoding::gbk},
      {"beyond GBK", "䶮", console_encoding::utf8},
      {"emoji", "😀", console_encoding::utf8},
  };
  for (const auto& c : cases) {
    // If the rest of the line were not dropped, "9" would come back instead of "ok".
    session s(c.typed + " 9 1\nok", c.enc);
    EXPECT_EQ(s.con.read_text(), "ok") << c.why;
    std::string said = "\t输入含有无法保存的字符，请重新输入\n";
    // A GBK terminal is shown the message in GBK, so the expected text is converted too.
    if (c.enc == console_encoding::gbk) said = gbk(text{said.c_str()});
    EXPECT_EQ(s.shown(), said) << c.why;
  }
}

TEST(Console, DropLineTakesTheRestOfTheLineAcrossReads) {
  // Reads of one byte each: the line feed lies many reads ahead.
  struct trickle : input_source {
    std::string bytes;
    size_t pos = 0;
    // Gives one byte however much is asked for, so that each fill brings a single character.
    size_t read(char* buf, size_t) override {
      if (pos == bytes.size()) return 0;
      buf[0] = bytes[pos++];
      return 1;
    }
  } in;
  in.bytes = "a b c\nd";
  string_output out;
  console con(in, out, console_encoding::utf8);
  EXPECT_EQ(con.read_text(), "a");
  // The blank after "a" has been read but not passed; "b c" and the line feed are still to be
  // fetched, one fill each.
  con.drop_line();
  EXPECT_EQ(con.read_text(), "d");
  con.drop_line();  // at the end: nothing to drop, no hang
  EXPECT_EQ(con.read_text(), std::nullopt);
}

TEST(Console, OutputThatCannotBeWrittenEndsTheInput) {
  string_input in("1 2 3");
  string_output out(4);
  console con(in, out, console_encoding::utf8);
  EXPECT_EQ(con.read_number(), 1);
  con.print(text{"这是一个很长的提示"});
  // The 2 and 3 were typed, but the flush of the prompt fails and next_token() checks for that
  // before it looks at the buffer.
  EXPECT_EQ(con.read_number(), std::nullopt);
  EXPECT_EQ(con.output_error(), ENOSPC);
}

TEST(Console, OutputIsFlushedBeforeEveryRead) {
  // An input that notes how much output had arrived when it was read.
  struct probe : input_source {
    string_output* out = nullptr;
    std::vector<size_t> seen;
    size_t read(char* buf, size_t) override {
      // Noted at the moment of the read, so it tells what had been flushed by then, not what came
      // later.
      seen.push_back(out->bytes().size());
      if (seen.size() > 1) return 0;
      buf[0] = '1';
      return 1;
    }
  } in;
  string_output out;
  in.out = &out;
  console con(in, out, console_encoding::utf8);
  con.print(text{"提示"});
  EXPECT_EQ(con.read_number(), 1);
  // The first read gives "1"; the second finds the end, which also ends the token.
  ASSERT_EQ(in.seen.size(), 2u);
  EXPECT_EQ(in.seen[0], std::string("提示").size());
  con.print(text{"x"});
  // No read follows, so clear() has to flush by itself, with the pending "x" ahead of the
  // sequence.
  con.clear();
  EXPECT_EQ(out.bytes(), "提示x\x1b[H\x1b[2J\x1b[3J");
}

TEST(Console, PendingOutputIsFlushedWhenTheConsoleGoesAway) {
  string_input in("");
  string_output out;
  {
    // Nothing here reads or flushes; the output can only arrive through the destructor at the end
    // of this block.
    console con(in, out, console_encoding::gbk);
    con.print(text{"bye"});
  }
  EXPECT_EQ(out.bytes(), "bye");
}

}  // namespace
}  // namespace labdesk
