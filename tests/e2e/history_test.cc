// The history as labdesk keeps it on disk: what it says when there can be
// none, two accounts sharing it, stations racing on one record, SIGKILL at
// random moments, and labdesk-history over what is kept.

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <tuple>

#include <gtest/gtest.h>

#include "platform/paths.h"
#include "platform/tar.h"
#include "support/process.h"
#include "support/record_check.h"
#include "support/strings.h"
#include "support/temp_dir.h"
#include "support/tools.h"

namespace labdesk::testing {
namespace {

namespace fs = std::filesystem;

std::string number(int i) { return std::to_string(2018000000 + i); }
std::string record(int i, const std::string& name = "old") {
  return sample_record(number(i), "180101", name);
}
const std::string retyped = retyped_record_bytes(number(1), "a");
// The modification of `i`'s record to `name`, and what follows it.
std::string modify(int i, const std::string& name, const std::string& then) {
  return "3 " + number(i) + " 1 " + retyped_record(number(i), name) + " " +
         then;
}

// Every byte string the directory holds: its records, its history, and the
// members of its archives, where nothing that left it may be lost.
std::multiset<std::string> kept_in(const fs::path& dir) {
  std::multiset<std::string> kept;
  for (const auto& [name, what] : snapshot(dir)) {
    if (!what.starts_with("file ")) continue;
    if (name.starts_with("archive/")) {
      opened_path file = open_path((dir / name).string());
      if (!file.file) continue;
      tar_reader in(*file.file);
      tar_member m;
      while (in.next(1 << 20, &m) == status::ok) kept.insert(m.bytes);
    } else if (name.ends_with(".txt") || name.ends_with(".held")) {
      kept.insert(what.substr(5));
    }
  }
  return kept;
}

// A history that cannot be made or written fails the change, leaves the
// record as it was, and says why once.
TEST(HistoryFaults, NoHistoryMeansNoChange) {
  struct {
    const char* what;
    std::function<void(const fs::path&)> setup;
    bool as_nobody;
    std::string reason;
  } cases[] = {
      {"a file where the history should be",
       [](const fs::path& d) { std::ofstream(d / "history") << "x"; }, false,
       "不是目录"},
      {"a history that may not be written",
       [](const fs::path& d) {
         fs::create_directory(d / "history");
         fs::permissions(d / "history", fs::perms(0555));
       },
       true, "权限不足"},
  };
  for (const auto& c : cases) {
    if (c.as_nobody && geteuid() != 0) continue;  // root reads anything
    temp_dir tmp;
    tmp.write(number(1) + ".txt", record(1));
    c.setup(tmp.path());
    if (c.as_nobody) {
      fs::permissions(tmp.path(), fs::perms::all);
      fs::permissions(tmp.path() / (number(1) + ".txt"), fs::perms(0666));
    }
    for (const std::string& input :
         {modify(1, "a", "0"), std::string("3 2018000001 2 1 0")}) {
      run_options opt = dialogue(tmp.path().string(), input);
      if (c.as_nobody)
        opt.wrapper = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                       "--clear-groups", "--"};
      run_result r = run_labdesk(opt);
      EXPECT_EQ(r.status, 0) << c.what;
      EXPECT_NE(r.output.find(input[13] == '1' ? "更改失败" : "删除失败"),
                std::string::npos)
          << c.what << ": " << input;
      EXPECT_EQ(r.errors,
                "labdesk: history/: 无法保存历史版本：" + c.reason + "\n")
          << c.what;
      EXPECT_EQ(read_file(tmp.path() / (number(1) + ".txt")), record(1))
          << c.what;
    }
  }
}

// A history mounted from another disk: every version is kept there as a
// synced copy, since no name can reach across.
TEST(HistoryFaults, AHistoryOnAnotherFileSystemTakesCopies) {
  temp_dir tmp;
  tmp.write(number(1) + ".txt", record(1));
  tmp.write(number(2) + ".txt", record(2));
  fs::path history = tmp.path() / "history";
  fs::create_directory(history);
  if (::mount("tmpfs", history.c_str(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "mounting a tmpfs refused: " << strerror(errno);
  struct unmount {
    fs::path at;
    ~unmount() { umount2(at.c_str(), MNT_DETACH); }
  } unmounter{history};
  run_result r = run_labdesk(dialogue(
      tmp.path().string(), modify(1, "a", "1") + " 3 " + number(2) + " 2 1 0"));
  EXPECT_EQ(r.errors, "");
  EXPECT_NE(r.output.find("更改成功"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("删除成功"), std::string::npos) << r.output;
  EXPECT_EQ(read_file(tmp.path() / (number(1) + ".txt")), retyped);
  EXPECT_FALSE(fs::exists(tmp.path() / (number(2) + ".txt")));
  std::multiset<std::string> versions;
  for (const auto& [name, what] : snapshot(history)) versions.insert(what);
  EXPECT_EQ(versions, (std::multiset<std::string>{"file " + record(1),
                                                  "file " + record(2)}));
}

// A record that is a symbolic link: what it named is the version kept, as
// a file of its own, and no link is left in the history to dangle.
TEST(HistoryFaults, ALinkChangedOrDeletedKeepsWhatItNamed) {
  temp_dir tmp;
  tmp.write("one.dat", record(1));
  tmp.write("two.dat", record(2));
  fs::create_symlink("one.dat", tmp.path() / (number(1) + ".txt"));
  fs::create_symlink("two.dat", tmp.path() / (number(2) + ".txt"));
  run_result r = run_labdesk(dialogue(
      tmp.path().string(), modify(1, "a", "1") + " 3 " + number(2) + " 2 1 0"));
  EXPECT_EQ(r.errors, "");
  EXPECT_NE(r.output.find("更改成功"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("删除成功"), std::string::npos) << r.output;
  EXPECT_EQ(read_file(tmp.path() / (number(1) + ".txt")), retyped);
  std::multiset<std::string> versions;
  for (const auto& [name, what] : snapshot(tmp.path() / "history"))
    versions.insert(what);
  EXPECT_EQ(versions, (std::multiset<std::string>{"file " + record(1),
                                                  "file " + record(2)}));
}

// Two attendants' accounts share a group-writable directory: the history
// the first makes, the second may write too.
TEST(HistoryAccounts, TwoAccountsShareOneHistory) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to play two accounts";
  temp_dir tmp;
  fs::path dir = tmp.path() / "lab";
  fs::create_directory(dir);
  ASSERT_EQ(chown(dir.c_str(), 0, 3000), 0);
  ASSERT_EQ(chmod(dir.c_str(), 02775), 0);
  for (int i : {1, 2}) {
    fs::path r = dir / (number(i) + ".txt");
    std::ofstream(r, std::ios::binary) << record(i);
    ASSERT_EQ(chown(r.c_str(), 1000 * i, 3000), 0);
    ASSERT_EQ(chmod(r.c_str(), 0664), 0);
  }
  // Each account modifies the other's record.
  for (int i : {1, 2}) {
    run_options opt = dialogue(dir.string(), modify(3 - i, "a", "0"));
    std::string id = std::to_string(1000 * i);
    opt.wrapper = {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id,
                   "--groups=3000", "--"};
    opt.shell_setup = "umask 022";  // the history's mode is the directory's
    run_result r = run_labdesk(opt);
    EXPECT_NE(r.output.find("更改成功"), std::string::npos)
        << "account " << id << ": " << r.errors;
  }
  struct stat st;
  ASSERT_EQ(stat((dir / "history").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 02775u);
  EXPECT_EQ(st.st_gid, 3000u);
  std::multiset<std::string> kept = kept_in(dir);
  EXPECT_EQ(kept.count(record(1)), 1u);
  EXPECT_EQ(kept.count(record(2)), 1u);
}

// Two stations modify one record at once, and a modification races a
// deletion: every version that was ever the record is the record or in the
// history, and a deleted record never comes back.
TEST(HistoryRaces, EveryVersionIsKeptWhereNamesExchange) {
  for (int round = 0; round < 10; ++round) {
    temp_dir tmp;
    tmp.write(number(1) + ".txt", record(1));
    tmp.write(number(2) + ".txt", record(2));
    auto modifying = [&](int i, const std::string& first) {
      return spawn_labdesk(
          dialogue(tmp.path().string(), modify(i, first, "0")));
    };
    child a = modifying(1, "A"), b = modifying(1, "B"), c = modifying(2, "C");
    child d = spawn_labdesk(
        dialogue(tmp.path().string(), "3 " + number(2) + " 2 1 0"));
    run_result ra = finish(a), rb = finish(b), rc = finish(c), rd = finish(d);
    std::multiset<std::string> kept = kept_in(tmp.path());
    // Whoever was told the change was made: its version is somewhere.
    for (auto [r, first, i] : {std::tuple{&ra, "A", 1}, std::tuple{&rb, "B", 1},
                               std::tuple{&rc, "C", 2}})
      if (r->output.find("更改成功") != std::string::npos) {
        EXPECT_EQ(kept.count(retyped_record_bytes(number(i), first)), 1u)
            << "round " << round << ": " << first << " lost";
      }
    EXPECT_EQ(kept.count(record(1)), 1u) << "round " << round;
    EXPECT_EQ(kept.count(record(2)), 1u) << "round " << round;
    // Deleted is deleted: nothing of 2018000002 is its record now, once the
    // deletion said it removed it after the modification.
    if (rd.output.find("删除成功") != std::string::npos &&
        rc.output.find("更改失败") != std::string::npos) {
      EXPECT_FALSE(fs::exists(tmp.path() / (number(2) + ".txt")))
          << "round " << round << ": a deleted record came back";
    }
  }
}

// SIGKILL at any moment of modifications, deletions and clearings loses no
// version: each is the record, in the history, held aside, or in an
// archive, also after a start hours later has swept the temporaries.
TEST(HistoryKills, ASigkillLosesNoVersion) {
  const std::string session = [] {
    std::string s;
    for (int i = 0; i < 30; ++i) s += modify(i, "n" + std::to_string(i), "1\n");
    for (int i = 30; i < 50; ++i) s += "3 " + number(i) + " 2 1 1\n";
    return s + "9 1 0\n";
  }();
  auto seed = [](const fs::path& d) {
    for (int i = 0; i < 60; ++i)
      std::ofstream(d / (number(i) + ".txt"), std::ios::binary) << record(i);
  };
  int ms;
  {
    temp_dir once;
    seed(once.path());
    auto started = std::chrono::steady_clock::now();
    run_result r = run_labdesk(dialogue(once.path().string(), session));
    ASSERT_EQ(r.status, 0) << r.errors;
    ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - started)
                              .count());
  }
  std::mt19937 rng(20261225);
  for (int k = 0; k < 40; ++k) {
    temp_dir tmp;
    seed(tmp.path());
    child c = spawn_labdesk(dialogue(tmp.path().string(), session));
    int when = static_cast<int>(rng() % static_cast<unsigned>(ms + 1));
    kill_after(c, when);
    // Hours later: every temporary left is stale, and the next run sweeps it.
    for (const auto& [name, what] : snapshot(tmp.path()))
      if (fs::path(name).filename().string().starts_with(".labdesk-") &&
          name.ends_with(".tmp"))
        fs::last_write_time(
            tmp.path() / name,
            fs::file_time_type::clock::now() - std::chrono::hours(3));
    run_labdesk(dialogue(tmp.path().string(), "0\n"));
    std::multiset<std::string> kept = kept_in(tmp.path());
    for (int i = 0; i < 60; ++i)
      ASSERT_GE(kept.count(record(i)), 1u)
          << number(i) << " lost after a kill at " << when << " ms";
  }
}

// labdesk-history over what labdesk kept: the version put back is the
// record, and what was the record is in the history.
TEST(HistoryTool, PutsBackWhatLabdeskKept) {
  temp_dir tmp;
  tmp.write(number(1) + ".txt", record(1));
  ASSERT_EQ(
      run_labdesk(dialogue(tmp.path().string(), modify(1, "a", "0"))).status,
      0);
  std::string version;
  for (const fs::directory_entry& e :
       fs::directory_iterator(tmp.path() / "history"))
    version = e.path().filename().string();
  run_options put = dialogue(tmp.path().string(), "");
  put.binary = LABDESK_HISTORY_BINARY;
  put.args = {"--put-back", version};
  run_result r = run_labdesk(put);
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(read_file(tmp.path() / (number(1) + ".txt")), record(1));
  std::multiset<std::string> kept = kept_in(tmp.path());
  EXPECT_EQ(kept.count(retyped), 1u);
  EXPECT_EQ(kept.count(record(1)), 2u);  // the record, and its version
  run_options list = dialogue(tmp.path().string(), "");
  list.binary = LABDESK_HISTORY_BINARY;
  list.args = {"--student", number(1)};
  r = run_labdesk(list);
  EXPECT_EQ(r.status, 0);
  // The heads, then two lines each for the record, the version put back
  // and the one it replaced.
  EXPECT_EQ(occurrences(r.output, "\n"), 7u) << r.output;
  EXPECT_EQ(r.errors, "");
}

// labdesk-history putting a version back while an attendant changes the
// record: whatever either was told it wrote is the record or in the
// history, as is what was the record before. Raced plainly, then with the
// put-back held between keeping the record and taking its place, where a
// change lands in what the put-back takes out.
TEST(HistoryTool, APutBackRacingAChangeLosesNeither) {
  const std::string put_back_said = "放回为";
  for (bool held : {false, true}) {
    int rounds = held ? 3 : 30, changed_between = 0;
    for (int round = 0; round < rounds; ++round) {
      temp_dir tmp;
      tmp.write(number(1) + ".txt", record(1));
      ASSERT_EQ(run_labdesk(dialogue(tmp.path().string(), modify(1, "a", "0")))
                    .status,
                0);
      std::string version;
      for (const fs::directory_entry& e :
           fs::directory_iterator(tmp.path() / "history"))
        version = e.path().filename().string();
      run_options put = dialogue(tmp.path().string(), "");
      put.binary = LABDESK_HISTORY_BINARY;
      put.args = {"--put-back", version};
      if (held) {
        // The second sync is the new bytes', after the record was kept.
        put.wrapper =
            under_strace({"fsync:delay_enter=2000000:when=2"}, "/dev/null");
        if (put.wrapper.empty()) return;
        put.env = {"ASAN_OPTIONS=detect_leaks=0"};
      }
      child p = spawn_labdesk(put);
      // Held, the change waits until the put-back has kept the record.
      auto versions = [&] {
        return std::distance(fs::directory_iterator(tmp.path() / "history"),
                             fs::directory_iterator());
      };
      for (int waited = 0; held && versions() < 2 && waited < 2000; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      run_result changed =
          run_labdesk(dialogue(tmp.path().string(), modify(1, "B", "0")));
      run_result back = finish(p);
      EXPECT_EQ(back.status, 0) << back.errors;
      std::multiset<std::string> kept = kept_in(tmp.path());
      std::string b = retyped_record_bytes(number(1), "B");
      bool told = changed.output.find("更改成功") != std::string::npos;
      if (told) {
        EXPECT_GE(kept.count(b), 1u) << "round " << round << ": B lost";
      }
      EXPECT_GE(kept.count(retyped), 1u) << "round " << round;
      EXPECT_GE(kept.count(record(1)), 1u) << "round " << round;
      // Held, the change lands between the keeping and the exchange: what
      // was put back took its place, and it went into the history.
      bool after = back.output.find(put_back_said) != std::string::npos &&
                   read_file(tmp.path() / (number(1) + ".txt")) == record(1);
      changed_between += held && told && after;
    }
    if (held) {
      EXPECT_EQ(changed_between, rounds) << "the window was missed";
    }
  }
}

}  // namespace
}  // namespace labdesk::testing
