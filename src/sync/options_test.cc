/*
 * Calls the parser directly with argument lists, so no program is started and no database is
 * needed, and also checks `grouped` from sync.h. Tests of accepted input assert the action first
 * and print the hint if it is not `sync`.
 */
#include "sync/options.h"

#include <gtest/gtest.h>

#include "sync/sync.h"

namespace labdesk {
namespace {

using action = sync_options::action;

TEST(SyncOptions, ALabAndItsSources) {
  sync_options o =
      parse_sync_options({"--lab", "301", "--db", "host=db dbname=labdesk",
                          "/labs/301", "/backups/old.tar"},
                         console_encoding::utf8);
  ASSERT_EQ(o.what, action::sync) << o.hint;
  EXPECT_EQ(o.lab, "301");
  EXPECT_EQ(o.db, "host=db dbname=labdesk");
  EXPECT_EQ(o.sources,
            (std::vector<std::string>{"/labs/301", "/backups/old.tar"}));
}

// Four characters become eight GBK bytes. The sources stay empty because the default directory is
// filled in by the program's `run`, not by the parser.
TEST(SyncOptions, AChineseLabIsGbk) {
  sync_options o =
      parse_sync_options({"--lab", "计算机房"}, console_encoding::utf8);
  ASSERT_EQ(o.what, action::sync) << o.hint;
  EXPECT_EQ(o.lab, "\xBC\xC6\xCB\xE3\xBB\xFA\xB7\xBF");
  EXPECT_TRUE(o.sources.empty());
}

// Only the action is compared, so a reworded hint does not break this test.
TEST(SyncOptions, WhatIsRefused) {
  const std::vector<std::string> cases[] = {
      {},                 // no lab
      {"/labs/301"},      // no lab
      {"--lab", ""},      // an empty one
      {"--lab", "a\tb"},  // control characters
      {"--lab", "\x1b[31m"},
      {"--lab", "301", "--lab", "302"},  // one lab a run
      {"--lab", "301", "--db", "a", "--db", "b"},
      {"--lab", "301", ""},  // an empty source
      {"--lab", "301", "--frobnicate"},
  };
  for (const auto& args : cases)
    EXPECT_EQ(parse_sync_options(args, console_encoding::utf8).what,
              action::wrong)
        << ::testing::PrintToString(args);
}

// The name must come back byte for byte, with nothing escaped or dropped by the parser.
TEST(SyncOptions, QuotesAreAName) {
  sync_options o = parse_sync_options({"--lab", "x'\"); DROP TABLE --"},
                                      console_encoding::utf8);
  ASSERT_EQ(o.what, action::sync) << o.hint;
  EXPECT_EQ(o.lab, "x'\"); DROP TABLE --");
}

// 999 and 1000 sit on either side of the first comma; 1000000 needs two, where six and three
// digits remain. The minus sign is put on after grouping, so it does not shift the commas.
TEST(SyncOptions, CountsWithTheirThousandsApart) {
  const std::pair<int64_t, std::string> cases[] = {
      {0, "0"},          {999, "999"},    {1000, "1,000"},
      {98112, "98,112"}, {1204, "1,204"}, {1000000, "1,000,000"},
      {-1204, "-1,204"},
  };
  for (const auto& [n, want] : cases) EXPECT_EQ(grouped(n), want) << n;
}

}  // namespace
}  // namespace labdesk
