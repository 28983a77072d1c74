/*
 * Checks that lab_of_path finds the lab's name for directories and for archives, over a real
 * directory tree made in a temporary place.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace labdesk {
namespace {

TEST(Paths, ALabIsNamedByTheDirectoryItsSourceLiesIn) {
  testing::temp_dir tmp;
  namespace fs = std::filesystem;
  // Only the directories are made. The .tar paths in the rows name files that do not exist, so
  // their lab has to come from the path and the directories around it.
  fs::create_directories(tmp.path() / "301" / "archive");
  fs::create_directories(tmp.path() / "backups");
  std::string root = tmp.path().string();
  struct row {
    std::string path;
    bool archive;
    std::string lab;
  } rows[] = {
      {root + "/301", false, "301"},
      {root + "/301/", false, "301"},
      {root + "/301/.", false, "301"},
      {root + "/301/archive/..", false, "301"},
      {root + "/301/archive/labdesk-20190306-080000.tar", true, "301"},
      {root + "/301/archive/../archive/x.tar", true, "301"},
      {root + "/backups/labdesk-20190306-080000.tar", true, "backups"},
      {root + "/301/x.tar", true, "301"},
  };
  for (const row& r : rows)
    EXPECT_EQ(lab_of_path(r.path, r.archive), r.lab) << r.path;
}

}  // namespace
}  // namespace labdesk
