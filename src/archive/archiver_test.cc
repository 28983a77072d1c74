#include "archive/archiver.h"

#include <signal.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>

#include <gtest/gtest.h>

#include "platform/placing.h"
#include "platform/tar.h"
#include "support/faulty_dir.h"
#include "support/forwarding_dir.h"
#include "support/memory_dir.h"
#include "support/string_streams.h"

namespace labdesk {
namespace {

using testing::forwarding_dir;
using testing::string_output;
using testing::string_reader;

// An archive in memory, made by the same writer the archiver uses.
std::string archive_of(
    const std::vector<std::pair<std::string, std::string>>& members) {
  string_output out;
  tar_writer tar(out);
  for (const auto& [name, bytes] : members) tar.add(name, bytes, 1500000000);
  EXPECT_EQ(tar.finish(), 0);
  return out.bytes();
}

// The members of an archive in memory, by name, the last of a name kept.
std::map<std::string, std::string> members_of(const std::string& archive) {
  string_reader in(archive);
  tar_reader tar(in);
  std::map<std::string, std::string> found;
  tar_member m;
  while (tar.next(max_archived_bytes, &m) == status::ok)
    found[m.name] = m.bytes;
  return found;
}

// A directory whose archive's bytes are changed on their way back:
// what the read-back must see.
class changed_on_reading : public forwarding_dir {
 public:
  changed_on_reading(record_dir& real,
                     std::function<std::string(std::string)> change)
      : forwarding_dir(real), change_(std::move(change)) {}
  status open_reader(std::string_view name,
                     std::unique_ptr<file_reader>* out) override {
    std::string bytes;
    status st = target().read(name, access::read, 1 << 30, &bytes);
    if (st == status::ok)
      *out = std::make_unique<string_reader>(change_(std::move(bytes)));
    return st;
  }

 private:
  std::function<std::string(std::string)> change_;
};

// A directory whose writes of a new file fail at their very end, as a disk
// that fills while the archive's last block goes out.
class full_at_the_end : public forwarding_dir {
 public:
  using forwarding_dir::forwarding_dir;
  status write_temporary(const temporary_spec& spec, temporary* out) override {
    temporary_spec cut = spec;
    cut.fill = [&](output_sink& real) {
      // Everything but the end goes through; then the disk is full.
      struct filling : output_sink {
        output_sink& real;
        size_t written = 0;
        explicit filling(output_sink& r) : real(r) {}
        int write(std::string_view bytes) override {
          written += bytes.size();
          if (written > 2 * 10240) return ENOSPC;
          return real.write(bytes);
        }
      } sink(real);
      return spec.fill(sink);
    };
    return forwarding_dir::write_temporary(cut, out);
  }
};

// A directory that runs `before` just ahead of every removal of a record
// (its move aside, which decides), as another station would write
// meanwhile, and notes whether the ending signals were held then.
class watched_removals : public forwarding_dir {
 public:
  watched_removals(record_dir& real,
                   std::function<void(std::string_view)> before)
      : forwarding_dir(real), before_(std::move(before)) {}
  status rename(std::string_view name, record_dir& to, std::string_view target,
                rename_how how) override {
    if (&to == this && target == held_name_of(name)) {
      sigset_t now;
      sigprocmask(SIG_BLOCK, nullptr, &now);
      for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        if (sigismember(&now, sig) != 1) signals_held = false;
      before_(name);
    }
    return forwarding_dir::rename(name, to, target, how);
  }
  std::atomic<bool> signals_held{true};  // removals may run at once

 private:
  std::function<void(std::string_view)> before_;
};

// A directory that makes its changes several at once, as a share does,
// over one that takes one call at a time.
class several_at_once : public forwarding_dir {
 public:
  several_at_once(record_dir& real, size_t n) : forwarding_dir(real), n_(n) {}
  size_t changes_at_once() const override { return n_; }
  // Held around each call; a test that changes the directory beneath
  // holds it too.
  std::mutex& calls() { return m_; }
  status look(std::string_view name, bool follow, entry_info* out) override {
    std::lock_guard<std::mutex> lock(m_);
    return forwarding_dir::look(name, follow, out);
  }
  using forwarding_dir::read_each;
  void read_each(name_source& names, const read_plan& plan,
                 const std::function<void(file_read&)>& prepare,
                 const std::function<void(size_t)>& take) override {
    std::lock_guard<std::mutex> lock(m_);
    forwarding_dir::read_each(names, plan, prepare, take);
  }
  status link(std::string_view name, record_dir& to,
              std::string_view target) override {
    std::lock_guard<std::mutex> lock(m_);
    return forwarding_dir::link(name, to, target);
  }
  status rename(std::string_view name, record_dir& to, std::string_view target,
                rename_how how) override {
    std::lock_guard<std::mutex> lock(m_);
    return forwarding_dir::rename(name, to, target, how);
  }
  status remove(std::string_view name) override {
    std::lock_guard<std::mutex> lock(m_);
    return forwarding_dir::remove(name);
  }

 private:
  size_t n_;
  std::mutex m_;
};

struct ArchiverTest : ::testing::Test {
  memory_dir dir, adir;
  string_output said;
  printer err{said, console_encoding::utf8, "labdesk-archive"};
  archive_voice voice{err, "room/", "room/archive"};

  void SetUp() override {
    for (int i = 0; i < 6; ++i)
      dir.put("201800000" + std::to_string(i) + ".txt",
              "record " + std::string(static_cast<size_t>(i + 1), 'x'),
              1500000000 + i);
  }
  archive_outcome run(record_dir& d, record_dir& a, bool clear = true) {
    archive_outcome o =
        make_archive(d, a, local_time{0, 2019, 1, 10, 8, 30, 0}, clear, voice);
    err.flush();
    return o;
  }
  std::string the_archive() {
    EXPECT_EQ(adir.entries.size(), 1u);
    return adir.entries.empty() ? "" : adir.entries.begin()->second.bytes;
  }
  size_t records_left() {
    size_t n = 0;
    for (const auto& [name, e] : dir.entries) n += name.ends_with(".txt");
    return n;
  }
};

TEST_F(ArchiverTest, ArchivesEveryRecordThenRemovesItWithTheSignalsHeld) {
  watched_removals watched(dir, [](std::string_view) {});
  archive_outcome o = run(watched, adir);
  EXPECT_EQ(o.status, archive_done);
  EXPECT_TRUE(o.made);
  EXPECT_EQ(o.placed, "labdesk-20190110-083000.tar");
  EXPECT_EQ(o.archived, 6u);
  EXPECT_EQ(o.removed, 6u);
  EXPECT_EQ(records_left(), 0u);
  EXPECT_TRUE(watched.signals_held);
  std::map<std::string, std::string> m = members_of(the_archive());
  ASSERT_EQ(m.size(), 7u);
  EXPECT_EQ(m["2018000005.txt"], "record xxxxxx");
  // When it was made, first, so that a copy of another name keeps it.
  EXPECT_EQ(m[".labdesk-archive"], "20190110-083000\n");
  EXPECT_EQ(said.bytes(), "");
}

TEST_F(ArchiverTest, TheHistoryGoesWithTheRecords) {
  dir.sub("history").put("2018000001.20190101-080000.replaced.txt", "old");
  archive_outcome o = run(dir, adir);
  EXPECT_EQ(o.archived, 7u);
  std::map<std::string, std::string> m = members_of(the_archive());
  EXPECT_EQ(m["history/2018000001.20190101-080000.replaced.txt"], "old");
  EXPECT_TRUE(dir.sub("history").entries.empty());
  // A directory that holds only a history is archived too.
  memory_dir only, adir2;
  only.sub("history").put("x.20190101-080000.deleted.txt", "gone");
  EXPECT_TRUE(run(only, adir2, false).made);
}

// What must keep an archive from counting, and so every file where it is.
struct not_counted_case {
  const char* fault;
  std::function<std::string(std::string)> change;  // of the archive read back
};

TEST_F(ArchiverTest, AnArchiveThatDoesNotReadBackRemovesNothing) {
  const not_counted_case cases[] = {
      {"a byte of a record changed, names and sizes the same",
       [](std::string a) {
         size_t at = a.find("record xxx");
         a[at] = 'R';
         return a;
       }},
      {"fewer members than written",
       [](std::string a) {
         std::map<std::string, std::string> m = members_of(a);
         m.erase(std::prev(m.end()));
         return archive_of({m.begin(), m.end()});
       }},
      {"torn after the first member",
       [](std::string a) { return a.substr(0, 1024); }},
  };
  for (const not_counted_case& c : cases) {
    memory_dir d, a;
    for (const auto& [name, e] : dir.entries) d.put(name, e.bytes, e.mtime);
    changed_on_reading fake(a, c.change);
    archive_outcome o = run(d, fake);
    EXPECT_FALSE(o.made) << c.fault;
    EXPECT_EQ(o.status, archive_wrong) << c.fault;
    EXPECT_EQ(d.entries.size(), 6u) << c.fault;
    EXPECT_NE(said.bytes().find("读回的归档与文件不符，未删除任何文件"),
              std::string::npos)
        << c.fault;
    said.clear();
  }
}

TEST_F(ArchiverTest, AWriteThatFailsAtTheEndMakesNoArchive) {
  for (int i = 0; i < 40; ++i)
    dir.put("20180001" + std::to_string(10 + i) + ".txt",
            std::string(1000, 'r'));
  full_at_the_end full(adir);
  archive_outcome o = run(dir, full);
  EXPECT_FALSE(o.made);
  EXPECT_EQ(o.status, archive_wrong);
  EXPECT_TRUE(adir.entries.empty());
  EXPECT_EQ(dir.entries.size(), 46u);
  EXPECT_EQ(said.bytes(),
            "labdesk-archive: room/archive: "
            "无法写入归档，未删除任何文件：磁盘已满\n");
}

// Files changed between the archiving and their removal: each is kept
// and named, and the run says it did not do all.
TEST_F(ArchiverTest, AFileChangedMeanwhileIsKeptAndNamed) {
  watched_removals changing(dir, [&](std::string_view name) {
    memory_dir::entry& e = dir.entries[std::string(name)];
    if (name == "2018000001.txt") {
      e.bytes[0] = 'R';  // the same length, other bytes: a new file
      e.ino += 1000;
    } else if (name == "2018000003.txt" || name == "2018000004.txt") {
      e.ino += 1000;  // rewritten with the very bytes it had
    }
  });
  archive_outcome o = run(changing, adir);
  EXPECT_TRUE(o.made);
  EXPECT_EQ(o.status, archive_partial);
  EXPECT_EQ(o.removed, 5u);
  ASSERT_EQ(dir.entries.count("2018000001.txt"), 1u);
  EXPECT_EQ(dir.entries["2018000001.txt"].bytes, "Record xx");
  EXPECT_EQ(said.bytes(),
            "labdesk-archive: room/2018000001.txt: 归档后已被改动，未删除\n");
}

TEST_F(ArchiverTest, AFileOverTheLimitIsNamedAndKept) {
  dir.put("big.txt", std::string(max_archived_bytes + 1, 'b'));
  dir.put("edge.txt", std::string(max_archived_bytes, 'e'));
  archive_outcome o = run(dir, adir);
  EXPECT_EQ(o.status, archive_partial);
  EXPECT_EQ(o.archived, 7u);
  EXPECT_EQ(dir.entries.count("big.txt"), 1u);
  EXPECT_EQ(dir.entries.count("edge.txt"), 0u);
  EXPECT_EQ(said.bytes(),
            "labdesk-archive: room/big.txt: 超过 16 MiB，未归档\n");
  EXPECT_EQ(members_of(the_archive()).count("big.txt"), 0u);
}

TEST_F(ArchiverTest, HeldFilesGoBackFirstAndThoseThatCannotAreNamedAsTheyAre) {
  dir.put(memory_dir::held_name("2018000009.txt"), "put back");
  dir.put(memory_dir::held_name("2018000001.txt"), "taken meanwhile");
  testing::faulty_dir faulty{dir};
  faulty.f.fail_making = EACCES;  // and no history to take it
  archive_outcome o = run(faulty, adir, false);
  EXPECT_EQ(o.status, archive_partial);
  EXPECT_EQ(dir.entries["2018000009.txt"].bytes, "put back");
  EXPECT_EQ(said.bytes(),
            "labdesk-archive: room/2018000001.txt: "
            "上次清除中途停止时移开的文件无法放回（同名文件已存在），留在 "
            ".labdesk-held-2018000001.txt.held\n");
}

TEST_F(ArchiverTest, NothingToArchiveMakesNoArchive) {
  memory_dir empty;
  archive_outcome o = run(empty, adir);
  EXPECT_EQ(o.status, archive_done);
  EXPECT_FALSE(o.made);
  EXPECT_TRUE(adir.entries.empty());
}

struct RestoreTest : ::testing::Test {
  memory_dir dir;
  testing::faulty_dir io{dir};
  string_output shown, said;
  printer out{shown, console_encoding::utf8};
  printer err{said, console_encoding::utf8, "labdesk-archive"};
  int restore(const std::string& archive) {
    string_reader in(archive);
    int st = restore_archive(in, "x.tar", io, out, err);
    out.flush();
    err.flush();
    return st;
  }
};

TEST_F(RestoreTest, PutsBackRecordsAndHistoryWithTheirTimes) {
  EXPECT_EQ(restore(archive_of({{"2018000001.txt", "a"},
                                {"./2018000002.txt", "b"},
                                {"history/2018000001.x.replaced.txt", "h"}})),
            archive_done);
  EXPECT_EQ(shown.bytes(), "已从归档恢复 3 个文件\n");
  EXPECT_EQ(dir.entries["2018000001.txt"].bytes, "a");
  EXPECT_EQ(dir.entries["2018000001.txt"].mtime, 1500000000);
  EXPECT_EQ(dir.entries["2018000002.txt"].bytes, "b");
  EXPECT_EQ(dir.sub("history").entries["2018000001.x.replaced.txt"].bytes, "h");
}

TEST_F(RestoreTest, NeverReplacesAFileAndComparesItWhole) {
  dir.put("2018000001.txt", "same");
  dir.put("2018000002.txt", "longer than the member");
  dir.put("2018000003.txt", "other");
  EXPECT_EQ(restore(archive_of({{"2018000001.txt", "same"},
                                {"2018000002.txt", "longer"},
                                {"2018000003.txt", "mine"}})),
            archive_partial);
  EXPECT_EQ(shown.bytes(),
            "已从归档恢复 0 个文件，跳过了 1 个内容相同的文件\n");
  EXPECT_EQ(said.bytes(),
            "labdesk-archive: x.tar:2018000002.txt: 已存在，未恢复\n"
            "labdesk-archive: x.tar:2018000003.txt: 已存在，未恢复\n");
  EXPECT_EQ(dir.entries["2018000002.txt"].bytes, "longer than the member");
}

TEST_F(RestoreTest, OfTwoMembersOfOneNameTheLastGoesBack) {
  EXPECT_EQ(restore(archive_of({{"2018000001.txt", "first"},
                                {"2018000002.txt", "b"},
                                {"2018000001.txt", "last"}})),
            archive_done);
  EXPECT_EQ(dir.entries["2018000001.txt"].bytes, "last");
  EXPECT_EQ(shown.bytes(), "已从归档恢复 2 个文件\n");
}

TEST_F(RestoreTest, MembersThatAreNoRecordFilesAreNamedAndLeftOut) {
  EXPECT_EQ(restore(archive_of({{"ok.txt", "fine"},
                                {"\x1b[2J.txt", "escape"},
                                {"line\nfeed.txt", "lf"},
                                {"a/b.txt", "nested"},
                                {"../up.txt", "out"},
                                {"notes.doc", "not a record"},
                                {"history/../x.txt", "out"}})),
            archive_partial);
  EXPECT_EQ(dir.entries.size(), 1u);
  EXPECT_EQ(said.bytes(),
            "labdesk-archive: x.tar:?[2J.txt: 名称含有控制字符，未恢复\n"
            "labdesk-archive: x.tar:line?feed.txt: 名称含有控制字符，未恢复\n"
            "labdesk-archive: x.tar:a/b.txt: 不是目录中的记录文件名，未恢复\n"
            "labdesk-archive: x.tar:../up.txt: 不是目录中的记录文件名，未恢复\n"
            "labdesk-archive: x.tar:notes.doc: 不是目录中的记录文件名，未恢复\n"
            "labdesk-archive: x.tar:history/../x.txt: "
            "不是目录中的记录文件名，未恢复\n");
}

TEST_F(RestoreTest, WhatTheClearingTookComesBackUpToTheSameLimit) {
  std::string big(max_archived_bytes, 'b');
  EXPECT_EQ(restore(archive_of({{"big.txt", big}, {"bigger.txt", big + "!"}})),
            archive_partial);
  EXPECT_EQ(dir.entries["big.txt"].bytes, big);
  EXPECT_EQ(said.bytes(),
            "labdesk-archive: x.tar:bigger.txt: 超过 16 MiB，未恢复\n");
}

TEST_F(RestoreTest, AHistoryThatCannotBeMadeIsSaidForEachOfItsFiles) {
  io.f.fail_making = EACCES;
  EXPECT_EQ(restore(archive_of({{"2018000001.txt", "a"},
                                {"history/2018000001.x.replaced.txt", "h"}})),
            archive_partial);
  EXPECT_EQ(dir.entries["2018000001.txt"].bytes, "a");
  EXPECT_EQ(said.bytes(),
            "labdesk-archive: x.tar:history/2018000001.x.replaced.txt: "
            "无法恢复：权限不足\n");
}

TEST_F(RestoreTest, AnArchiveThatIsNoneIsStatusTwo) {
  EXPECT_EQ(restore("not an archive at all"), archive_wrong);
  EXPECT_TRUE(dir.entries.empty());
}

// A term's worth of members goes back in few syncs, and what is said of
// them comes in member order whichever batch each fell in.
TEST_F(RestoreTest, ManyMembersGoBackInFewSyncsAndAreSaidInOrder) {
  const int n = 5000;
  std::vector<std::pair<std::string, std::string>> members;
  for (int i = 0; i < n; ++i)
    members.emplace_back(std::to_string(2018000000 + i) + ".txt",
                         "bytes of " + std::to_string(i));
  const std::set<int> others = {4999, 10, 2600};
  for (int i : others) dir.put(members[i].first, "other");
  dir.put(members[7].first, members[7].second);
  EXPECT_EQ(restore(archive_of(members)), archive_partial);
  EXPECT_EQ(shown.bytes(),
            "已从归档恢复 4996 个文件，跳过了 1 个内容相同的文件\n");
  EXPECT_EQ(said.bytes(),
            "labdesk-archive: x.tar:2018000010.txt: 已存在，未恢复\n"
            "labdesk-archive: x.tar:2018002600.txt: 已存在，未恢复\n"
            "labdesk-archive: x.tar:2018004999.txt: 已存在，未恢复\n");
  for (int i = 0; i < n; ++i) {
    const auto& e = dir.entries[members[i].first];
    if (others.count(i)) {
      ASSERT_EQ(e.bytes, "other");
      continue;
    }
    ASSERT_EQ(e.bytes, members[i].second) << i;
    // The one that was there already keeps its own time.
    if (i != 7) {
      ASSERT_EQ(e.mtime, 1500000000) << i;
    }
  }
  EXPECT_LE(dir.batch_syncs, 2);
}

}  // namespace
}  // namespace labdesk

namespace labdesk {
namespace {

// A clearing killed half-way left a record moved aside; the student was
// entered again since. The next clearing clears the new record as any
// other, and the held one goes into the history as a version that left:
// said once, and never in the way again.
TEST_F(ArchiverTest, ARecordAKilledClearingHeldGoesIntoTheHistory) {
  dir.put(".labdesk-held-2018000001.txt.held", "the held record", 1500000000);
  archive_outcome o = run(dir, adir);
  EXPECT_EQ(o.status, archive_done);
  EXPECT_EQ(records_left(), 0u);
  EXPECT_EQ(dir.entries.count(".labdesk-held-2018000001.txt.held"), 0u);
  std::map<std::string, std::string> m = members_of(the_archive());
  EXPECT_EQ(m["history/2018000001.20190110-083000.replaced.txt"],
            "the held record");
  EXPECT_EQ(said.bytes(),
            "labdesk-archive: room/2018000001.txt: 上次清除中途停止时移开的"
            "记录无法放回（同名文件已存在），已作为离开的版本放入历史："
            "history/2018000001.20190110-083000.replaced.txt\n");
  said.clear();
  adir.entries.clear();
  dir.put("2018000001.txt", "entered again");
  EXPECT_EQ(run(dir, adir).status, archive_done);
  EXPECT_EQ(said.bytes(), "");
}

// Removals made several at once, as on a share, remove and keep what one at
// a time does, and say it in the same order: files rewritten with their own
// bytes, whose archived bytes are read back out of order, go; files with
// other bytes stay.
TEST(ArchiverAtOnce, SeveralAtOnceRemoveAndSayWhatOneAtATimeDoes) {
  std::vector<std::string> said_by;
  for (size_t at_once : {1u, 8u}) {
    memory_dir dir, adir;
    for (int i = 0; i < 300; ++i)
      dir.put(std::to_string(2018000000 + i) + ".txt",
              "record " + std::to_string(i), 1500000000 + i);
    several_at_once share(dir, at_once);
    watched_removals changing(share, [&](std::string_view name) {
      std::lock_guard<std::mutex> lock(share.calls());
      int i = std::stoi(std::string(name.substr(0, 10))) - 2018000000;
      memory_dir::entry& e = dir.entries[std::string(name)];
      if (i % 13 == 5) e.bytes[0] = 'R';  // other bytes: a new file
      if (i % 13 == 5 || i % 7 == 2) e.ino += 1000;
    });
    string_output said;
    printer err{said, console_encoding::utf8, "labdesk-archive"};
    archive_voice voice{err, "room/", "room/archive"};
    archive_outcome o = make_archive(
        changing, adir, local_time{0, 2019, 1, 10, 8, 30, 0}, true, voice);
    err.flush();
    EXPECT_TRUE(o.made) << at_once;
    EXPECT_EQ(o.status, archive_partial) << at_once;
    EXPECT_TRUE(changing.signals_held) << at_once;
    std::vector<std::string> left;
    for (const auto& [name, e] : dir.entries) left.push_back(name);
    std::vector<std::string> changed;
    for (int i = 5; i < 300; i += 13)
      changed.push_back(std::to_string(2018000000 + i) + ".txt");
    EXPECT_EQ(left, changed) << at_once;
    EXPECT_EQ(o.removed, 300u - changed.size()) << at_once;
    said_by.push_back(said.bytes());
  }
  EXPECT_EQ(said_by[0], said_by[1]);
  EXPECT_NE(said_by[0].find("room/2018000005.txt: "), std::string::npos);
}

}  // namespace
}  // namespace labdesk
