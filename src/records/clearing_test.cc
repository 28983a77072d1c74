#include "records/clearing.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <set>

#include "platform/posix_dir.h"
#include "support/faulty_dir.h"
#include "support/ghost_dir.h"
#include "support/memory_dir.h"
#include "support/session.h"
#include "support/temp_dir.h"

namespace labdesk {
namespace {

const std::string choices = "继续执行清楚数据-1\n退出清楚数据-0\n";

// What stands in for the archive here: every record file listed is removed,
// as an archive that was made lets it be, and those the disk refused are
// the ones kept.
archive_first removing_each(record_dir& dir) {
  return [&dir]() -> std::optional<std::vector<std::string>> {
    std::vector<std::string> names, kept;
    // What a listing cut short gave is all it archives.
    static_cast<void>(dir.list(".txt", &names));
    for (const std::string& n : names)
      if (dir.remove(n) == status::failed) kept.push_back(n);
    return kept;
  };
}

// An archive that cannot be made: nothing may go.
std::optional<std::vector<std::string>> no_archive() { return std::nullopt; }

struct Clearing : ::testing::Test {
  memory_dir dir;
  testing::faulty_dir io{dir};
  void SetUp() override {
    dir.put("1.txt", "a");
    dir.put("2.txt", "b");
    dir.put("3.txt", "c");
    dir.put("keep.doc", "d");
  }
  std::vector<std::string> left() {
    std::vector<std::string> names;
    for (const auto& [name, e] : dir.entries) names.push_back(name);
    return names;
  }
};

TEST_F(Clearing, AnswerZeroTouchesNothing) {
  testing::session s("0");
  EXPECT_EQ(empty(s.con, dir, removing_each(dir)), flow::go_on);
  EXPECT_EQ(s.shown(), choices);
  EXPECT_EQ(dir.touched, std::vector<std::string>{});
}

TEST_F(Clearing, AnyOtherNumberRemovesEveryTxtFile) {
  for (const char* answer : {"1", "2", "-1"}) {
    SetUp();
    testing::session s(answer);
    EXPECT_EQ(empty(s.con, dir, removing_each(dir)), flow::go_on);
    EXPECT_EQ(s.shown(), choices + "清除成功\n");
    EXPECT_EQ(left(), std::vector<std::string>{"keep.doc"});
  }
}

// Removed first by another station: no failure, and nothing left.
TEST_F(Clearing, FilesRemovedMeanwhileAreNoFailure) {
  io.f.vanish_before_removal = {"1.txt", "3.txt"};
  testing::session s("1");
  EXPECT_EQ(empty(s.con, io, removing_each(io)), flow::go_on);
  EXPECT_EQ(s.shown(), choices + "清除成功\n");
  EXPECT_EQ(left(), std::vector<std::string>{"keep.doc"});
}

TEST_F(Clearing, CountsTheFilesThatStayed) {
  io.f.fail_removal_of = {"1.txt", "3.txt"};
  testing::session s("1");
  EXPECT_EQ(empty(s.con, io, removing_each(io)), flow::go_on);
  EXPECT_EQ(s.shown(), choices + "2个文件未能清除\n");
  EXPECT_EQ(left(), (std::vector<std::string>{"1.txt", "3.txt", "keep.doc"}));
}

TEST_F(Clearing, RemovesStaleTemporariesThenListsAgainToCheck) {
  testing::session s("1");
  EXPECT_EQ(empty(s.con, dir, removing_each(dir)), flow::go_on);
  EXPECT_EQ(dir.touched,
            (std::vector<std::string>{
                "remove stale temporaries", "list .txt", "list .txt",
                "remove 1.txt", "remove 2.txt", "remove 3.txt", "list .txt"}));
}

// Nothing is removed unless it is in an archive: an archive that cannot be
// made leaves every record, and they all count as not cleared.
TEST_F(Clearing, AnArchiveThatCannotBeMadeRemovesNothing) {
  testing::session s("1");
  EXPECT_EQ(empty(s.con, dir, no_archive), flow::go_on);
  EXPECT_EQ(s.shown(), choices + "3个文件未能清除\n");
  EXPECT_EQ(left().size(), 4u);
}

TEST_F(Clearing, NothingIsArchivedUnlessThereAreRecordsAndItIsConfirmed) {
  int asked = 0;
  archive_first counted = [&]() -> std::optional<std::vector<std::string>> {
    ++asked;
    return std::vector<std::string>{};
  };
  testing::session no("0");
  EXPECT_EQ(empty(no.con, dir, counted), flow::go_on);
  memory_dir none;
  testing::session nothing("1");
  EXPECT_EQ(empty(nothing.con, none, counted), flow::go_on);
  EXPECT_EQ(nothing.shown(), choices + "无数据可清除\n");
  EXPECT_EQ(asked, 0);
}

TEST_F(Clearing, AListingCutShortIsNoSuccess) {
  // The first listing sees 1.txt and 2.txt only; 3.txt stays.
  io.f.listing_breaks_after = 2;
  testing::session s("1");
  EXPECT_EQ(empty(s.con, io, removing_each(io)), flow::go_on);
  EXPECT_EQ(s.shown(), choices + "1个文件未能清除\n");
  EXPECT_EQ(left(), (std::vector<std::string>{"3.txt", "keep.doc"}));
}

// Only a complete second look can say that nothing is left; one cut short
// counts what it saw and every removal the disk refused. The listings are
// the clearing's own, the archive's (here the stand-in's), the second look.
TEST_F(Clearing, TheSecondLookDecides) {
  struct {
    const char* what;
    std::map<int, size_t> breaks_on;
    std::set<std::string> refused;
    std::string said;
    size_t left;
  } cases[] = {
      {"first cut short after every name, second complete and empty",
       {{0, 3}},
       {},
       "清除成功\n",
       1},
      {"second cut short at once", {{2, 0}}, {}, "0个文件未能清除\n", 1},
      {"second cut short at once, a removal refused",
       {{2, 0}},
       {"2.txt"},
       "1个文件未能清除\n",
       2},
      {"second cut short after the refused one",
       {{2, 1}},
       {"1.txt", "3.txt"},
       "2个文件未能清除\n",
       3},
      {"complete, a removal refused", {}, {"3.txt"}, "1个文件未能清除\n", 2},
  };
  for (const auto& c : cases) {
    memory_dir d;
    for (const char* n : {"1.txt", "2.txt", "3.txt", "keep.doc"}) d.put(n, "x");
    testing::faulty_dir faulty{d};
    faulty.f.listing_breaks_on = c.breaks_on;
    faulty.f.fail_removal_of = c.refused;
    testing::session s("1");
    EXPECT_EQ(empty(s.con, faulty, removing_each(faulty)), flow::go_on)
        << c.what;
    EXPECT_EQ(s.shown(), choices + c.said) << c.what;
    EXPECT_EQ(d.entries.size(), c.left) << c.what;
  }
}

TEST_F(Clearing, AListingThatFailsAtOnceIsNothingToClear) {
  io.f.fail_listing = true;
  testing::session s("1");
  EXPECT_EQ(empty(s.con, io, removing_each(io)), flow::go_on);
  EXPECT_EQ(s.shown(), choices + "无数据可清除\n");
  EXPECT_EQ(left().size(), 4u);
}

TEST_F(Clearing, NothingToClearTwiceOver) {
  testing::session s("1 1");
  EXPECT_EQ(empty(s.con, dir, removing_each(dir)), flow::go_on);
  EXPECT_EQ(empty(s.con, dir, removing_each(dir)), flow::go_on);
  EXPECT_EQ(s.shown(), choices + "清除成功\n" + choices + "无数据可清除\n");
}

TEST_F(Clearing, EndOfInputAtTheQuestionRemovesNothing) {
  testing::session s("");
  EXPECT_EQ(empty(s.con, dir, removing_each(dir)), flow::quit);
  EXPECT_EQ(left().size(), 4u);
}

// On disk every file goes but those the file system refuses, and the count
// is theirs; a file another station removed first is no failure.
TEST(ClearingOnDisk, RemovesEveryRecordAndCountsWhatTheDiskRefused) {
  testing::temp_dir tmp;
  for (int i = 0; i < 3000; ++i)
    tmp.write(std::to_string(2018000000 + i) + ".txt", "record");
  tmp.write("keep.doc", "d");
  std::vector<std::unique_ptr<testing::immutable>> held;
  for (int i : {0, 1234, 2999}) {
    held.push_back(std::make_unique<testing::immutable>(
        tmp.path() / (std::to_string(2018000000 + i) + ".txt")));
    if (!held.back()->ok())
      GTEST_SKIP() << (held.back()->error() == EPERM
                           ? "needs CAP_LINUX_IMMUTABLE to make a file "
                             "immutable"
                           : "this file system cannot make a file immutable");
  }
  posix_dir disk(tmp.path().string());
  testing::ghost_dir dir(disk, {"2017999999.txt", "2018001000.txt~.txt"});
  testing::session s("1");
  EXPECT_EQ(empty(s.con, dir, removing_each(dir)), flow::go_on);
  EXPECT_EQ(s.shown(), choices + "3个文件未能清除\n");
  EXPECT_EQ(testing::snapshot(tmp.path()).size(), 4u);
  held.clear();
  testing::session again("1");
  EXPECT_EQ(empty(again.con, disk, removing_each(disk)), flow::go_on);
  EXPECT_EQ(again.shown(), choices + "清除成功\n");
  EXPECT_EQ(testing::snapshot(tmp.path()).size(), 1u);  // keep.doc
}

}  // namespace
}  // namespace labdesk
