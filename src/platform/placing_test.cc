/*
 * Runs the operations of placing.h against a real temporary directory, once for each row of a
 * table that says whether hard links and rename flags are to be had. A wrapper around the real
 * directory plays the file system without them, while files are set up and read back directly on
 * disk. A test mostly ends by comparing the whole tree with a map from relative path to "file" and
 * its bytes, or "dir". A temporary file, placeholder or claim left behind therefore fails it as
 * much as wrong bytes do.
 */
#include "platform/placing.h"

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "platform/posix_dir.h"
#include "support/faulty_dir.h"
#include "support/temp_dir.h"

namespace labdesk {
namespace {

namespace fs = std::filesystem;
using files = std::map<std::string, std::string>;
using testing::read_file;
using testing::snapshot;

// The ways a file system gives a file a name without replacing another:
// every composition must come to the same files by each, leaving nothing
// of its own behind.
struct way {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* name;
  bool no_links;
  bool no_flags;
};

const way ways[] = {
    {"links_and_rename_flags", false, false},
    {"links_only", false, true},
    {"rename_flags_only", true, false},
    {"neither_a_claim", true, true},
};

// GoogleTest finds this by the type's namespace, so it must stay beside the struct; without it a
// failure would show the parameter as raw bytes.
void PrintTo(const way& w, std::ostream* os) { *os << w.name; }

class Placing : public ::testing::TestWithParam<way> {
 protected:
  // Runs before each test body, so the directory already lacks these features at its first call.
  void SetUp() override {
    faulty.f.no_links = GetParam().no_links;
    faulty.f.no_flags = GetParam().no_flags;
  }
  std::unique_ptr<record_dir> history() {
    int error = 0;
    std::unique_ptr<record_dir> h = dir.subdir("history", true, &error);
    EXPECT_NE(h, nullptr) << error;
    return h;
  }
  // The stem is captured by value, as the returned function outlives the argument: "a" gives a.txt
  // on try 1 and a-2.txt on try 2.
  static name_for_try numbered(const std::string& stem) {
    return [stem](int i) {
      return stem + (i > 1 ? "-" + std::to_string(i) : "") + ".txt";
    };
  }

  // The order of these members matters: each is built from the one before. They are destroyed in
  // reverse, so the directory's descriptor is closed before the temporary tree goes.
  testing::temp_dir tmp;
  posix_dir real{tmp.path().string()};
  testing::faulty_dir faulty{real};
  record_dir& dir = faulty;
};

TEST_P(Placing, CreateNeverReplacesAnEntry) {
  tmp.write("taken.txt", "theirs");
  EXPECT_EQ(create(dir, "new.txt", "ours"), status::ok);
  EXPECT_EQ(create(dir, "taken.txt", "ours"), status::exists);
  EXPECT_EQ(snapshot(tmp.path()),
            (files{{"new.txt", "file ours"}, {"taken.txt", "file theirs"}}));
}

TEST_P(Placing, OnlyAnEmptyPlaceholderIsTakenForALeftOne) {
  tmp.write("left", "");
  tmp.write("placed", "a use placed meanwhile");
  // All three give ok, since a name that is gone or holds bytes is as good as a removed
  // placeholder; the snapshot tells them apart.
  for (const char* name : {"left", "placed", "missing"})
    EXPECT_EQ(remove_left_placeholder(dir, name), status::ok) << name;
  // Nothing else is left: the name's claim is let go.
  EXPECT_EQ(snapshot(tmp.path()),
            (files{{"placed", "file a use placed meanwhile"}}));
}

TEST_P(Placing, CreateNewTakesTheFirstFreeName) {
  tmp.write("a.txt", "first");
  std::string placed;
  EXPECT_EQ(create_new(
                dir, numbered("a"),
                [](output_sink& out) { return out.write("second"); }, &placed),
            status::ok);
  EXPECT_EQ(placed, "a-2.txt");
  EXPECT_EQ(snapshot(tmp.path()),
            (files{{"a.txt", "file first"}, {"a-2.txt", "file second"}}));
}

TEST_P(Placing, CreateAllPlacesEachOrSaysItIsTaken) {
  tmp.write("y.txt", "theirs");
  // The taken name comes last and must not undo or fail the file before it.
  std::vector<status> st =
      create_all(dir, {{"x.txt", "x", 1500000000}, {"y.txt", "y", 1500000000}});
  ASSERT_EQ(st.size(), 2u);
  EXPECT_EQ(st[0], status::ok);
  EXPECT_EQ(st[1], status::exists);
  EXPECT_EQ(snapshot(tmp.path()),
            (files{{"x.txt", "file x"}, {"y.txt", "file theirs"}}));
  struct stat x;
  ASSERT_EQ(stat((tmp.path() / "x.txt").c_str(), &x), 0);
  // The time given is compared in whole seconds, and is far enough in the past that the time of
  // writing cannot pass for it.
  EXPECT_EQ(x.st_mtime, 1500000000);
}

TEST_P(Placing, ReplaceKeepsTheModeAndHandsOverWhatItTookOut) {
  tmp.write("r.txt", "old");
  // A mode that differs from the 0600 or 0666 a temporary file is created with, so it can only
  // come from the replaced file.
  fs::permissions(tmp.path() / "r.txt", fs::perms(0640));
  std::string taken;
  replace_steps steps;
  // The old file has its temporary name only during this call, so it is read here; returning false
  // lets it go, and the snapshot below must not show it.
  steps.taken_out = [&](const std::string& t) {
    taken = read_file(tmp.path() / t);
    return false;
  };
  EXPECT_EQ(replace(dir, "r.txt", {"new"}, steps), status::ok);
  EXPECT_EQ(snapshot(tmp.path()), (files{{"r.txt", "file new"}}));
  EXPECT_EQ(fs::status(tmp.path() / "r.txt").permissions(), fs::perms(0640));
  // Only an exchange can say what it took the place of.
  EXPECT_EQ(taken, GetParam().no_flags ? "" : "old");
}

TEST_P(Placing, AMoveIntoTheHistoryTakesTheNextFreeName) {
  tmp.write("r.txt", "version two");
  std::unique_ptr<record_dir> h = history();
  tmp.write("history/r.T.txt", "version one");
  std::string placed;
  EXPECT_EQ(keep_in(dir, "r.txt", *h, numbered("r.T"), true, &placed),
            status::ok);
  EXPECT_EQ(placed, "r.T-2.txt");
  EXPECT_EQ(snapshot(tmp.path()),
            (files{{"history", "dir"},
                   {"history/r.T.txt", "file version one"},
                   {"history/r.T-2.txt", "file version two"}}));
}

TEST_P(Placing, AKeepLeavesTheRecordAndAddsTheVersion) {
  tmp.write("r.txt", "kept");
  std::unique_ptr<record_dir> h = history();
  std::string placed;
  EXPECT_EQ(keep_in(dir, "r.txt", *h, numbered("r.T"), false, &placed),
            status::ok);
  EXPECT_EQ(placed, "r.T.txt");
  // Kept again, as two stations changing it at once both keep it: a link
  // finds it there already, a copy is another.
  EXPECT_EQ(keep_in(dir, "r.txt", *h, numbered("r.T"), false, &placed),
            status::ok);
  files want = {{"r.txt", "file kept"},
                {"history", "dir"},
                {"history/r.T.txt", "file kept"}};
  if (GetParam().no_links) want["history/r.T-2.txt"] = "file kept";
  EXPECT_EQ(placed, GetParam().no_links ? "r.T-2.txt" : "r.T.txt");
  EXPECT_EQ(snapshot(tmp.path()), want);
}

TEST_P(Placing, ACopyBackNeverReplacesARecord) {
  std::unique_ptr<record_dir> h = history();
  tmp.write("history/v.txt", "version");
  tmp.write("r.txt", "entered meanwhile");
  std::string placed;
  // This naming function gives the same taken name on each try, so no free one can be found and
  // the copy must end in exists.
  EXPECT_EQ(copy_in(
                *h, "v.txt", dir, [](int) { return "r.txt"; }, &placed),
            status::exists);
  EXPECT_EQ(copy_in(*h, "v.txt", dir, numbered("s"), &placed), status::ok);
  EXPECT_EQ(placed, "s.txt");
  EXPECT_EQ(snapshot(tmp.path()), (files{{"r.txt", "file entered meanwhile"},
                                         {"s.txt", "file version"},
                                         {"history", "dir"},
                                         {"history/v.txt", "file version"}}));
}

// A removal that finds other bytes puts the file back; where another
// station took the name meanwhile, it stays held, for the put-back to name.
TEST_P(Placing, ARemovalPutsBackWhatChangedAndNeverReplaces) {
  tmp.write("same.txt", "read");
  tmp.write("other.txt", "changed");
  tmp.write("retaken.txt", "changed");
  entry_info same, other;
  ASSERT_EQ(dir.look("same.txt", false, &same), status::ok);
  ASSERT_EQ(dir.look("other.txt", false, &other), status::ok);
  auto read = [] { return std::optional<std::string>("read"); };
  // The identity just looked up still matches, so the file goes.
  EXPECT_EQ(remove_if_holds(dir, "same.txt", same.id, read), status::ok);
  // An empty identity matches no real file, which leaves the decision to the bytes: "changed" is
  // not "read", so the file returns to its name.
  EXPECT_EQ(remove_if_holds(dir, "other.txt", file_identity{}, read),
            status::exists);
  EXPECT_EQ(remove_if_holds(dir, "retaken.txt", file_identity{},
                            [&] {
                              // By now the file has been moved to its held name, so this write
                              // makes a new file instead of changing the held one, and the way
                              // back is blocked.
                              tmp.write("retaken.txt", "another station's");
                              return read();
                            }),
            status::exists);
  // Rename flags refused once are not asked for again: a round trip a
  // file on a share.
  EXPECT_EQ(faulty.f.flags_refused, GetParam().no_flags ? 1 : 0);
  std::string held = held_name_of("retaken.txt");
  EXPECT_EQ(snapshot(tmp.path()),
            (files{{"other.txt", "file changed"},
                   {"retaken.txt", "file another station's"},
                   {held, "file changed"}}));
  // The name is still taken, so this pass only reports the file and leaves it held; freeing the
  // name lets the second pass move it back.
  std::vector<held_file> left = put_back_held(dir);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].name, "retaken.txt");
  fs::remove(tmp.path() / "retaken.txt");
  EXPECT_TRUE(put_back_held(dir).empty());
  EXPECT_EQ(snapshot(tmp.path()), (files{{"other.txt", "file changed"},
                                         {"retaken.txt", "file changed"}}));
}

INSTANTIATE_TEST_SUITE_P(Ways, Placing, ::testing::ValuesIn(ways),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace labdesk
