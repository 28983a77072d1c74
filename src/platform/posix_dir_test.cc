/*
 * Runs a record directory against real directories and compares its answers with what the file
 * system then holds. The fixture gives each test an empty temporary directory with a posix_dir
 * open on it; a test puts entries there directly, acts through posix_dir or the composed
 * operations built on it, and looks at names, bytes, modes and times from outside. Two helpers
 * make conditions harder: one starves the process of descriptors, the other adds and removes files
 * during a listing. Callbacks that may run on reader threads share state through a mutex, atomics
 * or separate ring slots, while results taken in order go into plain variables.
 */
#include "platform/posix_dir.h"
#include "platform/paths.h"
#include "platform/placing.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace labdesk {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::snapshot;
using testing::temp_dir;

// The process's descriptor limit lowered, while it lives, to leave `free`
// numbers from the lowest one free now.
class few_descriptors {
 public:
  // If the limit cannot be read or no descriptor is to be had, nothing is changed and lowered()
  // stays false.
  explicit few_descriptors(int free) {
    // dup() hands out the lowest unused number, which is what the limit has to be counted from.
    int lowest_free = ::dup(0);
    if (getrlimit(RLIMIT_NOFILE, &before_) != 0 || lowest_free < 0) return;
    ::close(lowest_free);
    rlimit tight = before_;
    // The limit is one more than the highest number that may be opened. With 5 the lowest free
    // number and `free` 1 it becomes 6, so 5 can still be opened and 6 cannot.
    tight.rlim_cur = static_cast<rlim_t>(lowest_free + free);
    // Just the soft limit moves; the hard one stays as it was, so the process may raise the soft
    // limit again without privilege.
    lowered_ = setrlimit(RLIMIT_NOFILE, &tight) == 0;
  }
  // Does nothing where a test has already put the limit back itself.
  ~few_descriptors() { (void)restore(); }
  few_descriptors(const few_descriptors&) = delete;
  few_descriptors& operator=(const few_descriptors&) = delete;

  // Tests assert this first, since under the usual limit they would pass without trying anything.
  bool lowered() const { return lowered_; }
  // Puts the limit back: false where that failed.
  bool restore() {
    if (!lowered_) return true;
    // A failed attempt leaves this true, so the destructor tries once more.
    lowered_ = setrlimit(RLIMIT_NOFILE, &before_) != 0;
    return !lowered_;
  }

 private:
  rlimit before_{};
  bool lowered_ = false;
};

// While it lives, a thread of its own adds `count` files "c0.txt" on to
// `tmp`, then removes them, over and over.
class files_coming_and_going {
 public:
  // The thread keeps a reference to `tmp`, so the temporary directory must outlive this object:
  // declare it first.
  files_coming_and_going(const temp_dir& tmp, int count)
      : thread_([this, &tmp, count] {
          for (int k = 0; going_.load(); ++k) {
            // One cycle is 2 * count steps. With count 3, steps 0 to 2 write c0, c1 and c2, steps
            // 3 to 5 remove them in the same order, and step 6 begins again.
            int i = k % (2 * count);
            std::string name = "c" + std::to_string(i % count) + ".txt";
            if (i < count)
              tmp.write(name, "c");
            else
              ::unlink((tmp.path() / name).c_str());
          }
        }) {}
  // The thread may stop in the middle of a cycle, so some of its files can be left in the
  // directory.
  ~files_coming_and_going() {
    going_.store(false);
    thread_.join();
  }
  files_coming_and_going(const files_coming_and_going&) = delete;
  files_coming_and_going& operator=(const files_coming_and_going&) = delete;

 private:
  std::atomic<bool> going_{true};  // before the thread that reads it
  std::thread thread_;
};

class PosixDir : public ::testing::Test {
 protected:
  temp_dir tmp;
  // Declared after `tmp`, so the directory exists when it is opened, and this object is gone
  // before the directory is.
  posix_dir dir{tmp.path().string()};

  // A regular file, a directory, a FIFO and a dangling link, all ".txt".
  void add_odd_entries() {
    // Six bytes, which other tests count on when they read a part of it or read it to its end.
    tmp.write("a.txt", "record");
    fs::create_directory(tmp.path() / "dir.txt");
    ASSERT_EQ(mkfifo((tmp.path() / "fifo.txt").c_str(), 0644), 0);
    fs::create_symlink("missing", tmp.path() / "dangling.txt");
  }
};

// The snapshot gives each entry as its kind and bytes, so comparing the whole map also shows that
// no temporary was left and that the line ends were kept.
TEST_F(PosixDir, CreatesARecordAndLeavesNothingElse) {
  EXPECT_EQ(create(dir, "1.txt", "a\r\nb\r\n"), status::ok);
  EXPECT_EQ(snapshot(tmp.path()),
            (std::map<std::string, std::string>{{"1.txt", "file a\r\nb\r\n"}}));
}

TEST_F(PosixDir, NeverCreatesOverAnyExistingEntry) {
  add_odd_entries();
  auto before = snapshot(tmp.path());
  for (const char* name : {"a.txt", "dir.txt", "fifo.txt", "dangling.txt"}) {
    // A dangling link counts as existing: the name is taken even though nothing can be opened
    // through it, and create() must see that too.
    EXPECT_TRUE(dir.exists(name)) << name;
    EXPECT_EQ(create(dir, name, "new"), status::exists) << name;
  }
  EXPECT_EQ(snapshot(tmp.path()), before);
}

// 0640 is set explicitly so that the mode kept cannot be just the default of a new file. The count
// of one entry shows that no temporary stayed behind.
TEST_F(PosixDir, ReplacesARegularFileKeepingItsMode) {
  tmp.write("r.txt", "old");
  fs::permissions(tmp.path() / "r.txt", fs::perms(0640));
  EXPECT_EQ(replace(dir, "r.txt", {"new bytes"}), status::ok);
  EXPECT_EQ(read_file(tmp.path() / "r.txt"), "new bytes");
  EXPECT_EQ(fs::status(tmp.path() / "r.txt").permissions(), fs::perms(0640));
  EXPECT_EQ(snapshot(tmp.path()).size(), 1u);
}

TEST_F(PosixDir, ReplacesARecordKeepingItsOwnerAndGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file away";
  tmp.write("r.txt", "old");
  fs::path p = tmp.path() / "r.txt";
  ASSERT_EQ(chown(p.c_str(), 1234, 5678), 0);
  // Set after the owner, because a chown may clear the set-group-ID bit that this test wants to
  // find again.
  ASSERT_EQ(chmod(p.c_str(), 02640), 0);
  EXPECT_EQ(replace(dir, "r.txt", {"new"}), status::ok);
  struct stat st;
  ASSERT_EQ(stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 1234u);
  EXPECT_EQ(st.st_gid, 5678u);
  EXPECT_EQ(st.st_mode & 07777, 02640u);
  EXPECT_EQ(read_file(p), "new");
}

// The sweep waits for the next listing, or for the directory's end.
TEST_F(PosixDir, RemovesOnlyStaleTemporaries) {
  // Sets both times back by `seconds`. It has to come after the file is written, since a write
  // sets the modification time to now.
  auto age = [&](const std::string& name, int seconds) {
    timespec times[2] = {{time(nullptr) - seconds, 0},
                         {time(nullptr) - seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (tmp.path() / name).c_str(), times,
                        AT_SYMLINK_NOFOLLOW),
              0);
  };
  const int three_days = 3 * 24 * 3600;
  // Two of these are to be swept: the first, and the one of 3601 seconds, just past the hour. The
  // one of 3500 seconds leaves the test 100 seconds to run before it would turn stale. The others
  // are old enough but have the wrong suffix, the wrong prefix, or are a directory.
  auto seed = [&] {
    tmp.write(".labdesk-old-1-0-0.tmp", "record");
    age(".labdesk-old-1-0-0.tmp", three_days);
    tmp.write(".labdesk-9-0.tmp", "an older program's name");
    age(".labdesk-9-0.tmp", 3601);
    tmp.write(".labdesk-fresh.tmp", "another station's write");
    age(".labdesk-fresh.tmp", 3500);
    tmp.write(".labdesk-old.txt", "not a temporary name");
    age(".labdesk-old.txt", three_days);
    tmp.write("other.tmp", "not ours");
    age("other.tmp", three_days);
    // seed() runs three times and this directory survives each sweep, so making it must succeed
    // when it is already there.
    fs::create_directories(tmp.path() / ".labdesk-dir.tmp");
    age(".labdesk-dir.tmp", three_days);
  };
  auto left = [&] {
    std::vector<std::string> names;
    for (const auto& [name, what] : snapshot(tmp.path())) names.push_back(name);
    return names;
  };
  // In byte order, because it is compared with the sorted names of a snapshot.
  const std::vector<std::string> kept{".labdesk-dir.tmp", ".labdesk-fresh.tmp",
                                      ".labdesk-old.txt", "other.tmp"};

  seed();
  dir.remove_stale_temporaries();
  // The request alone removes nothing: the four kept and the two stale ones are still there.
  EXPECT_EQ(left().size(), kept.size() + 2) << "swept before a listing";
  std::vector<std::string> listed;
  ASSERT_EQ(dir.list(".tmp", &listed, nullptr), status::ok);
  // The listing that sweeps does not report what it sweeps, and it leaves the directory out as it
  // would any other.
  EXPECT_EQ(listed,
            (std::vector<std::string>{".labdesk-fresh.tmp", "other.tmp"}));
  EXPECT_EQ(left(), kept);

  seed();
  {
    // No listing is made through this object, so the sweep falls to its destructor at the end of
    // the block.
    posix_dir other(tmp.path().string());
    other.remove_stale_temporaries();
  }
  EXPECT_EQ(left(), kept) << "not swept at the end";

  seed();
  // The one request made of `dir` was used up by its first listing, so this one must leave the
  // stale files alone.
  ASSERT_EQ(dir.list(".tmp", &listed, nullptr), status::ok);
  EXPECT_EQ(left().size(), kept.size() + 2) << "swept unasked";
}

TEST_F(PosixDir, ReplacesOnlyRegularFiles) {
  add_odd_entries();
  auto before = snapshot(tmp.path());
  // Anything but a regular file is answered like a name that is not there, and the link is not
  // written through to create "missing".
  for (const char* name : {"dir.txt", "fifo.txt", "dangling.txt", "none.txt"})
    EXPECT_EQ(replace(dir, name, {"x"}), status::not_found) << name;
  EXPECT_EQ(snapshot(tmp.path()), before);
}

TEST_F(PosixDir, ReadsOnlyRegularFilesAndNeverBlocks) {
  add_odd_entries();
  std::string out;
  // The limit cuts the record to its first three bytes and is not an error.
  EXPECT_EQ(dir.read("a.txt", access::read, 3, &out), status::ok);
  EXPECT_EQ(out, "rec");
  // A plain open of a FIFO for reading waits until someone opens it for writing, so a mistake here
  // would show as a test that hangs. Both kinds of access are tried because they open the file
  // differently.
  for (access how : {access::read, access::read_write})
    for (const char* name : {"dir.txt", "fifo.txt", "dangling.txt", ""})
      EXPECT_EQ(dir.read(name, how, 100, &out), status::not_found) << name;
}

TEST_F(PosixDir, NamesNothingOutsideTheDirectory) {
  tmp.write("in.txt", "x");
  std::string out;
  // A path that leaves the directory and comes back to a file that does exist, so a refusal has to
  // come from the name's form and not from a missing file.
  std::string outside = "../" + tmp.path().filename().string() + "/in.txt";
  for (std::string name : {outside, std::string("/etc/passwd"),
                           std::string("."), std::string("..")}) {
    EXPECT_FALSE(dir.exists(name)) << name;
    EXPECT_EQ(dir.read(name, access::read, 10, &out), status::not_found);
    EXPECT_NE(create(dir, name, "x"), status::ok);
    EXPECT_EQ(replace(dir, name, {"x"}), status::not_found);
    EXPECT_EQ(dir.remove(name), status::not_found);
  }
  EXPECT_EQ(read_file(tmp.path() / "in.txt"), "x");
}

TEST_F(PosixDir, ListsRegularTxtFilesInByteOrder) {
  add_odd_entries();
  // 200 bytes in all, close to the 255 that common file systems allow for a name.
  std::string long_name = std::string(196, 'n') + ".txt";
  for (std::string name :
       std::vector<std::string>{"b.txt", "B.txt", "\xD5\xC5.txt", "c.TXT",
                                "d.txt.bak", ".txt", long_name})
    tmp.write(name, "x");
  fs::create_symlink("b.txt", tmp.path() / "link.txt");
  std::vector<std::string> names;
  ASSERT_EQ(dir.list(".txt", &names), status::ok);
  // The bytes compare as unsigned: '.' is 0x2E, 'B' 0x42, 'a' 0x61 and 0xD5 comes last, where
  // signed characters would put it first. The suffix must match in case and stand at the very end,
  // and may be the whole name. A link to a regular file is listed; the directory, the FIFO and the
  // dangling link are not.
  EXPECT_EQ(names,
            (std::vector<std::string>{".txt", "B.txt", "a.txt", "b.txt",
                                      "link.txt", long_name, "\xD5\xC5.txt"}));
}

TEST_F(PosixDir, ListsTenThousandFiles) {
  for (int i = 0; i < 10000; ++i) tmp.write(std::to_string(i) + ".txt", "");
  std::vector<std::string> names;
  ASSERT_EQ(dir.list(".txt", &names), status::ok);
  EXPECT_EQ(names.size(), 10000u);
}

TEST_F(PosixDir, RemovesByNameAndReportsWhatWasNotThere) {
  tmp.write("a.txt", "x");
  EXPECT_EQ(dir.remove("a.txt"), status::ok);
  EXPECT_EQ(dir.remove("a.txt"), status::not_found);
  fs::create_directory(tmp.path() / "d.txt");
  // A directory under that name is there, so the answer is a failure and not "not found". The
  // empty name below names nothing.
  EXPECT_EQ(dir.remove("d.txt"), status::failed);
  EXPECT_EQ(dir.remove(""), status::not_found);
}

// Many at once must give exactly what one at a time gives, in the order
// asked, whatever each name is: records, odd entries, names that reach
// outside, the empty name of a failed find, files past the read-ahead.
TEST_F(PosixDir, ReadsManyFilesAtOnceAsOneAtATime) {
  add_odd_entries();
  std::vector<std::string> names = {"",        "missing.txt", "../a.txt",
                                    "dir.txt", "fifo.txt",    "dangling.txt"};
  for (int i = 0; i < 1500; ++i) {
    // 7919 and 1500 have no common factor, so the 1500 names come out once each in scrambled
    // order: i = 1 gives 419.txt, i = 2 gives 838.txt.
    std::string name = std::to_string(7919 * i % 1500) + ".txt";
    // The bytes begin with the file's own name, so a result handed to the wrong name is noticed,
    // and the lengths vary by up to 299.
    tmp.write(name, name + std::string(static_cast<size_t>(i % 300), 'x'));
    names.push_back(name);
    if (i % 100 == 0) names.insert(names.begin() + i / 2, name);  // twice
  }
  // Sizes chosen around the limits used below: 4096 and 65536 bytes are read whole at a limit of
  // exactly that size, 4097 loses its last byte at 4096, and the big file is cut at each limit but
  // the last.
  tmp.write("big.txt", std::string(200 << 10, 'b') + "end");
  tmp.write("edge.txt", std::string(64 << 10, 'e'));
  tmp.write("4k.txt", std::string(4 << 10, '4'));
  tmp.write("4k1.txt", std::string((4 << 10) + 1, '5'));
  names.insert(names.begin() + 700,
               {"big.txt", "edge.txt", "a.txt", "4k.txt", "4k1.txt"});
  // A few names, each read on its own, and many, read a few at a time.
  for (size_t count : {size_t{5}, names.size()}) {
    // The last five are plain records, so the name put in front adds one file that is longer than
    // one of the limits.
    std::vector<std::string> some(names.end() - count, names.end());
    if (count < names.size()) some.insert(some.begin(), "4k1.txt");
    // At a limit of 0 no bytes come back, but each name still has a status to compare.
    for (size_t max_bytes :
         {size_t{0}, size_t{37}, size_t{1000}, size_t{4 << 10},
          size_t{64 << 10}, size_t{(1 << 20) + 1}}) {
      // Name, status and bytes in one string, so that a single comparison covers the result and
      // its order.
      auto line = [](const std::string& name, status st,
                     const std::string& bytes) {
        return name + " " + std::to_string(static_cast<int>(st)) + " " + bytes;
      };
      std::vector<std::string> want;
      for (const std::string& name : some) {
        std::string one;
        // Reading each name alone gives the answers that the reads in flight are measured against.
        status st = dir.read(name, access::read, max_bytes, &one);
        want.push_back(line(name, st, one));
      }
      std::vector<std::string> got;
      // Filled without a lock, so the results must arrive one at a time and in the order asked.
      dir.read_each(
          some, access::read, max_bytes,
          [&](const std::string& name, status st, const std::string& bytes) {
            got.push_back(line(name, st, bytes));
          });
      EXPECT_EQ(got, want) << "max_bytes " << max_bytes << ", " << count;
      // Prepared wherever read, taken in order, never more than `places`
      // prepared and not yet taken.
      for (size_t places : {size_t{1}, size_t{5}, size_t{4096}}) {
        // One slot for each place. Slot i % places is filled by the prepare step and emptied by
        // the take step, and is then used again by i + places.
        std::vector<std::string> ring(places);
        std::atomic<size_t> taken{0};
        std::atomic<bool> too_soon{false};
        got.clear();
        name_list listed(some);
        dir.read_each(
            listed, read_plan{access::read, max_bytes, places},
            [&](file_read& r) {
              size_t i = r.index;
              // A slot may be filled again only after its previous user was taken. With 5 places,
              // index 7 goes to slot 2, last held by index 2, so at least 7 - 5 + 1 = 3 must have
              // been taken.
              if (i >= places && taken.load() < i - places + 1)
                too_soon.store(true);
              ring[i % places] = line(r.name, r.st, r.bytes);
            },
            [&](size_t i) {
              got.push_back(ring[i % places]);
              // Stored after the slot has been read, so a reader that sees the new count cannot
              // overwrite bytes still being copied.
              taken.store(i + 1);
            });
        EXPECT_FALSE(too_soon.load()) << places;
        EXPECT_EQ(got, want) << "max_bytes " << max_bytes << ", " << count
                             << ", places " << places;
      }
    }
  }
}

// With descriptors for one read at a time, the reads in flight fail with
// EMFILE; each is made again on its own, and every file is read as it is.
TEST_F(PosixDir, TooFewDescriptorsForReadsInFlightLoseNoFile) {
  std::vector<std::string> names;
  for (int i = 0; i < 600; ++i) {
    names.push_back(std::to_string(i) + ".txt");
    tmp.write(names.back(), "r" + std::to_string(i));
  }
  // Made after the files are written and the directory is open, because from here on one
  // descriptor is all there is.
  few_descriptors limit(1);
  ASSERT_TRUE(limit.lowered());
  std::vector<std::string> got, prepared;
  dir.read_each(
      names, access::read, 100,
      [&](const std::string& name, status st, const std::string& bytes) {
        // Results are just collected while the limit is low, and are judged once it is back and
        // the process can open files again.
        got.push_back(st == status::ok ? bytes : "failed " + name);
      });
  std::vector<std::string> ring(64);
  name_list listed(names);
  dir.read_each(
      listed, read_plan{access::read, 100, ring.size()},
      [&](file_read& r) {
        // Each index has a slot to itself until it is taken, so the prepare step needs no lock
        // even when it runs on several threads.
        ring[r.index % ring.size()] =
            r.st == status::ok ? r.bytes : "failed " + r.name;
      },
      [&](size_t i) { prepared.push_back(ring[i % ring.size()]); });
  ASSERT_TRUE(limit.restore());
  ASSERT_EQ(got.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(got[i], "r" + std::to_string(i));
  // Both forms of read_each() must agree, so this also shows that the second one lost nothing.
  EXPECT_EQ(prepared, got);
}

// Files written over in place while they are read, now short, now longer
// than a read in flight holds: each read gives what the file held at
// some moment, as far as it had been written, and never more than asked.
TEST_F(PosixDir, FilesThatGrowAndShrinkWhileReadGiveWhatTheyHeld) {
  // Each length has its own letter, so the first byte of a read tells which version it came from.
  const std::string short_bytes(100, 'a'), long_bytes(5000, 'b');
  std::vector<std::string> names;
  for (int i = 0; i < 200; ++i) {
    names.push_back(std::to_string(i) + ".txt");
    tmp.write(names.back(), i % 2 ? short_bytes : long_bytes);
  }
  std::atomic<bool> reading{true};
  std::thread writer([&] {
    for (size_t k = 0; reading.load(); ++k) {
      // Two writes in three are short. As 3 and 200 have no common factor, 600 steps give each
      // file both lengths.
      const std::string& bytes = k % 3 ? short_bytes : long_bytes;
      // Opening with O_TRUNC empties the file before the new bytes go in, so a read may find it
      // empty or partly written. The factor 7919 spreads the writes over the names: k = 1 goes to
      // names[119], k = 2 to names[38].
      int fd = ::open((tmp.path() / names[k * 7919 % names.size()]).c_str(),
                      O_WRONLY | O_TRUNC | O_CLOEXEC);
      if (fd < 0) continue;
      ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
      (void)wrote;
      ::close(fd);
    }
  });
  // Accepts a prefix of one version, the empty one included. Sixty 'b' are fine at a limit of 60;
  // 101 'a', or 'a' followed by 'b', match neither version. The text "failed" is compared with the
  // 'b' version and so counts as wrong.
  auto held = [&](const std::string& got, size_t max_bytes) {
    if (got.size() > max_bytes) return false;
    const std::string& whole =
        got.empty() || got[0] == 'a' ? short_bytes : long_bytes;
    return got.size() <= whole.size() && whole.compare(0, got.size(), got) == 0;
  };
  size_t wrong = 0, reads = 0;
  for (int round = 0; round < 20; ++round)
    for (size_t max_bytes : {size_t{60}, size_t{4096}, size_t{1} << 20}) {
      std::vector<std::string> ring(64);
      name_list listed(names);
      dir.read_each(
          listed, read_plan{access::read, max_bytes, ring.size()},
          [&](file_read& r) {
            ring[r.index % ring.size()] =
                r.st == status::ok ? r.bytes : "failed";
          },
          [&](size_t i) {
            ++reads;
            if (!held(ring[i % ring.size()], max_bytes)) ++wrong;
          });
    }
  // The writer uses this function's variables by reference, so it must be stopped and joined
  // before they go.
  reading.store(false);
  writer.join();
  // 20 rounds, 3 limits and 200 names make 12000 results. A file skipped would otherwise go
  // unnoticed, as only wrong bytes are counted.
  EXPECT_EQ(reads, 20 * 3 * names.size());
  EXPECT_EQ(wrong, 0u);
}

// What a scan reads is what list() gives, each file once, at most the
// bytes asked for; it keeps what it is told to, on whichever thread.
TEST_F(PosixDir, ScansWhatTheListingGivesAndKeepsWhatItIsTold) {
  add_odd_entries();
  fs::create_symlink("a.txt", tmp.path() / "link.txt");
  // Few names are read on the calling thread, many on the readers.
  for (int count : {3, 1500}) {
    for (int i = 0; i < count; ++i) {
      std::string name = std::to_string(i) + ".txt";
      // The first digit is i % 7 and the scan keeps those with a 3. Of 3 files none qualifies, so
      // the kept list must be empty; of 1500 files 214 do, from 3.txt to 1494.txt.
      tmp.write(name, std::to_string(i % 7) + std::string(50, 'x'));
    }
    std::vector<std::string> listed;
    ASSERT_EQ(dir.list(".txt", &listed), status::ok);
    std::mutex m;
    std::map<std::string, int> read;
    std::vector<std::string> want;
    // Reads each listed name alone, with the same limit of 5 bytes, to work out what the scan
    // ought to keep.
    for (const std::string& name : listed) {
      std::string bytes;
      ASSERT_EQ(dir.read(name, access::read, 5, &bytes), status::ok);
      if (bytes[0] == '3') want.push_back(name);
    }
    scan_result found = dir.scan(".txt", 5,
                                 [&](const std::string& name, const status& st,
                                     const std::string& bytes) {
                                   // The callback may run on several readers at once, and the map
                                   // cannot take that without a lock.
                                   std::lock_guard<std::mutex> lock(m);
                                   ++read[name];
                                   EXPECT_EQ(st, status::ok) << name;
                                   EXPECT_LE(bytes.size(), 5u);
                                   return bytes[0] == '3';
                                 });
    EXPECT_EQ(found.listing, status::ok);
    EXPECT_EQ(found.listed, listed.size());
    EXPECT_EQ(read.size(), listed.size());
    for (const auto& [name, times] : read) EXPECT_EQ(times, 1) << name;
    // Kept names come in whatever order the reads finished, whereas `want` follows the listing's
    // byte order.
    std::sort(found.kept.begin(), found.kept.end());
    EXPECT_EQ(found.kept, want) << count;
  }
}

// With descriptors for the listing and one read, the reads in flight
// fail with EMFILE where the readers share one table; each is made again
// on its own, and no file is lost.
TEST_F(PosixDir, AScanWithTooFewDescriptorsLosesNoFile) {
  for (int i = 0; i < 600; ++i)
    tmp.write(std::to_string(i) + ".txt", "r" + std::to_string(i));
  // One number goes to the listing, which holds it while files are read, and leaves one for a
  // read.
  few_descriptors limit(2);
  ASSERT_TRUE(limit.lowered());
  std::mutex m;
  std::vector<std::string> failed;
  scan_result found = dir.scan(
      ".txt", 100,
      [&](const std::string& name, const status& st, const std::string& bytes) {
        std::lock_guard<std::mutex> lock(m);
        // Names are noted rather than asserted on here, so that the failures are reported after
        // the limit is back.
        if (st != status::ok) failed.push_back(name);
        return bytes == "r7" || bytes == "r599";
      });
  ASSERT_TRUE(limit.restore());
  EXPECT_EQ(found.listed, 600u);
  EXPECT_EQ(failed, std::vector<std::string>{});
  std::sort(found.kept.begin(), found.kept.end());
  // Sorted as text, where "599.txt" comes before "7.txt".
  EXPECT_EQ(found.kept, (std::vector<std::string>{"599.txt", "7.txt"}));
}

// Files that stay throughout a scan are read once each; files added or
// removed meanwhile once or not at all, never twice.
TEST_F(PosixDir, AScanWhileFilesComeAndGoReadsEachOnceAtMost) {
  const int stay = 20000;
  for (int i = 0; i < stay; ++i) tmp.write(std::to_string(i) + ".txt", "s");
  std::mutex m;
  std::map<std::string, int> read;
  {
    // Lives in a block of its own, so the thread has stopped before the counts are checked.
    files_coming_and_going churn(tmp, 5000);
    for (int round = 0; round < 3; ++round)
      (void)dir.scan(
          ".txt", 10,
          [&](const std::string& name, const status&, const std::string&) {
            std::lock_guard<std::mutex> lock(m);
            // The round is part of the key, as in "12.txt#1", so the same file read in two rounds
            // is not taken for a double.
            ++read[name + "#" + std::to_string(round)];
            return false;
          });
  }
  for (int round = 0; round < 3; ++round)
    for (int i = 0; i < stay; ++i)
      EXPECT_EQ(read[std::to_string(i) + ".txt#" + std::to_string(round)], 1)
          << i << " in round " << round;
  for (const auto& [name, times] : read) EXPECT_LE(times, 1) << name;
}

// A million names, listed in pieces of the system's buffer while other
// files come and go: each file there throughout is listed once, and read
// once by a scan; each that comes or goes meanwhile is seen once or not
// at all. Run on its own (listing_million): a million files take a while
// to make.
TEST(PosixDirMillion, ListsEachOfAMillionNamesOnceWhileFilesComeAndGo) {
  temp_dir tmp;
  // Asks the file system before making anything, and skips where inodes are short instead of
  // failing halfway through a million files.
  struct statvfs fs;
  ASSERT_EQ(statvfs(tmp.path().c_str(), &fs), 0);
  if (fs.f_favail < 3'000'000)
    GTEST_SKIP() << "needs 3,000,000 free inodes, has " << fs.f_favail;
  const size_t stay = 1'000'000;
  for (size_t i = 0; i < stay; ++i) {
    int fd = ::open((tmp.path() / (std::to_string(i) + ".txt")).c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << i;
    ::close(fd);
  }
  // Started after the lasting files are made, and declared after `tmp`, so it stops before the
  // directory goes.
  files_coming_and_going churn(tmp, 20000);
  posix_dir dir(tmp.path().string());
  std::mutex m;
  std::vector<int> seen;
  std::map<std::string, int> came;
  // A name of the million gives its place; one that comes and goes, none.
  auto count = [&](const std::string& name) {
    if (name[0] == 'c')
      ++came[name];
    else
      ++seen[std::stoul(name)];
  };
  // Sums up the places that are not exactly 1, lost and doubled alike, so that a fault gives one
  // message and not a million.
  auto check = [&](const std::string& what) {
    size_t wrong = 0;
    for (int n : seen) wrong += n != 1;
    EXPECT_EQ(wrong, 0u) << what;
    for (const auto& [name, n] : came) EXPECT_LE(n, 1) << name << " " << what;
  };
  // Both rounds use the same object, so the second one also shows that a listing starts over at
  // the first name.
  for (int round = 0; round < 2; ++round) {
    seen.assign(stay, 0);
    came.clear();
    std::vector<std::string> names;
    EXPECT_EQ(dir.list(".txt", &names), status::ok);
    for (const std::string& name : names) count(name);
    check("listing " + std::to_string(round));
  }
  seen.assign(stay, 0);
  came.clear();
  scan_result found = dir.scan(
      ".txt", 10,
      [&](const std::string& name, const status& st, const std::string&) {
        // count() changes the vector and the map, and the scan may call this on several readers at
        // once.
        std::lock_guard<std::mutex> lock(m);
        // A file that comes and goes may vanish between being listed and being read, and is not
        // counted then. One of the million that cannot be read stays at 0 and is caught by the
        // check.
        if (st == status::ok) count(name);
        return false;
      });
  EXPECT_EQ(found.listing, status::ok);
  check("scan");
}

// Without the directory nothing can be looked at: no record is "not found".
TEST(PosixDirMissing, EveryOperationFails) {
  posix_dir dir("/nonexistent/labdesk");
  std::string out;
  EXPECT_FALSE(dir.exists("a.txt"));
  EXPECT_EQ(dir.read("a.txt", access::read, 10, &out), status::failed);
  EXPECT_EQ(create(dir, "a.txt", "x"), status::failed);
  // Starts with a name in it, to show that a failed listing empties the vector and leaves no old
  // result to be mistaken for a new one.
  std::vector<std::string> names{"stale"};
  EXPECT_EQ(dir.list(".txt", &names), status::failed);
  EXPECT_TRUE(names.empty());
}

// The operations the archiver and the history use, on a real directory.
TEST_F(PosixDir, RemovesOnlyAFileThatStillHoldsWhatWasRead) {
  for (const char* n : {"same.txt", "rewritten.txt", "changed.txt"})
    tmp.write(n, std::string("bytes of ") + n);
  std::map<std::string, file_identity> read;
  std::map<std::string, std::string> bytes;
  dir.read_each_identified({"same.txt", "rewritten.txt", "changed.txt"}, 1000,
                           [&](const std::string& name, status st,
                               const std::string& b, const file_identity& id) {
                             ASSERT_EQ(st, status::ok);
                             read[name] = id;
                             bytes[name] = b;
                           });
  // Written anew by another station: the same bytes under a new inode, and
  // other bytes of the same length.
  tmp.write("rewritten.new", bytes["rewritten.txt"]);
  // The rename puts another inode under the old name, so the identity noted above no longer
  // matches and the bytes have to decide.
  fs::rename(tmp.path() / "rewritten.new", tmp.path() / "rewritten.txt");
  std::string other = bytes["changed.txt"];
  // One letter changes and the length stays the same, so comparing sizes could not tell the two
  // apart.
  other[0] = 'B';
  tmp.write("changed.new", other);
  fs::rename(tmp.path() / "changed.new", tmp.path() / "changed.txt");
  int asked = 0;
  auto wanted = [&](const std::string& name) {
    // `name` is copied because the returned function is called after the parameter is gone;
    // `asked` counts how often the bytes had to be fetched.
    return [&, name]() -> std::optional<std::string> {
      ++asked;
      return bytes[name];
    };
  };
  EXPECT_EQ(
      remove_if_holds(dir, "same.txt", read["same.txt"], wanted("same.txt")),
      status::ok);
  EXPECT_EQ(asked, 0);  // its identity settled it
  // Another inode but the same bytes, so the removal goes ahead.
  EXPECT_EQ(remove_if_holds(dir, "rewritten.txt", read["rewritten.txt"],
                            wanted("rewritten.txt")),
            status::ok);
  // Other bytes: the answer is `exists`, and the snapshot below shows the file untouched.
  EXPECT_EQ(remove_if_holds(dir, "changed.txt", read["changed.txt"],
                            wanted("changed.txt")),
            status::exists);
  EXPECT_EQ(remove_if_holds(dir, "gone.txt", {}, wanted("gone.txt")),
            status::not_found);
  EXPECT_EQ(
      snapshot(tmp.path()),
      (std::map<std::string, std::string>{{"changed.txt", "file " + other}}));
}

TEST_F(PosixDir, HeldFilesGoBackUnlessTheirNameIsTaken) {
  tmp.write(".labdesk-held-a.txt.held", "a");
  tmp.write(".labdesk-held-b.txt.held", "held b");
  tmp.write("b.txt", "new b");
  // The name to go back to is what stands between ".labdesk-held-" and ".held". a.txt is free and
  // gets its bytes back; b.txt was made anew in the meantime, so the held one is reported and the
  // new one is left as it is.
  std::vector<held_file> kept = put_back_held(dir);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].name, "b.txt");
  EXPECT_EQ(kept[0].held, ".labdesk-held-b.txt.held");
  EXPECT_EQ(read_file(tmp.path() / "a.txt"), "a");
  EXPECT_EQ(read_file(tmp.path() / "b.txt"), "new b");
}

TEST_F(PosixDir, ASubdirectoryIsMadeWithTheDirectorysModeAndGroup) {
  ASSERT_EQ(chmod(tmp.path().c_str(), 02775), 0);
  int error = 0;
  EXPECT_EQ(dir.subdir("history", false, &error), nullptr);
  EXPECT_EQ(error, ENOENT);
  // This mask would cut a plain mkdir to 0700, so 02775 can only come from setting the mode
  // afterwards. The mask belongs to the whole process and is put back before anything is asserted.
  mode_t before = umask(077);
  std::unique_ptr<record_dir> made = dir.subdir("history", true, &error);
  umask(before);
  ASSERT_NE(made, nullptr) << error;
  struct stat parent, sub;
  ASSERT_EQ(stat(tmp.path().c_str(), &parent), 0);
  ASSERT_EQ(stat((tmp.path() / "history").c_str(), &sub), 0);
  EXPECT_EQ(sub.st_mode & 07777, 02775u);
  EXPECT_EQ(sub.st_gid, parent.st_gid);
  EXPECT_EQ(create(*made, "x.txt", "in it"), status::ok);
  EXPECT_EQ(read_file(tmp.path() / "history" / "x.txt"), "in it");
  // Made once; a file of that name is no subdirectory.
  EXPECT_NE(dir.subdir("history", true, &error), nullptr);
  tmp.write("plain", "");
  EXPECT_EQ(dir.subdir("plain", true, &error), nullptr);
  EXPECT_EQ(error, ENOTDIR);
  EXPECT_EQ(dir.subdir("../x", true, &error), nullptr);
}

TEST_F(PosixDir, KeepsAFileInASubdirectoryUnderTheFirstFreeName) {
  tmp.write("r.txt", "version one");
  // A fixed time long past, so a copy that took the current time instead of the file's own would
  // be noticed.
  timespec times[2] = {{1500000000, 0}, {1500000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (tmp.path() / "r.txt").c_str(), times, 0), 0);
  int error = 0;
  std::unique_ptr<record_dir> hist = dir.subdir("history", true, &error);
  ASSERT_NE(hist, nullptr);
  // Asked with 1, 2, 3 and so on until a name is free: 1 gives "r.T.txt" and 2 gives "r.T-2.txt".
  auto name_for = [](int i) {
    return "r.T" + (i > 1 ? "-" + std::to_string(i) : std::string()) + ".txt";
  };
  std::string placed;
  // With false the original stays, which is why it can be kept a second time below; with true it
  // goes once its bytes are in the history.
  ASSERT_EQ(keep_in(dir, "r.txt", *hist, name_for, false, &placed), status::ok);
  EXPECT_EQ(placed, "r.T.txt");
  ASSERT_EQ(keep_in(dir, "r.txt", *hist, name_for, true, &placed), status::ok);
  EXPECT_EQ(placed, "r.T-2.txt");
  EXPECT_FALSE(fs::exists(tmp.path() / "r.txt"));
  for (const char* n : {"r.T.txt", "r.T-2.txt"}) {
    fs::path p = tmp.path() / "history" / n;
    EXPECT_EQ(read_file(p), "version one");
    struct stat st;
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1500000000);
  }
  // The original went with the second call, so there is nothing left to keep, and no name is used
  // up: the next file gets number 3.
  EXPECT_EQ(keep_in(dir, "r.txt", *hist, name_for, true, &placed),
            status::not_found);
  // A link leaves what it names, and the link itself goes.
  tmp.write("target", "linked bytes");
  fs::create_symlink("target", tmp.path() / "l.txt");
  ASSERT_EQ(keep_in(dir, "l.txt", *hist, name_for, true, &placed), status::ok);
  EXPECT_EQ(placed, "r.T-3.txt");
  // symlink_status() looks at the link itself; following it would find the target, which is still
  // there.
  EXPECT_FALSE(fs::exists(fs::symlink_status(tmp.path() / "l.txt")));
  EXPECT_FALSE(fs::is_symlink(tmp.path() / "history" / "r.T-3.txt"));
  EXPECT_EQ(read_file(tmp.path() / "history" / "r.T-3.txt"), "linked bytes");
}

TEST_F(PosixDir, CreatesABatchWithTheirTimesNeverReplacing) {
  tmp.write("b.txt", "there");
  // One status for each entry, in the order given: a name taken or refused does not stop the
  // others.
  std::vector<status> made = create_all(dir, {{"a.txt", "a", 1500000000},
                                              {"b.txt", "b", 1500000001},
                                              {"../c.txt", "c", 0}});
  ASSERT_EQ(made.size(), 3u);
  EXPECT_EQ(made[0], status::ok);
  EXPECT_EQ(made[1], status::exists);
  EXPECT_EQ(made[2], status::failed);
  struct stat st;
  ASSERT_EQ(stat((tmp.path() / "a.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1500000000);
  EXPECT_EQ(read_file(tmp.path() / "b.txt"), "there");
  // Two entries are left, so neither the refused name nor a temporary stayed in the directory.
  EXPECT_EQ(snapshot(tmp.path()).size(), 2u);
}

TEST_F(PosixDir, OpensOnlyRegularFilesToReadThemThrough) {
  add_odd_entries();
  std::unique_ptr<file_reader> in;
  ASSERT_EQ(dir.open_reader("a.txt", &in), status::ok);
  char buf[16];
  EXPECT_EQ(in->read(buf, sizeof buf), 6);
  EXPECT_EQ(std::string(buf, 6), "record");
  // 0 marks the end of the file, and after rewind() the same reader gives its bytes again.
  EXPECT_EQ(in->read(buf, sizeof buf), 0);
  EXPECT_TRUE(in->rewind());
  EXPECT_EQ(in->read(buf, 3), 3);
  for (const char* odd : {"dir.txt", "fifo.txt", "dangling.txt", "none.txt"})
    EXPECT_EQ(dir.open_reader(odd, &in), status::not_found) << odd;
}

// Each primitive's failure carries the system's own reason, made where the
// call failed.
TEST_F(PosixDir, EachFailureCarriesItsErrno) {
  tmp.write("file", "x");
  tmp.write("other", "y");
  fs::create_directory(tmp.path() / "dir");
  tmp.write("dir/inside", "z");
  fs::create_symlink("file", tmp.path() / "link");
  fs::create_directory(tmp.path() / "locked");
  int error = 0;
  std::unique_ptr<record_dir> locked = dir.subdir("locked", false, &error);
  ASSERT_NE(locked, nullptr);
  // Its cases expect EPERM. Where the directory cannot be frozen, ok() is false and the loop below
  // leaves them out.
  testing::immutable frozen(tmp.path() / "locked");
  std::string bytes;
  entry_info info;
  temporary t;
  temporary_spec spec;
  spec.fill = [](output_sink& out) { return out.write("x"); };
  // Each case is a call that must fail, with the code and the errno it has to carry. As none of
  // them changes an entry, they do not depend on one another. "link" leads to a file that can be
  // read, so its ELOOP comes from refusing the link itself, and "dir" holds a file so that
  // removing it as a claim gives ENOTEMPTY.
  struct {
    const char* what;
    std::function<status()> call;
    status::code code;
    int error;
    bool needs_frozen = false;
  } cases[] = {
      {"look at nothing", [&] { return dir.look("none", false, &info); },
       status::not_found, ENOENT},
      {"read nothing",
       [&] { return dir.read("none", access::read, 10, &bytes); },
       status::not_found, ENOENT},
      {"read a link here",
       [&] { return dir.read("link", access::read_here, 10, &bytes); },
       status::failed, ELOOP},
      {"link onto a name taken", [&] { return dir.link("file", dir, "other"); },
       status::exists, EEXIST},
      {"link nothing", [&] { return dir.link("none", dir, "new"); },
       status::not_found, ENOENT},
      {"rename nothing",
       [&] { return dir.rename("none", dir, "new", rename_how::replace); },
       status::not_found, ENOENT},
      {"rename onto a name taken, without replacing",
       [&] { return dir.rename("file", dir, "other", rename_how::no_replace); },
       status::exists, EEXIST},
      {"exchange with nothing",
       [&] { return dir.rename("file", dir, "none", rename_how::exchange); },
       status::not_found, ENOENT},
      {"claim a name taken", [&] { return dir.make_claim("dir"); },
       status::exists, EEXIST},
      {"create a name taken", [&] { return dir.create_empty("file"); },
       status::exists, EEXIST},
      {"remove nothing", [&] { return dir.remove("none"); }, status::not_found,
       ENOENT},
      {"remove a directory as a file", [&] { return dir.remove("dir"); },
       status::failed, EISDIR},
      {"remove a claim that holds files",
       [&] { return dir.remove_claim("dir"); }, status::failed, ENOTEMPTY},
      {"sync nothing", [&] { return dir.sync_file("none"); }, status::not_found,
       ENOENT},
      {"write where nothing may be written",
       [&] { return locked->write_temporary(spec, &t); }, status::failed, EPERM,
       true},
      {"claim where nothing may be made",
       [&] { return locked->make_claim("c"); }, status::failed, EPERM, true},
      {"link into where nothing may be made",
       [&] { return dir.link("file", *locked, "f"); }, status::failed, EPERM,
       true},
  };
  for (const auto& c : cases) {
    if (c.needs_frozen && !frozen.ok()) continue;
    status st = c.call();
    EXPECT_EQ(st, c.code) << c.what;
    EXPECT_EQ(st.error(), c.error)
        << c.what << ": " << std::strerror(st.error());
  }
  for (const char* name : {"file", "none"}) {
    // subdir() gives back a pointer, so its reason comes through `error` and is checked apart from
    // the table.
    std::unique_ptr<record_dir> d = dir.subdir(name, false, &error);
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(error, std::string(name) == "file" ? ENOTDIR : ENOENT) << name;
  }
}

TEST(OpenPath, TellsDirectoriesFromFilesWithoutWaitingOnAFifo) {
  temp_dir tmp;
  tmp.write("f.tar", "x");
  ASSERT_EQ(mkfifo((tmp.path() / "fifo").c_str(), 0644), 0);
  EXPECT_EQ(open_path(tmp.path().string()).what, opened_path::kind::directory);
  EXPECT_EQ(open_path((tmp.path() / "f.tar").string()).what,
            opened_path::kind::file);
  EXPECT_EQ(open_path((tmp.path() / "fifo").string()).what,
            opened_path::kind::other);
  EXPECT_EQ(open_path("/dev/null").what, opened_path::kind::other);
  opened_path none = open_path((tmp.path() / "none").string());
  EXPECT_EQ(none.what, opened_path::kind::failed);
  EXPECT_EQ(none.error, ENOENT);
}

}  // namespace
}  // namespace labdesk
