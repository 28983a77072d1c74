/*
 * Checks the splitter, the choice of separator and the UTF-8 check against small texts and their
 * expected results. The splitter tests go through split(), which cuts the text into pieces,
 * collects what the callback gets and passes on the result of finish(). Piece sizes vary because
 * the result must not depend on where a piece ends.
 */
#include "import/csv.h"

#include <gtest/gtest.h>

namespace labdesk {
namespace {

using records = std::vector<std::pair<uint64_t, std::vector<std::string>>>;

// Splits `text` fed in pieces of `piece` bytes.
records split(std::string_view text, char sep, size_t piece, bool* whole) {
  records got;
  // The fields are copied, since the splitter clears its vector once the callback returns.
  csv_splitter s(sep, [&](std::vector<std::string>& f, uint64_t line) {
    got.emplace_back(line, f);
  });
  for (size_t i = 0; i < text.size(); i += piece) s.feed(text.substr(i, piece));
  *whole = s.finish();
  return got;
}

TEST(Csv, SplitsAsSpreadsheetsWrite) {
  struct row {
    const char* name;
    std::string text;
    char sep;
    records want;
  } rows[] = {
      {"plain", "a,b\r\nc,d\n", ',', {{1, {"a", "b"}}, {2, {"c", "d"}}}},
      {"no last line end", "a,b\nc", ',', {{1, {"a", "b"}}, {2, {"c"}}}},
      {"blank lines", "a\n\n\r\nb\n", ',', {{1, {"a"}}, {4, {"b"}}}},
      {"empty fields", ",,\n", ',', {{1, {"", "", ""}}}},
      {"quoted separator", "\"a,b\",c\n", ',', {{1, {"a,b", "c"}}}},
      {"doubled quote",
       "\"say \"\"hi\"\"\",x\n",
       ',',
       {{1, {"say \"hi\"", "x"}}}},
      {"line breaks in quotes",
       "\"l1\r\nl2\",x\ny,z\n",
       ',',
       {{1, {"l1\r\nl2", "x"}}, {3, {"y", "z"}}}},
      {"semicolons", "a;b,c\n", ';', {{1, {"a", "b,c"}}}},
      {"tabs", "a\tb\n", '\t', {{1, {"a", "b"}}}},
      {"empty quoted", "\"\"\n", ',', {{1, {""}}}},
      {"stray quote kept", "a\"b,c\n", ',', {{1, {"a\"b", "c"}}}},
      {"GBK bytes",
       "\xD5\xC5\xC8\xFD,x\n",
       ',',
       {{1, {"\xD5\xC5\xC8\xFD", "x"}}}},
  };
  // Pieces of one byte part every CR from its LF and every doubled quote; 4096 takes each of these
  // texts whole.
  for (const row& r : rows)
    for (size_t piece : {size_t{1}, size_t{3}, size_t{4096}}) {
      bool whole = false;
      EXPECT_EQ(split(r.text, r.sep, piece, &whole), r.want)
          << r.name << " in pieces of " << piece;
      EXPECT_TRUE(whole) << r.name;
    }
}

TEST(Csv, AnOpenQuoteAtTheEndIsTorn) {
  // Starts as true, so that false can only come from finish().
  bool whole = true;
  records got = split("a\n\"b,\nc\n", ',', 2, &whole);
  EXPECT_FALSE(whole);
  EXPECT_EQ(got, (records{{1, {"a"}}}));
}

TEST(Csv, ARecordKeepsAMebibyteOfItsBytesAtMost) {
  std::string huge(3 * max_csv_record_bytes, 'x');
  bool whole = false;
  records got = split("a," + huge + ",b\nc\n", ',', 65536, &whole);
  ASSERT_TRUE(whole);
  ASSERT_EQ(got.size(), 2u);
  ASSERT_EQ(got[0].second.size(), 3u);
  EXPECT_EQ(got[0].second[0], "a");
  // "a" has used one byte of the record's allowance; separators use none.
  EXPECT_EQ(got[0].second[1].size(), max_csv_record_bytes - 1);
  // The allowance is spent before "b", but its field still counts, as an empty one.
  EXPECT_EQ(got[0].second[2], "");
  EXPECT_EQ(got[1], (std::pair<uint64_t, std::vector<std::string>>{2, {"c"}}));
}

TEST(Csv, ARecordKeepsItsFirstFieldsOnly) {
  std::string commas(3 * max_csv_fields, ',');
  bool whole = false;
  records got = split("a" + commas + "\nb\n", ',', 65536, &whole);
  ASSERT_TRUE(whole);
  ASSERT_EQ(got.size(), 2u);
  // 49152 commas make 49153 fields, of which the first 16384 stay.
  EXPECT_EQ(got[0].second.size(), max_csv_fields);
  EXPECT_EQ(got[0].second[0], "a");
  EXPECT_EQ(got[1].second, std::vector<std::string>{"b"});
}

TEST(Csv, TheSeparatorIsWhatTheHeadLineHasMostOf) {
  EXPECT_EQ(separator_of("学号,班级,姓名"), ',');
  EXPECT_EQ(separator_of("学号;班级;姓名"), ';');
  EXPECT_EQ(separator_of("学号\t班级\t姓名"), '\t');
  EXPECT_EQ(separator_of("\"a;b;c\",d"), ',');  // inside quotes: not counted
  EXPECT_EQ(separator_of("学号"), ',');
}

TEST(Csv, Utf8IsToldFromGbk) {
  struct row {
    std::string bytes;
    bool utf8;
  } rows[] = {
      {"学号,姓名", true},
      {"\xD1\xA7\xBA\xC5", false},  // 学号 in GBK
      {"\xE5\xAD", false},          // cut short
      {"\xC0\x80", false},          // overlong
      {"\xED\xA0\x80", false},      // a surrogate
      {"\xF0\x9F\x98\x80", true},   // beyond the BMP
      {"", true},
  };
  for (const row& r : rows) {
    // The empty text is never fed at all, so it shows that a fresh check is valid.
    for (size_t piece : {size_t{1}, size_t{100}}) {
      utf8_check c;
      for (size_t i = 0; i < r.bytes.size(); i += piece)
        c.feed(std::string_view(r.bytes).substr(i, piece));
      EXPECT_EQ(c.valid(), r.utf8) << r.bytes;
    }
  }
}

}  // namespace
}  // namespace labdesk
