// labdesk killed with SIGKILL at random moments: what it reported done is on
// disk, and no record is ever half there.

#include <chrono>
#include <fstream>
#include <functional>
#include <random>

#include <gtest/gtest.h>

#include "support/process.h"
#include "support/record_check.h"
#include "support/temp_dir.h"

namespace labdesk {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

constexpr int trials = 60;

// The name of the i-th record without its ending: 7 gives 2018000007. Input and checks both use
// it, so a position in the batch leads to its file.
std::string number(int i) { return std::to_string(2018000000 + i); }

// The search resumes one byte after each match, so overlapping matches count too.
size_t count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1))
    ++n;
  return n;
}

// How long a whole run of `input` takes, to spread the kills over it.
int full_run_ms(const std::string& input,
                const std::function<void(const fs::path&)>& seed) {
  testing::temp_dir tmp;
  seed(tmp.path());
  // The clock starts after the seeding, which is no part of the run that gets killed.
  auto start = std::chrono::steady_clock::now();
  testing::run_labdesk({input, tmp.path().string()});
  auto took = std::chrono::steady_clock::now() - start;
  // Whole milliseconds, rounded down, plus 5, so that some kills can fall at or after the end:
  // 120.7 ms gives 125.
  return static_cast<int>(
             std::chrono::duration_cast<std::chrono::milliseconds>(took)
                 .count()) +
         5;
}

TEST(Crash, KilledBatchEntryLeavesOnlyWholeRecords) {
  std::string input = "1 100";
  for (int i = 0; i < 100; ++i)
    input += " " + number(i) + " 180101 name" + std::to_string(i) +
             " 2019 1 10 8 30 2019 1 10 10 5";
  input += " 0\n";
  auto nothing = [](const fs::path&) {};
  int full = full_run_ms(input, nothing);
  // The seed is fixed, but the moments still depend on the measured length of the run.
  std::mt19937 rng(7);
  for (int t = 0; t < trials; ++t) {
    testing::temp_dir tmp;
    testing::child c = testing::spawn_labdesk({input, tmp.path().string()});
    int at = std::uniform_int_distribution<int>(0, full)(rng);
    testing::run_result r = testing::kill_after(c, at);
    size_t reported = count(r.output, "の输入成功");
    // Entries are made in the order typed, so n reports stand for the first n numbers. Later ones
    // may be there or not, but must be whole if they are.
    for (size_t i = 0; i < reported; ++i)
      EXPECT_TRUE(
          fs::exists(tmp.path() / (number(static_cast<int>(i)) + ".txt")))
          << "reported entry " << i << " is missing, kill at " << at << " ms";
    for (const fs::directory_entry& e : fs::directory_iterator(tmp.path())) {
      std::string name = e.path().filename().string();
      // The length is tested first because size() - 4 would wrap around for a shorter name and
      // substr would throw.
      if (name.size() < 4 || name.substr(name.size() - 4) != ".txt") continue;
      EXPECT_TRUE(testing::is_well_formed_record(
          read_file(e.path()), name.substr(0, name.size() - 4)))
          << name << ", kill at " << at << " ms";
    }
  }
}

TEST(Crash, KilledModificationsLeaveOldOrNewBytes) {
  const int records = 100;
  auto old_bytes = [](int i) {
    return "old record " + std::to_string(i) + "\r\n";
  };
  auto new_lines = [](int i) { return "new" + std::to_string(i) + " b c d e"; };
  // Each word typed becomes a line ending in CR LF: for 7, "new7 b c d e" is stored as new7, b, c,
  // d and e on five lines.
  auto new_bytes = [](int i) {
    return "new" + std::to_string(i) + "\r\nb\r\nc\r\nd\r\ne\r\n";
  };
  auto seed = [&](const fs::path& dir) {
    for (int i = 0; i < records; ++i)
      std::ofstream(dir / (number(i) + ".txt"), std::ios::binary)
          << old_bytes(i);
  };
  std::string input;
  for (int i = 0; i < records; ++i)
    input += "3 " + number(i) + " 1 " + new_lines(i) + " 1\n";
  input += "0\n";
  int full = full_run_ms(input, seed);
  std::mt19937 rng(11);
  for (int t = 0; t < trials; ++t) {
    testing::temp_dir tmp;
    // Every trial needs the old bytes back, or a record left new by an earlier one would prove
    // nothing.
    seed(tmp.path());
    testing::child c = testing::spawn_labdesk({input, tmp.path().string()});
    int at = std::uniform_int_distribution<int>(0, full)(rng);
    testing::run_result r = testing::kill_after(c, at);
    size_t reported = count(r.output, "更改成功");
    for (int i = 0; i < records; ++i) {
      fs::path p = tmp.path() / (number(i) + ".txt");
      // A modification may never leave the name without a file, not even for a moment between old
      // and new.
      ASSERT_TRUE(fs::exists(p)) << i << ", kill at " << at << " ms";
      std::string bytes = read_file(p);
      // With 40 reported, records 0 to 39 must hold the new bytes. From 40 on either is right,
      // since the kill may fall between the change on disk and its report, but a mixture or a cut
      // file is not.
      if (static_cast<size_t>(i) < reported)
        EXPECT_EQ(bytes, new_bytes(i)) << i << ", kill at " << at << " ms";
      else
        EXPECT_TRUE(bytes == old_bytes(i) || bytes == new_bytes(i))
            << i << ", kill at " << at << " ms";
    }
  }
}

}  // namespace
}  // namespace labdesk
