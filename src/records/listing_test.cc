/*
 * Checks listall against an in-memory directory, and against a wrapper that makes the listing
 * fail. The tests fix what callers see with no record, one record, many records and a directory
 * that cannot be read.
 */
#include "records/listing.h"

#include <gtest/gtest.h>

#include "support/faulty_dir.h"
#include "support/memory_dir.h"

namespace labdesk {
namespace {

TEST(Listing, AnEmptyDirectoryGivesOneEmptyNameAndTheFailure) {
  memory_dir dir;
  dir.put("notes.doc", "x");
  listing l = listall(dir);
  EXPECT_TRUE(l.first_find_failed);
  EXPECT_EQ(l.na, std::vector<std::string>{""});
}

TEST(Listing, AnUnreadableDirectoryIsAFailedFirstFind) {
  memory_dir dir;
  dir.put("a.txt", "x");
  testing::faulty_dir faulty{dir};
  // The record is there, yet a failed listing looks the same as an empty directory in both fields
  // checked here.
  faulty.f.fail_listing = true;
  listing l = listall(faulty);
  EXPECT_TRUE(l.first_find_failed);
  EXPECT_EQ(l.na, std::vector<std::string>{""});
}

TEST(Listing, OneRecordIsToldFromNoneOnlyByTheReport) {
  memory_dir dir;
  dir.put("2018123456.txt", "x");
  listing l = listall(dir);
  EXPECT_FALSE(l.first_find_failed);
  EXPECT_EQ(l.na, std::vector<std::string>{"2018123456.txt"});
}

TEST(Listing, ListsEveryRecordFileWithoutALimit) {
  memory_dir dir;
  for (int i = 0; i < 350; ++i) dir.put(std::to_string(1000 + i) + ".txt", "");
  dir.put(std::string(200, 'n') + ".txt", "");
  // A directory with a record's suffix is not counted: 350 numbered names and the long one make
  // 351.
  dir.entries["dir.txt"] = {memory_dir::kind::directory, ""};
  listing l = listall(dir);
  EXPECT_EQ(l.na.size(), 351u);
  EXPECT_EQ(l.na.front(), "1000.txt");
  EXPECT_EQ(l.na.back(), std::string(200, 'n') + ".txt");
}

}  // namespace
}  // namespace labdesk
