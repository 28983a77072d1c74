// Every way a write or the process itself can fail, run against the real
// binary: what labdesk reported done is on disk, what it did not finish
// left the previous bytes, and no record is ever half there; the modes and
// owners of what it writes; the signals it holds and lets through.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "support/process.h"
#include "support/record_check.h"
#include "support/strings.h"
#include "support/temp_dir.h"

namespace labdesk {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::snapshot;

std::string number(int i) { return std::to_string(2018000000 + i); }

const std::string times = " 2019 1 10 8 30 2019 1 10 10 5";

// A fault made on disk: the run must leave the directory exactly as seeded.
struct disk_fault {
  const char* name;
  std::string input;
  bool writes_fail;
  std::string shown;  // what the output must hold
};

const disk_fault disk_faults[] = {
    {"entry_writes_fail",
     "1 2 2018000100 180101 li" + times + " 2018000101 180101 wang" + times +
         " 0",
     true, "cann't build a web\t返回主菜单-1"},
    {"modification_writes_fail",
     "3 2018000001 1 " + testing::retyped_record("2018000001", "a") + " 0",
     true, "更改失败\n"},
    {"modification_of_a_directory", "3 2018000009 1 0", false, "更改失败\n"},
    {"modification_line_too_long",
     "3 2018000001 1 a b c d " + std::string(44, 'e') + " 0", false,
     "更改失败\n"},
    {"modification_input_ends", "3 2018000001 1 a b c d", false,
     "以上为学生原信息"},
    {"entry_input_ends", "1 1 2018000100 180101 li 2019 1 10", false,
     "请输入学生开始上机时间"},
    {"deletion_input_ends", "3 2018000001 2", false, "继续删除-1"},
    {"deletion_refused_ends_the_program", "3 2018000001 2 0 1", false,
     "退出程序-0\n"},
};

void seed_disk(const fs::path& dir) {
  std::ofstream(dir / "2018000001.txt", std::ios::binary)
      << testing::sample_record(number(1), "180101", "zhang");
  fs::create_directory(dir / "2018000009.txt");
}

void check_disk_fault(const disk_fault& f) {
  testing::temp_dir tmp;
  seed_disk(tmp.path());
  auto before = snapshot(tmp.path());
  testing::run_options opt;
  opt.cwd = tmp.path().string();
  opt.input = f.input;
  opt.fail_writes = f.writes_fail;
  testing::run_result r = testing::run_labdesk(opt);
  EXPECT_TRUE(r.exited && r.status == 0);
  EXPECT_NE(r.output.find(f.shown), std::string::npos) << r.output;
  EXPECT_EQ(testing::occurrences(r.output, "成功"), 0u) << r.output;
  EXPECT_EQ(testing::without_empty_history(snapshot(tmp.path())), before);
}

// Signals at random moments of a run. Only SIGKILL cannot wait for a
// write to finish, so only it may leave a temporary file behind.
struct stopping {
  const char* name;
  std::vector<int> signals;  // one of them, at random, each trial
  int trials;
};
const stopping killed{"killed", {SIGKILL}, 60};
const stopping interrupted{"interrupted", {SIGINT, SIGTERM, SIGHUP}, 40};

constexpr int batch = 100;

// How long a whole run takes, to spread the signals over it.
int full_run_ms(const std::string& input,
                const std::function<void(const fs::path&)>& seed) {
  testing::temp_dir tmp;
  seed(tmp.path());
  auto start = std::chrono::steady_clock::now();
  testing::run_labdesk(testing::dialogue(tmp.path().string(), input));
  auto took = std::chrono::steady_clock::now() - start;
  return static_cast<int>(
             std::chrono::duration_cast<std::chrono::milliseconds>(took)
                 .count()) +
         5;
}

bool is_temporary(const std::string& name) {
  return name.rfind(".labdesk-", 0) == 0;
}

// Runs `input` again and again, stopped at random as `how` says, checks
// how the process ended and what temporary files it left, and hands each
// directory and output to `check`.
void stopped_trials_of(
    const stopping& how, const std::string& input,
    const std::function<void(const fs::path&)>& seed,
    const std::function<void(const fs::path&, const std::string&, int)>&
        check) {
  int full = full_run_ms(input, seed);
  std::mt19937 rng(7);
  for (int t = 0; t < how.trials; ++t) {
    testing::temp_dir tmp;
    seed(tmp.path());
    testing::child c =
        testing::spawn_labdesk(testing::dialogue(tmp.path().string(), input));
    int at = std::uniform_int_distribution<int>(0, full)(rng);
    int sig = how.signals[static_cast<size_t>(t) % how.signals.size()];
    testing::run_result r = testing::interrupt_after(c, at, sig);
    EXPECT_FALSE(r.timed_out) << "signal " << sig << " at " << at << " ms";
    // It ends as the signal says, or had ended before it came.
    EXPECT_TRUE(r.signal == sig || (r.exited && r.status == 0))
        << "signal " << sig << " at " << at << " ms";
    if (sig != SIGKILL) {
      for (const fs::directory_entry& e : fs::directory_iterator(tmp.path()))
        EXPECT_FALSE(is_temporary(e.path().filename().string()))
            << e.path() << " left by signal " << sig << " at " << at << " ms";
    }
    check(tmp.path(), r.output, at);
  }
}

void check_stopped_entry(const stopping& how) {
  std::string input = "1 " + std::to_string(batch);
  for (int i = 0; i < batch; ++i)
    input += " " + number(i) + " 180101 name" + std::to_string(i) + times;
  input += " 0\n";
  stopped_trials_of(
      how, input, [](const fs::path&) {},
      [](const fs::path& dir, const std::string& output, int at) {
        size_t reported = testing::occurrences(output, "の输入成功");
        for (size_t i = 0; i < reported; ++i)
          EXPECT_TRUE(fs::exists(dir / (number(static_cast<int>(i)) + ".txt")))
              << "reported entry " << i << " missing, stop at " << at << " ms";
        for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
          std::string name = e.path().filename().string();
          if (!name.ends_with(".txt")) continue;
          EXPECT_TRUE(testing::is_well_formed_record(
              read_file(e.path()), name.substr(0, name.size() - 4)))
              << name << ", stop at " << at << " ms";
        }
      });
}

void check_stopped_modification(const stopping& how) {
  auto old_bytes = [](int i) {
    return testing::sample_record(number(i), "180101", "old");
  };
  auto new_bytes = [](int i) {
    return testing::retyped_record_bytes(number(i), "new" + std::to_string(i));
  };
  auto seed = [&](const fs::path& dir) {
    for (int i = 0; i < batch; ++i)
      std::ofstream(dir / (number(i) + ".txt"), std::ios::binary)
          << old_bytes(i);
  };
  std::string input;
  for (int i = 0; i < batch; ++i)
    input += "3 " + number(i) + " 1 " +
             testing::retyped_record(number(i), "new" + std::to_string(i)) +
             " 1\n";
  input += "0\n";
  stopped_trials_of(
      how, input, seed,
      [&](const fs::path& dir, const std::string& output, int at) {
        size_t reported = testing::occurrences(output, "更改成功");
        for (int i = 0; i < batch; ++i) {
          fs::path p = dir / (number(i) + ".txt");
          std::string bytes = read_file(p);
          if (static_cast<size_t>(i) < reported)
            EXPECT_EQ(bytes, new_bytes(i)) << i << ", stop at " << at;
          else
            EXPECT_TRUE(bytes == old_bytes(i) || bytes == new_bytes(i))
                << i << ", stop at " << at << " ms: " << bytes;
        }
      });
}

// What SIGKILL or a power cut left: a temporary file three days old goes in
// every run, with its first walk of the directory or as it ends, and at
// every clearing; a fresh one may be another station's write.
TEST(Temporaries, StaleOnesGoInEveryRunAndAtEveryClearingFreshOnesStay) {
  testing::temp_dir tmp;
  auto plant = [&](const std::string& name, int age_seconds) {
    tmp.write(name, testing::sample_record(number(1), "180101", "z"));
    fs::last_write_time(
        tmp.path() / name,
        fs::file_time_type::clock::now() - std::chrono::seconds(age_seconds));
  };
  auto left = [&] {
    std::vector<std::string> names;
    for (const auto& [name, what] : snapshot(tmp.path()))
      if (!name.starts_with("archive")) names.push_back(name);
    return names;
  };
  const int three_days = 3 * 24 * 3600;
  const std::string fresh = ".labdesk-station2-78-0-1a2b3c4d.tmp";
  plant(fresh, 60);

  // A run that only looks at the menu.
  plant(".labdesk-station2-77-0-1a2b3c4d.tmp", three_days);
  testing::run_result r =
      testing::run_labdesk(testing::dialogue(tmp.path().string(), "0\n"));
  EXPECT_TRUE(r.exited && r.status == 0);
  EXPECT_EQ(left(), std::vector<std::string>{fresh});

  // Two clearings in one run, the second with nothing left to clear.
  tmp.write(number(1) + ".txt", testing::sample_record(number(1), "1", "z"));
  testing::run_options opt = testing::dialogue(tmp.path().string(), "");
  opt.interactive = true;
  testing::child c = testing::spawn_labdesk(opt);
  std::string seen;
  auto type = [&](const std::string& typed, const std::string& until) {
    ASSERT_EQ(write(c.in_fd, typed.data(), typed.size()),
              static_cast<ssize_t>(typed.size()));
    ASSERT_TRUE(testing::read_until_shown(c, seen, until)) << seen;
  };
  ASSERT_TRUE(testing::read_until_shown(c, seen, "清空信息请输入"));
  plant(".labdesk-station3-5-9-00000000.tmp", three_days);
  type("9 1\n", "清除成功");
  EXPECT_EQ(left(), std::vector<std::string>{fresh});
  plant(".labdesk-station3-5-9-00000001.tmp", three_days);
  type("1 9 1\n", "无数据可清除");
  EXPECT_EQ(left(), std::vector<std::string>{fresh});
  const std::string quit = "0\n";
  ASSERT_EQ(write(c.in_fd, quit.data(), quit.size()),
            static_cast<ssize_t>(quit.size()));
  r = testing::finish(c);
  EXPECT_TRUE(r.exited && r.status == 0);
  EXPECT_EQ(left(), std::vector<std::string>{fresh});
}

// Account 1000, with the groups `groups` of setpriv, modifies a record of
// account 2000 and group 3000 in mode `mode`; gives what it was told and
// the record's status after.
struct modified_elsewhere {
  testing::run_result r;
  struct stat st;
  std::string bytes;
};
modified_elsewhere modify_as_another_account(fs::perms mode,
                                             const std::string& groups) {
  testing::temp_dir tmp;
  fs::permissions(tmp.path(), fs::perms::all);
  fs::path record = tmp.path() / (number(1) + ".txt");
  tmp.write(record.filename(), testing::sample_record(number(1), "1", "z"));
  EXPECT_EQ(chown(record.c_str(), 2000, 3000), 0);
  fs::permissions(record, mode);
  testing::run_options opt = testing::dialogue(
      tmp.path().string(), "3 " + number(1) + " 1 " +
                               testing::retyped_record(number(1), "a") + " 0");
  opt.wrapper = {"/usr/bin/setpriv", "--reuid=1000", "--regid=1000", groups,
                 "--"};
  modified_elsewhere m{testing::run_labdesk(opt), {}, ""};
  EXPECT_EQ(stat(record.c_str(), &m.st), 0);
  m.bytes = read_file(record);
  return m;
}

// An attendant's account may not give a record back to the account that
// owns it, but keeps its group and mode when it may.
TEST(Accounts, ARecordModifiedUnderAnotherAccountKeepsItsGroupAndMode) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to play two accounts";
  // In group 3000 as well as its own.
  modified_elsewhere m =
      modify_as_another_account(fs::perms(0664), "--groups=3000");
  EXPECT_NE(m.r.output.find("更改成功"), std::string::npos) << m.r.errors;
  EXPECT_EQ(m.st.st_gid, 3000u);
  EXPECT_EQ(m.st.st_mode & 07777, 0664u);
  EXPECT_EQ(m.bytes, testing::retyped_record_bytes(number(1), "a"));
}

// A record anyone may write, modified by an account outside its group:
// neither owner nor group can be given back, and the modification is still
// made, with the mode kept.
TEST(Accounts, AModificationThatMayNotGiveTheGroupBackIsStillMade) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to play two accounts";
  modified_elsewhere m =
      modify_as_another_account(fs::perms(0666), "--clear-groups");
  EXPECT_NE(m.r.output.find("更改成功"), std::string::npos) << m.r.errors;
  EXPECT_EQ(m.st.st_mode & 07777, 0666u);
  EXPECT_EQ(m.bytes, testing::retyped_record_bytes(number(1), "a"));
}

// A new record may be read by whom the umask allows: another station's
// account on a shared directory among them.
TEST(Modes, ANewRecordHasTheModeTheUmaskLeaves) {
  for (auto [umask, mode] : {std::pair{"022", 0644u}, std::pair{"002", 0664u},
                             std::pair{"077", 0600u}, std::pair{"0", 0666u}}) {
    testing::temp_dir tmp;
    testing::run_options opt = testing::dialogue(
        tmp.path().string(),
        "1 1 " + number(1) + " 180101 z 2019 1 10 8 30 2019 1 10 10 5 0");
    opt.shell_setup = std::string("umask ") + umask;
    testing::run_result r = testing::run_labdesk(opt);
    ASSERT_NE(r.output.find("输入成功"), std::string::npos) << r.errors;
    struct stat st;
    ASSERT_EQ(stat((tmp.path() / (number(1) + ".txt")).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode) << "umask " << umask;
  }
}

// The signals held during a write are let through once it is over, made
// or failed: Ctrl-C still ends the session afterwards.
TEST(Signals, EndTheSessionAfterACompletedOrAFailedWrite) {
  for (bool fails : {false, true}) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
      testing::temp_dir tmp;
      testing::run_options opt = testing::dialogue(tmp.path().string(), "");
      opt.interactive = true;
      opt.fail_writes = fails;
      testing::child c = testing::spawn_labdesk(opt);
      std::string typed =
          "1 1 " + number(1) + " 180101 z 2019 1 10 8 30 2019 1 10 10 5\n";
      ASSERT_EQ(write(c.in_fd, typed.data(), typed.size()),
                static_cast<ssize_t>(typed.size()));
      std::string seen;
      EXPECT_TRUE(testing::read_until_shown(c, seen, "退出-0")) << seen;
      EXPECT_NE(seen.find(fails ? "cann't build a web" : "の输入成功"),
                std::string::npos);
      testing::run_result r = testing::interrupt_after(c, 50, sig);
      EXPECT_EQ(r.signal, sig) << "signal " << sig << (fails ? ", failed" : "");
      EXPECT_FALSE(r.timed_out);
    }
  }
}

// Where no thread can be had, the searches read one file after another and
// show the same, byte for byte.
TEST(Threads, NoneToBeHadAndTheSearchesShowTheSame) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run under another account";
  testing::temp_dir tmp;
  fs::permissions(tmp.path(), fs::perms::all);
  for (int i = 0; i < 600; ++i)
    tmp.write(number(i) + ".txt",
              i % 50 == 7 ? std::string(static_cast<size_t>(i % 30), 'x')
                          : testing::sample_record(
                                number(i), i % 9 == 0 ? "180199" : "180101",
                                i % 11 == 0 ? "z" : "y"));
  const std::string input = "4 3 180199 1 4 2 z 1 4 3 1 0";
  testing::run_options opt = testing::dialogue(tmp.path().string(), input);
  // An account with no other process, allowed one: labdesk itself.
  const std::vector<std::string> alone = {"/usr/bin/prlimit",
                                          "--nproc=1",
                                          "/usr/bin/setpriv",
                                          "--reuid=4242",
                                          "--regid=4242",
                                          "--clear-groups",
                                          "--"};
  testing::run_options probe = opt;
  probe.binary = "/bin/sh";
  probe.args = {"-c", "/bin/true & wait $!"};
  probe.wrapper = alone;
  ASSERT_NE(testing::run_labdesk(probe).errors, "")
      << "the account could still start a process";
  testing::run_result with_threads = testing::run_labdesk(opt);
  opt.wrapper = alone;
  // LeakSanitizer needs a thread of its own at exit.
  opt.env = {"ASAN_OPTIONS=detect_leaks=0"};
  testing::run_result without = testing::run_labdesk(opt);
  EXPECT_EQ(without.errors, "");
  EXPECT_EQ(without.output, with_threads.output);
  // Twice 8 files too short for the class, 12 for the name.
  EXPECT_EQ(testing::occurrences(without.output, "error"), 28u);
}

struct fault_row {
  std::string name;
  std::function<void()> check;
};

void PrintTo(const fault_row& r, std::ostream* os) { *os << r.name; }

std::vector<fault_row> all_faults() {
  std::vector<fault_row> rows;
  for (const disk_fault& f : disk_faults)
    rows.push_back({f.name, [&f] { check_disk_fault(f); }});
  for (const stopping* how : {&killed, &interrupted}) {
    rows.push_back({std::string("entry_") + how->name + "_at_random",
                    [how] { check_stopped_entry(*how); }});
    rows.push_back({std::string("modification_") + how->name + "_at_random",
                    [how] { check_stopped_modification(*how); }});
  }
  return rows;
}

class Fault : public ::testing::TestWithParam<fault_row> {};

TEST_P(Fault, LosesNothingAndReportsNothingFalse) { GetParam().check(); }

INSTANTIATE_TEST_SUITE_P(Table, Fault, ::testing::ValuesIn(all_faults()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace labdesk
