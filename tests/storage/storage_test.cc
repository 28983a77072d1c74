// labdesk on real storage, one station or several at once. LABDESK_STATIONS
// names the record directory as each station sees it, separated by ":"
// (views of one shared directory); LABDESK_BACKING names where its files
// really are, the server's side of a share. Without them the tests run in a
// fresh directory on the local disk. tests/storage/mounted.sh mounts the
// other kinds of file system and runs these tests on them.

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "platform/paths.h"
#include "platform/tar.h"
#include "records/record.h"
#include "support/dialogue_cases.h"
#include "support/process.h"
#include "support/record_check.h"
#include "support/strings.h"
#include "support/temp_dir.h"
#include "support/tools.h"

namespace labdesk::testing {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> split(const char* list) {
  std::vector<fs::path> paths;
  std::string rest = list;
  for (size_t at; !rest.empty();
       rest.erase(0, at == std::string::npos ? at : at + 1)) {
    at = rest.find(':');
    if (at != 0) paths.emplace_back(rest.substr(0, at));
  }
  return paths;
}

// A fresh record directory for one test, as every station sees it.
//
// On a share it is made and removed on the server, so that what one test
// leaves being removed never meets the next test's calls at a station.
class shared_dir {
 public:
  shared_dir() : dir_(backing() ? fs::path(backing()) : stations().front()) {
    for (const fs::path& s : stations()) views_.push_back(s / name());
    real_ = dir_.path();
  }
  // The directory as station `i` sees it, any `i`.
  fs::path station(size_t i) const { return views_[i % views_.size()]; }
  size_t stations_count() const { return views_.size(); }
  // The directory where its files are.
  const fs::path& real() const { return real_; }

 private:
  static const std::vector<fs::path>& stations() {
    static const std::vector<fs::path> s =
        std::getenv("LABDESK_STATIONS")
            ? split(std::getenv("LABDESK_STATIONS"))
            : std::vector<fs::path>{fs::temp_directory_path()};
    return s;
  }
  std::string name() const { return dir_.path().filename().string(); }
  static const char* backing() { return std::getenv("LABDESK_BACKING"); }

  temp_dir dir_;
  std::vector<fs::path> views_;
  fs::path real_;
};

// A run of labdesk at a station, given time for a share's round trips
// under a loaded machine: the limit is for a hang, not for the speed.
run_options at_station(const std::string& dir, const std::string& input) {
  run_options opt = dialogue(dir, input);
  opt.timeout_ms = 120000;
  return opt;
}

std::string number(int i) { return std::to_string(2018000000 + i); }

const std::string times = " 2019 1 10 8 30 2019 1 10 10 5";

std::string entry_of(int i, const std::string& name) {
  return " " + number(i) + " 180101 " + name + times;
}

student student_of(int i, const std::string& name) {
  return student{number(i),
                 "180101",
                 name,
                 {"2019", "1", "10", "8", "30"},
                 {"2019", "1", "10", "10", "5"}};
}

bool is_temporary(const std::string& name) {
  return name.rfind(".labdesk-", 0) == 0;
}

// The record files of `dir` by number, and whether anything else is there.
std::map<std::string, std::string> records_in(const fs::path& dir) {
  std::map<std::string, std::string> records;
  for (const auto& [name, what] : snapshot(dir)) {
    EXPECT_FALSE(is_temporary(fs::path(name).filename().string()))
        << name << " left in " << dir;
    // The history and the archives are below: records are at the top.
    if (name.find('/') == std::string::npos && name.size() > 4 &&
        name.ends_with(".txt"))
      records[name.substr(0, name.size() - 4)] = what.substr(5);  // "file "
  }
  return records;
}

// Every byte string under `dir`: its records, its history and the members
// of its archives, where nothing that left the directory may be lost.
std::multiset<std::string> kept_in(const fs::path& dir) {
  std::multiset<std::string> kept;
  for (const auto& [name, what] : snapshot(dir)) {
    if (!what.starts_with("file ")) continue;
    if (!name.starts_with("archive/")) {
      kept.insert(what.substr(5));
      continue;
    }
    opened_path file = open_path((dir / name).string());
    if (!file.file) continue;
    tar_reader in(*file.file);
    tar_member m;
    while (in.next(1 << 20, &m) == status::ok) kept.insert(m.bytes);
  }
  return kept;
}

// Whether the file system under `dir`, as this station sees it, can exchange
// two names.
bool can_exchange(const fs::path& dir) {
  fs::path a = dir / ".exchange-a", b = dir / ".exchange-b";
  std::ofstream(a) << "a";
  std::ofstream(b) << "b";
  bool ok =
      renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
  fs::remove(a);
  fs::remove(b);
  return ok;
}

// Every dialogue case that any file system can hold, on this one.
class StorageCases : public ::testing::TestWithParam<dialogue_case> {};

// A share is given time for its round trips: the limit is for a hang.
TEST_P(StorageCases, OutputAndFilesAreExact) {
  shared_dir dir;
  check_case(GetParam(), dir.real(), dir.station(0), 120000);
}

std::vector<dialogue_case> plain_cases() {
  std::vector<dialogue_case> cases;
  for (const dialogue_case& c : all_cases({utf8_locale, gbk_locale}))
    if (needs_only_plain_files(c)) cases.push_back(c);
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, StorageCases,
                         ::testing::ValuesIn(plain_cases()),
                         [](const auto& info) {
                           return test_name(info.param);
                         });

TEST(Races, EightAttendantsEnteringOneNumberMakeOneRecord) {
  for (int round = 0; round < 5; ++round) {
    shared_dir dir;
    std::vector<child> children;
    for (int i = 0; i < 8; ++i)
      children.push_back(spawn_labdesk(at_station(
          dir.station(i).string(),
          "1 1" + entry_of(0, "name" + std::to_string(i)) + " 0\n")));
    std::string all;
    for (child& c : children) {
      run_result r = finish(c);
      EXPECT_TRUE(r.exited && r.status == 0) << r.errors;
      all += r.output;
    }
    EXPECT_EQ(occurrences(all, "の输入成功"), 1u) << all;
    EXPECT_EQ(occurrences(all, "之前存储过该同学信息"), 7u);
    auto records = records_in(dir.real());
    ASSERT_EQ(records.size(), 1u);
    // Exactly the record of one of the eight, whole.
    int whole = 0;
    for (int i = 0; i < 8; ++i)
      whole += records[number(0)] ==
               record_bytes(student_of(0, "name" + std::to_string(i)));
    EXPECT_EQ(whole, 1);
  }
}

TEST(Races, TwoStationsEnteringFortyEachAtOnce) {
  // Different numbers: a number that the other station took first ends the
  // attempt before its class is asked, and the typed-ahead rest of that
  // student would then answer other prompts. Racing for one number is the
  // test above.
  shared_dir dir;
  std::vector<child> children;
  for (int s = 0; s < 2; ++s) {
    std::string input = "1 40";
    for (int i = 40 * s; i < 40 * s + 40; ++i)
      input += entry_of(i, "station" + std::to_string(s));
    children.push_back(
        spawn_labdesk(at_station(dir.station(s).string(), input + " 0\n")));
  }
  for (int s = 0; s < 2; ++s) {
    run_result r = finish(children[s]);
    EXPECT_TRUE(r.exited && r.status == 0) << r.errors;
    EXPECT_EQ(occurrences(r.output, "の输入成功"), 40u) << s;
  }
  // Every record whole, as its station wrote it.
  auto records = records_in(dir.real());
  EXPECT_EQ(records.size(), 80u);
  for (int i = 0; i < 80; ++i)
    EXPECT_EQ(records[number(i)],
              record_bytes(student_of(i, "station" + std::to_string(i / 40))))
        << number(i);
}

const std::string retyped = retyped_record_bytes(number(1), "new");

// The modification of the record of `id` to the name `name`, then `then`.
std::string modify(const std::string& id, const std::string& name,
                   const std::string& then) {
  return "3 " + id + " 1 " + retyped_record(id, name) + " " + then;
}

// A modification held in the middle of its write, at the sync of the new
// bytes, while another station removes the record with `remover`.
struct held_modification {
  bool succeeded;  // "更改成功"
  bool record_back;
};

held_modification modify_while_removed(const std::string& remover) {
  shared_dir dir;
  std::ofstream(dir.real() / (number(1) + ".txt"), std::ios::binary)
      << sample_record(number(1), "180101", "old");
  run_options opt =
      at_station(dir.station(0).string(), modify(number(1), "new", "0\n"));
  opt.wrapper = under_strace({"fsync:delay_enter=1500000:when=1"});
  opt.env = {"ASAN_OPTIONS=detect_leaks=0"};  // LeakSanitizer and a tracer
  child modifier = spawn_labdesk(opt);
  std::string seen;
  EXPECT_TRUE(read_until_shown(modifier, seen, "请输入学生新信息"));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  run_result removed =
      run_labdesk(at_station(dir.station(1).string(), remover));
  EXPECT_TRUE(removed.output.find("删除成功") != std::string::npos ||
              removed.output.find("清除成功") != std::string::npos)
      << removed.output;
  run_result r = finish(modifier);
  EXPECT_TRUE(r.exited && r.status == 0) << r.errors;
  auto records = records_in(dir.real());
  bool back = records.count(number(1)) != 0;
  if (back) {
    EXPECT_EQ(records[number(1)], retyped);
  }
  return {(seen + r.output).find("更改成功") != std::string::npos, back};
}

TEST(Races, AModificationNeverBringsBackARemovedRecordWhereNamesExchange) {
  shared_dir dir;
  bool exchange = can_exchange(dir.station(0));
  for (const char* remover : {"3 2018000001 2 1 0\n", "9 1 0\n"}) {
    held_modification m = modify_while_removed(remover);
    if (exchange) {
      EXPECT_FALSE(m.succeeded) << remover;
      EXPECT_FALSE(m.record_back) << remover;
    } else {
      // Without an exchange the rename recreates the record whole; the
      // README says so.
      EXPECT_EQ(m.succeeded, m.record_back) << remover;
      std::cout << "no exchange here: the record "
                << (m.record_back ? "came back" : "stayed removed") << "\n";
    }
  }
}

TEST(Races, ModificationsAgainstDeletionsAndAClearing) {
  const char* env = std::getenv("LABDESK_RACE_RECORDS");
  const int seeded = env ? std::atoi(env) : 5000;
  shared_dir dir;
  bool exchange = can_exchange(dir.station(0));
  for (int i = 0; i < seeded; ++i)
    std::ofstream(dir.real() / (number(i) + ".txt"), std::ios::binary)
        << sample_record(number(i), "180101", "old");
  // Station 0 modifies every 25th record, from the last down to the 100th;
  // station 1 deletes the first 100 and then clears all, from the first up.
  // The modifications race the clearing, not the deletions: where names do
  // not exchange (exFAT), a rename over a record is not atomic, and a
  // deletion of that very record may find it missing for an instant.
  std::string modifying, removing;
  for (int i = seeded - 1; i >= 100; i -= 25)
    modifying += modify(number(i), "new", "1\n");
  for (int i = 0; i < 100; ++i) removing += "3 " + number(i) + " 2 1 1\n";
  run_options modifying_run =
      at_station(dir.station(0).string(), modifying + "0\n");
  run_options removing_run =
      at_station(dir.station(1).string(), removing + "9 1 0\n");
  child modifier = spawn_labdesk(modifying_run);
  child remover = spawn_labdesk(removing_run);
  run_result removed = finish(remover);
  run_result modified = finish(modifier);
  EXPECT_TRUE(removed.exited && removed.status == 0) << removed.errors;
  EXPECT_TRUE(modified.exited && modified.status == 0) << modified.errors;
  EXPECT_EQ(occurrences(removed.output, "删除成功"), 100u);
  // Each change said to be made is somewhere: the record, the history, or
  // the archive the clearing made. The answers come in the order typed.
  std::multiset<std::string> kept = kept_in(dir.real());
  size_t at = 0;
  for (int i = seeded - 1; i >= 100; i -= 25) {
    size_t ok = modified.output.find("更改成功", at);
    size_t failed = modified.output.find("更改失败", at);
    if (ok == std::string::npos && failed == std::string::npos) break;
    at = std::min(ok, failed) + 1;
    if (ok < failed) {
      EXPECT_GE(kept.count(retyped_record_bytes(number(i), "new")), 1u)
          << number(i) << " was said changed and is in no file";
    }
  }
  auto records = records_in(dir.real());
  for (const auto& [id, bytes] : records)
    EXPECT_TRUE(bytes == retyped_record_bytes(id, "new") ||
                bytes == sample_record(id, "180101", "old"))
        << id << " is torn: " << bytes;
  // The clearing tells the truth about what it left, and where names
  // exchange nothing comes back after it: a listing while another station
  // renames may skip a name, so some may be left, but never unreported.
  size_t reported_left = 0;
  if (removed.output.find("清除成功") == std::string::npos) {
    size_t at = removed.output.find("个文件未能清除");
    ASSERT_NE(at, std::string::npos) << removed.output;
    size_t start = removed.output.find_last_not_of("0123456789", at - 1) + 1;
    reported_left = std::stoul(removed.output.substr(start, at - start));
  }
  if (exchange) {
    EXPECT_EQ(records.size(), reported_left) << "records came back";
  } else {
    EXPECT_GE(records.size(), reported_left);
    std::cout << "no exchange here: " << records.size() - reported_left
              << " records came back whole after the clearing\n";
  }
}

// The history across stations. One after another, every version a station
// replaced or deleted is kept. Racing on one record, where names exchange
// each version that was ever the record is kept; elsewhere a station may
// rename its version over one the other had just put there, which is then
// lost: at most one of the two, and never the version both replaced.
TEST(Races, TheHistoryKeepsWhatEachStationReplaced) {
  {
    shared_dir dir;
    std::ofstream(dir.real() / (number(1) + ".txt"), std::ios::binary)
        << sample_record(number(1), "180101", "old");
    for (auto [s, input] :
         {std::pair{0, modify(number(1), "v1", "0\n")},
          std::pair{1, modify(number(1), "v2", "0\n")},
          std::pair{0, std::string("3 2018000001 2 1 0\n")}}) {
      run_result r = run_labdesk(at_station(dir.station(s).string(), input));
      EXPECT_EQ(occurrences(r.output, "成功"), 1u) << input << r.errors;
    }
    std::multiset<std::string> history;
    for (const auto& [name, what] : snapshot(dir.real()))
      if (name.starts_with("history/")) history.insert(what.substr(5));
    EXPECT_EQ(history, (std::multiset<std::string>{
                           sample_record(number(1), "180101", "old"),
                           retyped_record_bytes(number(1), "v1"),
                           retyped_record_bytes(number(1), "v2")}));
    EXPECT_TRUE(records_in(dir.real()).empty());
  }
  shared_dir dir;
  bool exchange = can_exchange(dir.station(0));
  // More rounds measure how often a share without exchange loses one.
  const char* env = std::getenv("LABDESK_RACE_ROUNDS");
  const int rounds = env ? std::atoi(env) : 10;
  int lost = 0, refused = 0;
  for (int round = 0; round < rounds; ++round) {
    std::string old = sample_record(number(round), "180101", "old");
    std::ofstream(dir.real() / (number(round) + ".txt"), std::ios::binary)
        << old;
    std::vector<child> racing;
    for (int s = 0; s < 2; ++s)
      racing.push_back(spawn_labdesk(
          at_station(dir.station(s).string(),
                     modify(number(round), "s" + std::to_string(s), "0\n"))));
    std::vector<std::string> made;
    for (int s = 0; s < 2; ++s) {
      std::string said = finish(racing[s]).output;
      if (said.find("更改成功") != std::string::npos)
        made.push_back(
            retyped_record_bytes(number(round), "s" + std::to_string(s)));
      // The station that saw its change replaced at once says so.
      refused += said.find("更改失败") != std::string::npos;
    }
    std::multiset<std::string> kept;
    for (const auto& [name, what] : snapshot(dir.real()))
      if (name.starts_with("history/" + number(round)) ||
          name == number(round) + ".txt")
        kept.insert(what.substr(5));
    EXPECT_GE(kept.count(old), 1u) << "round " << round;
    int missing = 0;
    for (const std::string& m : made) missing += kept.count(m) == 0;
    EXPECT_LE(missing, 1) << "round " << round;
    if (exchange) {
      EXPECT_EQ(missing, 0) << "round " << round;
    }
    lost += missing;
  }
  if (!exchange)
    std::cout << "no exchange here: of " << 2 * rounds
              << " racing modifications, " << lost
              << " said they were made and lost their version, " << refused
              << " said they failed\n";
}

// The sign-in desk at two stations, its clock pinned by libfaketime.
run_options at_desk(const fs::path& station, const std::string& when,
                    const std::string& typed) {
  run_options opt = at_station(station.string(), typed);
  opt.binary = LABDESK_CHECKIN_BINARY;
  opt.env = {std::string("LD_PRELOAD=") + FAKETIME_LIBRARY, "FAKETIME=" + when,
             "ASAN_OPTIONS=verify_asan_link_order=0"};
  return opt;
}

// A student signs in at one desk and out at the other; scanned at both at
// once, the student is signed in once.
TEST(Desks, TwoDesksShareTheirStudents) {
  if (::access(FAKETIME_LIBRARY, R_OK) != 0)
    GTEST_SKIP() << "libfaketime is missing: install faketime";
  forget_dead_faketimes();
  shared_dir dir;
  std::ofstream(dir.real() / (number(1) + ".txt"), std::ios::binary)
      << sample_record(number(1), "180101", "a");
  run_result in = run_labdesk(
      at_desk(dir.station(0), "2019-03-01 08:00:00", number(1) + "\n"));
  EXPECT_NE(in.output.find("签到 08:00"), std::string::npos) << in.output;
  run_result out = run_labdesk(
      at_desk(dir.station(1), "2019-03-01 09:30:00", number(1) + "\n"));
  EXPECT_NE(out.output.find("08:00 至 09:30，90 分钟"), std::string::npos)
      << out.output << out.errors;
  EXPECT_FALSE(fs::exists(dir.real() / "open" / number(1)));
  EXPECT_NE(read_file(dir.real() / (number(1) + ".txt"))
                .find("2019\xC4\xEA"
                      "3\xD4\xC2"
                      "1\xC8\xD5"
                      "9\xCA\xB1"
                      "30\xB7\xD6"),
            std::string::npos);

  bool exchange = can_exchange(dir.station(0));
  int both_told = 0;
  for (int round = 0; round < 5; ++round) {
    std::vector<child> both;
    for (size_t s = 0; s < 2; ++s)
      both.push_back(spawn_labdesk(
          at_desk(dir.station(s), "2019-03-02 10:00:00", number(1) + "\n")));
    int in_count = 0, elsewhere = 0;
    std::string said;
    for (child& c : both) {
      run_result r = finish(c);
      said += r.output + r.errors + "\n";
      in_count += r.output.find("签到 10:00") != std::string::npos;
      // The other desk lost the race, or came just after and saw the
      // open use: a card read twice.
      elsewhere += r.output.find("已在另一个签到台签到") != std::string::npos ||
                   r.output.find("刚刚已签到") != std::string::npos;
    }
    // Where a new name is claimed with O_EXCL through FUSE (smbnetfs),
    // both desks may be told they signed the student in; they wrote the
    // same bytes at the same minute, and one open use is left.
    if (exchange) {
      EXPECT_EQ(in_count, 1) << "round " << round;
      EXPECT_EQ(elsewhere, 1) << "round " << round;
    } else {
      EXPECT_GE(in_count, 1) << "round " << round << "\n" << said;
      EXPECT_EQ(in_count + elsewhere, 2) << "round " << round << "\n" << said;
      both_told += in_count == 2;
    }
    std::vector<std::string> open;
    for (const auto& e : fs::directory_iterator(dir.real() / "open"))
      if (e.is_regular_file() && !e.path().filename().string().starts_with("."))
        open.push_back(e.path().filename().string());
    EXPECT_EQ(open, std::vector<std::string>{number(1)}) << "round " << round;
    fs::remove(dir.real() / "open" / number(1));
  }
  if (!exchange)
    std::cout << "no exchange here: in " << both_told
              << " of 5 rounds both desks said they signed the student in\n";
}

// Killed at random moments of signing in and out, the desk loses no use
// and never keeps one twice: each is open, the record, or in the
// history, and an open use and a record of the same start are one.
TEST(Desks, AKilledDeskLosesNoUse) {
  if (::access(FAKETIME_LIBRARY, R_OK) != 0)
    GTEST_SKIP() << "libfaketime is missing: install faketime";
  shared_dir dir;
  std::ofstream(dir.real() / (number(1) + ".txt"), std::ios::binary)
      << sample_record(number(1), "180101", "a");
  std::srand(20261225);
  // Signed in: an empty file is a claim a kill left (exFAT), no use.
  auto signed_in = [&] {
    fs::path open = dir.real() / "open" / number(1);
    return fs::exists(open) && fs::file_size(open) > 0;
  };
  int hour = 8, uses = 0, killed = 0;
  std::string log;  // what the runs after a kill said
  for (int round = 0; round < 20; ++round, ++hour) {
    // In at hour:00, out at hour:30, killed somewhere in either.
    for (int half : {0, 30}) {
      char when[32];
      std::snprintf(when, sizeof when, "2019-03-%02d %02d:%02d:00",
                    1 + hour / 24, hour % 24, half);
      child c =
          spawn_labdesk(at_desk(dir.station(round), when, number(1) + "\n"));
      killed += kill_after(c, std::rand() % 8).signal == SIGKILL;
      forget_dead_faketimes();
      // Whatever the kill cut short is finished by the next run.
      run_result again =
          run_labdesk(at_desk(dir.station(round + 1), when, "\n"));
      EXPECT_TRUE(again.exited) << again.errors;
      if (half == 30) {
        // Not signed out: sign out now, at the half hour.
        if (signed_in()) {
          run_result r =
              run_labdesk(at_desk(dir.station(round), when, number(1) + "\n"));
          log += std::string(when) + " out: " + r.output + r.errors + "\n";
        }
        ++uses;
      } else if (!signed_in()) {
        run_result r =
            run_labdesk(at_desk(dir.station(round), when, number(1) + "\n"));
        log += std::string(when) + " in: " + r.output + r.errors + "\n";
      }
    }
  }
  // Every use kept: the record and the history's versions, but the first
  // record, are the uses of the rounds, each of its own hour. A version
  // kept twice (a sign-out killed after keeping the old record, then made
  // again) is one version to the report.
  std::set<std::string> kept;
  kept.insert(read_file(dir.real() / (number(1) + ".txt")));
  for (const auto& e : fs::directory_iterator(dir.real() / "history"))
    if (!e.path().filename().string().starts_with("."))
      kept.insert(read_file(e.path()));
  kept.erase(sample_record(number(1), "180101", "a"));
  // A claim a crash left empty (exFAT through FUSE) holds no version.
  kept.erase("");
  EXPECT_EQ(kept.size(), static_cast<size_t>(uses)) << log;
  EXPECT_FALSE(signed_in());
  std::cout << killed << " of 40 desks killed before they were done\n";
}

// exFAT and sshfs give modes their own way: a new record must get what a
// file created there under the same umask gets, as 0666 less the umask.
TEST(Modes, ANewRecordGetsTheModeOfAFileCreatedHere) {
  for (const char* umask : {"022", "002", "077"}) {
    shared_dir dir;
    run_options opt =
        at_station(dir.station(0).string(), "1 1" + entry_of(1, "z") + " 0\n");
    opt.shell_setup = std::string("umask ") + umask;
    run_result r = run_labdesk(opt);
    ASSERT_NE(r.output.find("の输入成功"), std::string::npos) << r.errors;
    run_options made = at_station(dir.station(0).string(), "");
    made.binary = "/bin/sh";
    made.args = {"-c", std::string("umask ") + umask + " && : > reference"};
    ASSERT_EQ(run_labdesk(made).status, 0);
    struct stat record, reference;
    ASSERT_EQ(stat((dir.real() / (number(1) + ".txt")).c_str(), &record), 0);
    ASSERT_EQ(stat((dir.real() / "reference").c_str(), &reference), 0);
    EXPECT_EQ(record.st_mode & 07777, reference.st_mode & 07777)
        << "umask " << umask;
  }
}

// The members of the archive `tar` that are files of the directory, by
// name: not the one that says when it was made.
std::map<std::string, std::string> members_of(const fs::path& tar) {
  std::map<std::string, std::string> members;
  opened_path file = open_path(tar.string());
  EXPECT_TRUE(file.file) << tar;
  if (!file.file) return members;
  tar_reader back(*file.file);
  EXPECT_TRUE(back.ok()) << back.error();
  tar_member m;
  while (back.ok() && back.next(1 << 20, &m) == status::ok)
    if (m.name != ".labdesk-archive") members[m.name] = m.bytes;
  return members;
}

// An archive made and the directory cleared through one station, the
// archive read back through another: the records are all in it, byte for
// byte, and gone from the directory.
TEST(Archive, ArchiveAndClearHere) {
  shared_dir dir;
  std::map<std::string, std::string> seeded;
  for (int i = 0; i < 50; ++i) {
    std::string bytes = record_bytes(student_of(i, "z"));
    std::ofstream(dir.real() / (number(i) + ".txt"), std::ios::binary) << bytes;
    seeded[number(i) + ".txt"] = bytes;
  }
  run_options opt = at_station(dir.station(0).string(), "");
  opt.binary = LABDESK_ARCHIVE_BINARY;
  opt.args = {"--clear"};
  run_result r = run_labdesk(opt);
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_NE(r.output.find("并从目录中删除了其中 50 个"), std::string::npos)
      << r.output;
  EXPECT_TRUE(records_in(dir.real()).empty());
  std::vector<fs::path> made;
  for (const fs::directory_entry& e :
       fs::directory_iterator(dir.station(1) / "archive"))
    made.push_back(e.path());
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(members_of(made[0]), seeded);
}

// A GBK file name written at one station is the same bytes on the
// server's disk and at the other station (Samba: with unix charset GBK on
// the server and local_charset=GBK at each station), where the file
// system can hold it at all.
TEST(Names, AGbkNameIsTheSameBytesEverywhere) {
  shared_dir dir;
  const std::string name = "\xD5\xC5\xC8\xFD.txt";  // 张三.txt
  if (!(std::ofstream(dir.station(0) / name, std::ios::binary)
        << sample_record(number(1), "180101", "\xD5\xC5\xC8\xFD"))) {
    // exFAT keeps names as UTF-16: exfat-fuse refuses bytes not UTF-8.
    std::cout << "a GBK name cannot be made here: " << std::strerror(errno)
              << "\n";
    return;
  }
  for (const fs::path& where : {dir.real(), dir.station(1)}) {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(where))
      names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{name}) << where;
  }
}

// The members of the one archive of `dir`, if one was made, by name; the
// archive goes.
std::map<std::string, std::string> only_archive(const fs::path& dir) {
  std::vector<fs::path> made;
  if (fs::exists(dir / "archive"))
    for (const fs::directory_entry& e : fs::directory_iterator(dir / "archive"))
      made.push_back(e.path());
  EXPECT_LE(made.size(), 1u);
  std::map<std::string, std::string> members;
  if (!made.empty()) members = members_of(made[0]);
  fs::remove_all(dir / "archive");
  return members;
}

// Station B enters a student, changes the record and deletes it; right
// after each step station A searches by class and by name, looks the
// number up and archives. Mounted as the README says, A finds each change
// at once. With a share's own defaults (LABDESK_CACHED) the test says what
// A missed and how long an entry took to show in a class search.
TEST(Visibility, AStationFindsAtOnceWhatAnotherJustDid) {
  shared_dir dir;
  const bool cached = std::getenv("LABDESK_CACHED") != nullptr;
  const std::string n = number(7), shown = "学号:" + n;
  struct step {
    const char* what;
    std::string input;       // typed at station B
    std::string clas, name;  // the record's after it, if any
    std::string gone_clas;   // a class it no longer has
  };
  const step steps[] = {
      {"entry", "1 1" + entry_of(7, "seen") + " 0\n", "180101", "seen", ""},
      {"modification",
       "3 " + n + " 1 学号:" + n +
           " 班级:180102 姓名:changed 上机时间:2019年1月10日8时30分"
           " 下机时间:2019年1月10日10时5分 0\n",
       "180102", "changed", "180101"},
      {"deletion", "3 " + n + " 2 1 0\n", "", "", "180102"},
  };
  auto finds = [&](const std::string& input) {
    return run_labdesk(at_station(dir.station(0).string(), input + " 0\n"))
               .output.find(shown) != std::string::npos;
  };
  // What A finds of the record as `s` leaves it: each look, and whether
  // it found that.
  auto look = [&](const step& s, bool archive_too) {
    bool there = !s.clas.empty();
    std::vector<std::pair<std::string, bool>> looks = {
        {"look-up by number", finds("4 1 " + n) == there}};
    if (there) {
      looks.push_back({"class search", finds("4 3 " + s.clas)});
      looks.push_back({"name search", finds("4 2 " + s.name)});
    }
    if (!s.gone_clas.empty())
      looks.push_back(
          {"class search for the old class", !finds("4 3 " + s.gone_clas)});
    if (cached && archive_too && std::string(s.what) == "entry" &&
        !looks[1].second) {
      auto began = std::chrono::steady_clock::now();
      while (!finds("4 3 " + s.clas) &&
             std::chrono::steady_clock::now() - began <
                 std::chrono::seconds(60))
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
      std::cout << "the entry showed in a class search at station A after "
                << std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now() - began)
                           .count() /
                       1000.0
                << " s more\n";
    }
    // Last: writing at A shows A the directory afresh.
    if (!archive_too) return looks;
    run_options archive = at_station(dir.station(0).string(), "");
    archive.binary = LABDESK_ARCHIVE_BINARY;
    EXPECT_EQ(run_labdesk(archive).status, 0);
    std::string bytes = there ? read_file(dir.real() / (n + ".txt")) : "";
    auto members = only_archive(dir.station(0));
    auto member = members.find(n + ".txt");
    looks.push_back(
        {"archive", there ? member != members.end() && member->second == bytes
                          : member == members.end()});
    return looks;
  };
  std::vector<std::string> missed;
  for (const step& s : steps) {
    look(s, false);  // A has just looked, as an attendant would have
    run_result b = run_labdesk(at_station(dir.station(1).string(), s.input));
    ASSERT_TRUE(b.exited && b.status == 0) << b.errors;
    auto looks = look(s, true);
    for (const auto& [look, right] : looks)
      if (!right) missed.push_back(std::string(s.what) + ": " + look);
  }
  std::string all;
  for (const std::string& m : missed) all += "  " + m + "\n";
  if (cached)
    std::cout << "with the share's defaults station A missed "
              << (missed.empty() ? "nothing\n" : ":\n" + all);
  else
    EXPECT_TRUE(missed.empty()) << "station A missed:\n" << all;
}

// Run by tests/storage/mounted.sh on a file system of 64 KiB of its own.
TEST(FullDisk, EntryAndModificationFailCleanlyThenWorkOnceThereIsRoom) {
  shared_dir dir;
  fs::path record = dir.real() / (number(1) + ".txt");
  std::ofstream(record, std::ios::binary)
      << sample_record(number(1), "180101", "old");
  fs::path filler = dir.real() / "filler";
  // Filling anything bigger would fill a disk others need, for minutes.
  struct statvfs fs_room;
  ASSERT_EQ(statvfs(dir.real().c_str(), &fs_room), 0);
  if (static_cast<uint64_t>(fs_room.f_bavail) * fs_room.f_frsize > (16u << 20))
    GTEST_SKIP() << "needs a small file system of its own: run it through "
                    "tests/storage/mounted.sh";
  {
    int fd = open(filler.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    std::string block(4096, 'f');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    close(fd);
  }
  const std::string input =
      "1 1" + entry_of(2, "li") + " 1 " + modify(number(1), "new", "0\n");
  auto before = snapshot(dir.real());
  run_result full = run_labdesk(at_station(dir.station(0).string(), input));
  EXPECT_TRUE(full.exited && full.status == 0) << full.errors;
  EXPECT_NE(full.output.find("cann't build a web"), std::string::npos);
  EXPECT_NE(full.output.find("更改失败\n"), std::string::npos);
  EXPECT_EQ(occurrences(full.output, "成功"), 0u);
  EXPECT_EQ(without_empty_history(snapshot(dir.real())), before);

  fs::remove(filler);
  run_result room = run_labdesk(at_station(dir.station(0).string(), input));
  EXPECT_NE(room.output.find("の输入成功"), std::string::npos);
  EXPECT_NE(room.output.find("更改成功\n"), std::string::npos);
  auto records = records_in(dir.real());
  EXPECT_EQ(records[number(1)], retyped);
  EXPECT_EQ(records[number(2)], record_bytes(student_of(2, "li")));
}

}  // namespace
}  // namespace labdesk::testing
