#include "platform/printer.h"

#include <gtest/gtest.h>

#include "support/string_streams.h"

namespace labdesk {
namespace {

using testing::string_output;

// A box keeps its widths on a UTF-8 terminal; prose and messages read as
// they are written, with no space after a quotation mark.
TEST(Printer, PadsABoxButNotProse) {
  struct {
    console_encoding enc;
    void (*show)(printer&);
    std::string shown;
  } cases[] = {
      {console_encoding::utf8, [](printer& p) { p.print(text{"“.txt”。"}); },
       "“ .txt” 。"},
      {console_encoding::utf8,
       [](printer& p) { p.print_prose(text{"“.txt”。"}); }, "“.txt”。"},
      {console_encoding::utf8,
       [](printer& p) { p.print_prose(text{"加“{}”。"}, {"a.txt"}); },
       "加“a.txt”。"},
      {console_encoding::utf8,
       [](printer& p) { say(p, "x", text{"“{}”失败"}, {"1"}); },
       "t: x: “1”失败\n"},
      {console_encoding::gbk, [](printer& p) { p.print_prose(text{"“.txt”"}); },
       "\xA1\xB0.txt\xA1\xB1"},
  };
  for (const auto& c : cases) {
    string_output out;
    {
      printer p(out, c.enc, "t");
      c.show(p);
    }
    EXPECT_EQ(out.bytes(), c.shown);
  }
}

}  // namespace
}  // namespace labdesk
