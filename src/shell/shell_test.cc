/*
 * Runs the menu, the exi prompt and the whole loop on scripted input, with directories that are in
 * memory or made to look removed. The checks read what reached the screen, the error stream and
 * the directory afterwards.
 */
#include "shell/shell.h"

#include <gtest/gtest.h>

#include "support/faulty_dir.h"
#include "support/memory_dir.h"
#include "support/session.h"
#include "support/string_streams.h"
#include "support/strings.h"

namespace labdesk {
namespace {

TEST(Menu, EveryLineIsTwentyFiveGbkBytes) {
  testing::session s("", console_encoding::gbk);
  menu(s.con);
  std::string lines = s.shown();
  // Eight lines of 26 bytes: a tab, 24 bytes of box and a newline.
  ASSERT_EQ(lines.size(), 8u * 26);
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(lines[i * 26], '\t');
    EXPECT_EQ(lines[i * 26 + 25], '\n');
  }
  // Offset 26 is the second line: 4 bytes of lead-in, eight two-byte characters, then 6 bytes
  // ending in the newline.
  EXPECT_EQ(lines.substr(26, 26),
            "\t// \xCA\xE4\xC8\xEB\xB9\xA6\xC4\xDC"
            "\xC7\xEB\xCA\xE4\xC8\xEB\xA1\xAA"
            "1  //\n");
}

// The empty input quits because it ends without an answer. In the last case the refused x takes
// the 0 on its line with it, so the 1 answers instead.
TEST(Exi, OnlyZeroQuits) {
  struct {
    std::string typed;
    flow result;
  } cases[] = {{"1", flow::go_on}, {"2", flow::go_on}, {"-5", flow::go_on},
               {"0", flow::quit},  {"", flow::quit},   {"x 0\n1", flow::go_on}};
  for (const auto& c : cases) {
    testing::session s(c.typed);
    EXPECT_EQ(exi(s.con), c.result) << c.typed;
  }
}

TEST(Shell, UnofferedChoicesBringBackTheMenuWithoutExi) {
  memory_dir dir;
  // The 0 after 5 must be dropped with its line; if it were read as a choice, the loop would end
  // at the second menu.
  testing::session s("5 0\n6\n7\n8\n10\n-1\n0");
  testing::string_output errors;
  printer err(errors, console_encoding::utf8, "labdesk");
  run_labdesk(s.con, dir, err, now_local);
  err.flush();
  EXPECT_EQ(errors.bytes(), "");
  const std::string& out = s.shown();
  EXPECT_EQ(out.find("返回主菜单"), std::string::npos);
  // One screen clearing per menu: six refused choices and the final 0.
  EXPECT_EQ(testing::occurrences(out, "\x1b[H"), 7u);
  EXPECT_EQ(dir.touched, std::vector<std::string>{"remove stale temporaries"});
}

TEST(Shell, ARemovedDirectoryIsSaidOncePerRecordOperation) {
  memory_dir disk;
  testing::faulty_dir dir(disk);
  dir.f.removed = true;
  // Entry, fee, look-up, clearing: the fee needs no directory.
  testing::session s(
      "1\n1\n2018000001 180101 张三 2019 9 15 14 0 2019 9 15 15 30\n1\n"
      "2\n1 8 0 9 0\n1\n"
      "4\n1\n2018000001\n1\n"
      "9\n1\n1\n0\n");
  testing::string_output errors;
  printer err(errors, console_encoding::utf8, "labdesk");
  run_labdesk(s.con, dir, err, now_local);
  err.flush();
  std::string once = "labdesk: 记录目录已被删除，记录无法保存或找到\n";
  // Choices 1, 4 and 9 are marked uses_records, so run_labdesk checks dir.gone() after each of
  // them.
  EXPECT_EQ(errors.bytes(), once + once + once);
}

// Output that cannot be shown ends the dialogue: nothing typed after the
// screen stopped taking output may enter, change or clear a record.
TEST(Shell, NoDialogueGoesOnUnseen) {
  // The menu takes 256 bytes in UTF-8 (two lines of 26, six of 34), so 0 and 100 run out within
  // the first one, 400 only after it.
  for (size_t room : {size_t{0}, size_t{100}, size_t{400}}) {
    memory_dir dir;
    dir.put("2018000009.txt", "kept");
    testing::string_input in(
        "1\n1\n2018000001 180101 张三 2019 9 15 14 0 2019 9 15 15 30\n1\n"
        "9\n1\n0\n");
    testing::string_output out(room);
    console con(in, out, console_encoding::utf8);
    testing::string_output errors;
    printer err(errors, console_encoding::utf8, "labdesk");
    run_labdesk(con, dir, err, now_local);
    EXPECT_EQ(con.output_error(), ENOSPC) << room;
    EXPECT_EQ(dir.entries.size(), 1u) << room;
    EXPECT_EQ(dir.entries.count("2018000009.txt"), 1u) << room;
  }
}

}  // namespace
}  // namespace labdesk
