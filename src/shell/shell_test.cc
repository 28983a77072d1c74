#include "shell/shell.h"

#include <gtest/gtest.h>

#include "platform/memory_dir.h"
#include "support/session.h"
#include "support/strings.h"

namespace labdesk {
namespace {

TEST(Menu, EveryLineIsTwentyFiveGbkBytes) {
  testing::session s("", console_encoding::gbk);
  menu(s.con);
  std::string lines = s.shown();
  ASSERT_EQ(lines.size(), 8u * 26);
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(lines[i * 26], '\t');
    EXPECT_EQ(lines[i * 26 + 25], '\n');
  }
  EXPECT_EQ(lines.substr(26, 26),
            "\t// \xCA\xE4\xC8\xEB\xB9\xA6\xC4\xDC"
            "\xC7\xEB\xCA\xE4\xC8\xEB\xA1\xAA"
            "1  //\n");
}

TEST(Exi, OnlyZeroQuits) {
  struct {
    std::string typed;
    flow result;
  } cases[] = {{"1", flow::go_on}, {"2", flow::go_on}, {"-5", flow::go_on},
               {"0", flow::quit},  {"", flow::quit},   {"x 0", flow::quit}};
  for (const auto& c : cases) {
    testing::session s(c.typed);
    EXPECT_EQ(exi(s.con), c.result) << c.typed;
  }
}

TEST(Shell, UnofferedChoicesBringBackTheMenuWithoutExi) {
  memory_dir dir;
  testing::session s("5 6 7 8 10 -1 0");
  run_labdesk(s.con, dir);
  const std::string& out = s.shown();
  EXPECT_EQ(out.find("返回主菜单"), std::string::npos);
  EXPECT_EQ(testing::occurrences(out, "\x1b[H"), 7u);
  EXPECT_EQ(dir.touched, std::vector<std::string>{"remove stale temporaries"});
}

}  // namespace
}  // namespace labdesk
