// The command line, and the failures that would otherwise look like
// something else: output that cannot be written, a record directory removed
// while labdesk runs, a record the account cannot read.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/encoding.h"
#include "support/process.h"
#include "support/record_check.h"
#include "support/strings.h"
#include "support/temp_dir.h"

namespace labdesk::testing {
namespace {

namespace fs = std::filesystem;

// Runs labdesk as a child process and checks its exit status, its two output streams and the files
// it leaves. A test gets a fresh temp_dir, has dialogue build the options from that directory and
// the typed input, adjusts arguments, locale, wrapper or shell setup, and passes them to
// run_labdesk. The removed-directory test instead spawns the child and types only once the menu is
// up. This shared tail of an entry line is a start and an end, 8:30 to 10:05 on 2019-01-10; its
// leading space lets it follow a name directly.
const std::string times = " 2019 1 10 8 30 2019 1 10 10 5";

TEST(Arguments, HelpVersionAndUsage) {
  struct {
    std::vector<std::string> args;
    int status;
    std::string output_starts;  // UTF-8
    std::string errors;
  } cases[] = {
      {{"--help"}, 0, "用法：labdesk [目录]\n", ""},
      {{"--version"}, 0, "labdesk (labdesk) ", ""},
      {{"-x"}, 2, "", "labdesk: 用法：labdesk [--help] [--version] [目录]"},
      {{"--colour"},
       2,
       "",
       "labdesk: 用法：labdesk [--help] [--version] [目录]"},
      {{".", "."}, 2, "", "labdesk: 用法：labdesk [--help] [--version] [目录]"},
  };
  temp_dir tmp;
  for (const auto& c : cases) {
    // The input is a complete entry that would save a record if the menu were reached, so the
    // empty snapshot below proves the run stopped at its arguments.
    run_options opt = dialogue(
        tmp.path().string(), "1\n1\n2018000001 180101 张三" + times + "\n0\n");
    opt.args = c.args;
    run_result r = run_labdesk(opt);
    ASSERT_TRUE(r.exited) << c.args[0];
    EXPECT_EQ(r.status, c.status) << c.args[0];
    EXPECT_EQ(r.output.substr(0, c.output_starts.size()), c.output_starts)
        << c.args[0];
    // An empty expected prefix matches any output, so silence on a failed run needs its own check.
    if (c.status != 0) {
      EXPECT_EQ(r.output, "") << c.args[0];
    }
    EXPECT_EQ(r.errors.substr(0, c.errors.size()), c.errors) << c.args[0];
    EXPECT_EQ(occurrences(r.errors, "\n"), c.errors.empty() ? 0u : 1u);
    EXPECT_TRUE(snapshot(tmp.path()).empty()) << c.args[0];
  }
}

TEST(Arguments, TheNamedDirectoryHoldsTheRecords) {
  temp_dir tmp;
  fs::create_directory(tmp.path() / "room-301");
  fs::create_directory(tmp.path() / "-odd");
  // "--" ends the options, so "-odd" is taken as a directory and not refused as "-x" is. The
  // directory is the last argument in both cases, which args.back() relies on.
  for (std::vector<std::string> args :
       {std::vector<std::string>{"room-301"}, {"--", "-odd"}}) {
    run_options opt = dialogue(
        tmp.path().string(), "1\n1\n2018000001 180101 张三" + times + "\n0\n");
    opt.args = args;
    run_result r = run_labdesk(opt);
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(r.errors, "");
    EXPECT_NE(r.output.find("输入成功"), std::string::npos);
    EXPECT_TRUE(fs::exists(tmp.path() / args.back() / "2018000001.txt"));
  }
  EXPECT_FALSE(fs::exists(tmp.path() / "2018000001.txt"));
}

TEST(Arguments, ADirectoryThatCannotBeEnteredIsOneLineAndStatusTwo) {
  temp_dir tmp;
  tmp.write("file", "x");
  struct {
    std::string dir;
    std::string errors;
  } cases[] = {
      {"nowhere", "labdesk: 无法进入目录 nowhere：不存在\n"},
      {"file", "labdesk: 无法进入目录 file：不是目录\n"},
      // A control byte typed in the name reaches the terminal as "?".
      {"a\x1b[7m", "labdesk: 无法进入目录 a?[7m：不存在\n"},
  };
  for (const auto& c : cases) {
    // Choice 9 confirmed with 1 clears the records, so a run that carried on in the starting
    // directory would do visible harm.
    run_options opt = dialogue(tmp.path().string(), "9\n1\n0\n");
    opt.args = {c.dir};
    run_result r = run_labdesk(opt);
    EXPECT_EQ(r.status, 2) << c.dir;
    EXPECT_EQ(r.output, "") << c.dir;
    EXPECT_EQ(r.errors, c.errors);
  }
  EXPECT_EQ(snapshot(tmp.path()).size(), 1u);
}

// No dialogue goes on unseen: the first prompt that cannot be shown ends it.
TEST(Output, AFullDiskOnStandardOutputEndsTheRunWithStatusOne) {
  temp_dir tmp;
  for (const char* locale : {utf8_locale, gbk_locale}) {
    run_options opt = dialogue(
        tmp.path().string(), "1\n1\n2018000001 180101 张三" + times + "\n0\n");
    opt.locale = locale;
    // Writes to /dev/full fail with ENOSPC. Only standard output is redirected, so the error
    // message can still be captured.
    opt.shell_setup = "exec >/dev/full";
    run_result r = run_labdesk(opt);
    EXPECT_EQ(r.status, 1) << locale;
    std::string said = "labdesk: 无法写入标准输出：磁盘已满\n";
    // This compares pointers, which works because the loop takes its values from the same
    // constants.
    EXPECT_EQ(r.errors, locale == utf8_locale ? said : gbk(text{said.c_str()}));
    EXPECT_TRUE(snapshot(tmp.path()).empty()) << locale;
  }
}

// Every operation on records says that the directory is gone, once, beside
// its own message; the fee needs none and says nothing.
TEST(Output, ARemovedRecordDirectoryIsSaidOncePerOperation) {
  temp_dir tmp;
  fs::path dir = tmp.path() / "room";
  fs::create_directory(dir);
  run_options opt = dialogue(dir.string(), "");
  opt.interactive = true;
  child c = spawn_labdesk(opt);
  std::string seen;
  // The menu shows that labdesk has already entered the directory; removing it sooner could turn
  // this into a failed start.
  ASSERT_TRUE(read_until_shown(c, seen, "清空信息请输入"));
  fs::remove_all(dir);
  // Choices 1, 4 and 9 touch records and account for the three messages expected below; choice 2
  // is the fee, for 8:00 to 9:00.
  std::string typed = "1\n1\n2018000001 180101 张三" + times +
                      "\n1\n2\n1 8 0 9 0\n1\n4\n1\n2018000001\n1\n9\n1\n0\n";
  ASSERT_EQ(write(c.in_fd, typed.data(), typed.size()),
            static_cast<ssize_t>(typed.size()));
  run_result r = finish(c);
  EXPECT_EQ(r.status, 0);
  const std::string once = "labdesk: 记录目录已被删除，记录无法保存或找到\n";
  EXPECT_EQ(r.errors, once + once + once);
  EXPECT_NE((seen + r.output).find("cann't build a web"), std::string::npos);
}

// As root every file can be read, so the account is dropped to nobody's.
TEST(Deletion, ARecordThatCannotBeReadIsADeletionThatFailed) {
  temp_dir tmp;
  tmp.write("2018000001.txt", sample_record("2018000001", "180101", "n"));
  fs::path record = tmp.path() / "2018000001.txt";
  ASSERT_EQ(chmod(record.c_str(), 0), 0);
  // The other account must still be able to enter and change the directory, so that the record's
  // own mode is the only obstacle.
  ASSERT_EQ(chmod(tmp.path().c_str(), 0777), 0);
  run_options opt = dialogue(tmp.path().string(), "3\n2018000001\n2\n0\n");
  // Root bypasses mode bits and would read the record despite mode 0.
  if (geteuid() == 0) {
    std::string setpriv = find_program("setpriv");
    if (setpriv.empty()) GTEST_SKIP() << "no setpriv to drop root";
    opt.wrapper = {setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"};
  }
  run_result r = run_labdesk(opt);
  // A failed deletion is reported within the dialogue and does not change the exit status.
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_NE(r.output.find("删除失败"), std::string::npos) << r.output;
  // An unreadable record must not be mistaken for a student who has none.
  EXPECT_EQ(r.output.find("无该学生信息"), std::string::npos);
  EXPECT_TRUE(fs::exists(record));
}

}  // namespace
}  // namespace labdesk::testing
