/*
 * Checks parse_archive_options() with a table of command lines, each beside the result it should
 * give. One loop parses every row and compares field by field, so a new case needs only a new row.
 */
#include "archive/options.h"

#include <gtest/gtest.h>

namespace labdesk {
namespace {

using action = archive_options::action;

TEST(ArchiveOptions, WhatEachCommandLineAsksFor) {
  // The defaults match those of archive_options, so a row spells out fields only up to the last
  // one that differs.
  struct row {
    std::vector<std::string> args;
    action what;
    bool clear = false;
    std::optional<std::string> to = std::nullopt;
    std::string restore = "";
    std::optional<std::string> dir = std::nullopt;
  };
  // Some rows pin down finer rules: after "--", "-room" is a directory and not an option, and a
  // --clear read before --version stays set.
  const row rows[] = {
      {{}, action::archive},
      {{"room"}, action::archive, false, std::nullopt, "", "room"},
      {{"--clear", "--to", "/backup", "room"},
       action::archive,
       true,
       "/backup",
       "",
       "room"},
      {{"--to=a", "--clear"}, action::archive, true, "a"},
      {{"--restore", "x.tar"}, action::restore, false, std::nullopt, "x.tar"},
      {{"--restore=x.tar", "--", "-room"},
       action::restore,
       false,
       std::nullopt,
       "x.tar",
       "-room"},
      {{"--help"}, action::help},
      {{"--clear", "--version"}, action::version, true},
      // Wrong: each gives the usage line.
      {{"--bogus"}, action::wrong},
      {{"a", "b"}, action::wrong},
      {{""}, action::wrong},
      {{"--to", ""}, action::wrong},
      {{"--to"}, action::wrong},
      {{"--restore", ""}, action::wrong},
      {{"--restore", "x.tar", "--clear"}, action::wrong},
      {{"--to", "a", "--restore", "x.tar"}, action::wrong},
  };
  for (const row& r : rows) {
    std::string named;
    // Brackets keep empty arguments visible in a failure: "--to" with an empty value shows as
    // [--to][].
    for (const std::string& a : r.args) named += "[" + a + "]";
    archive_options o = parse_archive_options(r.args, console_encoding::utf8);
    EXPECT_EQ(o.what, r.what) << named;
    // For a wrong command line only the action is compared; the hint is not checked.
    if (r.what == action::wrong) continue;
    EXPECT_EQ(o.clear, r.clear) << named;
    EXPECT_EQ(o.to, r.to) << named;
    EXPECT_EQ(o.restore, r.restore) << named;
    EXPECT_EQ(o.dir, r.dir) << named;
  }
}

}  // namespace
}  // namespace labdesk
