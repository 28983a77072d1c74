// labdesk-archive against the real binary: what GNU tar makes of its
// archives, the same bytes twice, a clearing raced by attendants, restores,
// hostile archives, SIGKILL at random moments, and reports over archives.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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

std::string record(int i) {
  return sample_record(number(i), i % 2 ? "180101" : "180102",
                       i % 3 ? "\xD5\xC5\xC8\xFD" : "x");
}

// `count` records, each with a modification time of its own.
void seed(const fs::path& dir, int count) {
  for (int i = 0; i < count; ++i) {
    fs::path p = dir / (number(i) + ".txt");
    std::ofstream(p, std::ios::binary) << record(i);
    timespec times[2] = {{1500000000 + i * 61, 0}, {1500000000 + i * 61, 0}};
    utimensat(AT_FDCWD, p.c_str(), times, 0);
  }
}

run_options archive(const fs::path& dir, std::vector<std::string> args) {
  run_options opt;
  opt.binary = LABDESK_ARCHIVE_BINARY;
  opt.cwd = dir.string();
  opt.args = std::move(args);
  return opt;
}

// `opt` with its clock stopped at one second, as an archive holds the time
// it was made: the same files then give the same bytes however long the
// runs take.
run_options at_one_time(run_options opt) {
  opt.env.push_back(std::string("LD_PRELOAD=") + FAKETIME_LIBRARY);
  opt.env.push_back("FAKETIME=2019-03-01 08:00:00");
  opt.env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
  return opt;
}

run_options report(const fs::path& cwd, std::vector<std::string> args) {
  run_options opt = archive(cwd, std::move(args));
  opt.binary = LABDESK_REPORT_BINARY;
  return opt;
}

// The archives in `adir`, by name.
std::vector<fs::path> archives_in(const fs::path& adir) {
  std::vector<fs::path> found;
  if (fs::exists(adir))
    for (const fs::directory_entry& e : fs::directory_iterator(adir))
      if (e.path().extension() == ".tar") found.push_back(e.path());
  std::sort(found.begin(), found.end());
  return found;
}

// The members of an archive that are files of the directory, by name (not
// the one that says when it was made), or nothing when it is torn.
std::optional<std::map<std::string, std::string>> members_of(
    const fs::path& tar) {
  opened_path file = open_path(tar.string());
  if (!file.file) return std::nullopt;
  tar_reader in(*file.file);
  if (!in.ok()) return std::nullopt;
  std::map<std::string, std::string> members;
  tar_member m;
  for (;;) {
    status st = in.next(1 << 20, &m);
    if (st == status::not_found) return members;
    if (st != status::ok) return std::nullopt;
    if (m.name != ".labdesk-archive") members[m.name] = m.bytes;
  }
}

// The files of `dir` ending in ".txt", by name.
std::map<std::string, std::string> txt_files(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& e : fs::directory_iterator(dir))
    if (e.is_regular_file() && e.path().extension() == ".txt")
      files[e.path().filename().string()] = read_file(e.path());
  return files;
}

std::string shell(const std::string& cmd) { return shell_output(cmd); }

TEST(Archive, GnuTarListsAndExtractsItByteForByte) {
  temp_dir tmp;
  fs::path dir = tmp.path() / "room";
  fs::create_directory(dir);
  seed(dir, 5);
  std::ofstream(dir / "notes.txt") << "not a record\n";
  std::ofstream(dir / "keep.doc") << "not archived\n";
  fs::create_directory(dir / "sub.txt");
  run_result r = run_labdesk(archive(tmp.path(), {"room"}));
  ASSERT_EQ(r.status, 0) << r.errors;
  std::vector<fs::path> made = archives_in(dir / "archive");
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(r.output, "已将 6 个文件归档到 room/archive/" +
                          made[0].filename().string() + "\n");
  EXPECT_EQ(r.errors, "");

  // Sorted names, mode 0644, owner 0/0 and no owner names (tar shows
  // names where the archive has them), the files' own times.
  std::string listed = shell("TZ=UTC tar -tvf '" + made[0].string() + "'");
  std::istringstream lines(listed);
  std::vector<std::string> names;
  for (std::string l; std::getline(lines, l);) {
    EXPECT_EQ(l.substr(0, 14), "-rw-r--r-- 0/0") << l;
    names.push_back(l.substr(l.rfind(' ') + 1));
  }
  // When it was made comes first, then the files.
  EXPECT_EQ(names, (std::vector<std::string>{
                       ".labdesk-archive", number(0) + ".txt",
                       number(1) + ".txt", number(2) + ".txt",
                       number(3) + ".txt", number(4) + ".txt", "notes.txt"}));
  fs::path out = tmp.path() / "out";
  fs::create_directory(out);
  ASSERT_EQ(shell("tar -xf '" + made[0].string() + "' -C '" + out.string() +
                  "' && echo ok"),
            "ok\n");
  EXPECT_EQ(txt_files(out), txt_files(dir));
  // tar keeps whole seconds.
  for (const auto& [name, bytes] : txt_files(out)) {
    struct stat a, b;
    ASSERT_EQ(stat((out / name).c_str(), &a), 0);
    ASSERT_EQ(stat((dir / name).c_str(), &b), 0);
    EXPECT_EQ(a.st_mtime, b.st_mtime) << name;
  }
}

TEST(Archive, TheSameFilesGiveTheSameBytes) {
  temp_dir tmp;
  seed(tmp.path(), 50);
  for (int run = 0; run < 2; ++run)
    ASSERT_EQ(run_labdesk(at_one_time(archive(
                              tmp.path(), {"--to", "a" + std::to_string(run)})))
                  .status,
              0);
  std::vector<fs::path> a = archives_in(tmp.path() / "a0");
  std::vector<fs::path> b = archives_in(tmp.path() / "a1");
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_TRUE(read_file(a[0]) == read_file(b[0]));
  // A name already taken gets -2.
  ASSERT_EQ(
      run_labdesk(at_one_time(archive(tmp.path(), {"--to", "a0"}))).status, 0);
  std::vector<fs::path> again = archives_in(tmp.path() / "a0");
  ASSERT_EQ(again.size(), 2u);
}

// Two attendants' accounts share a set-group-ID directory: the archive/
// the first one's clearing makes, the second one's may write too, by
// labdesk-archive and by the menu's clearing alike.
TEST(ArchiveAccounts, TwoAccountsShareTheArchives) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to play two accounts";
  auto as = [](run_options opt, int id) {
    std::string account = std::to_string(id);
    opt.wrapper = {"/usr/bin/setpriv", "--reuid=" + account,
                   "--regid=" + account, "--groups=3000", "--"};
    opt.shell_setup = "umask 022";  // archive/'s mode is the directory's
    return opt;
  };
  for (bool menu_first : {false, true}) {
    temp_dir tmp;
    fs::path dir = tmp.path() / "lab";
    fs::create_directory(dir);
    ASSERT_EQ(chown(dir.c_str(), 0, 3000), 0);
    ASSERT_EQ(chmod(dir.c_str(), 02775), 0);
    // A clearing by `account`, as the menu's choice 9 or labdesk-archive.
    auto clear = [&](int i, int account, bool menu) {
      fs::path r = dir / (number(i) + ".txt");
      std::ofstream(r, std::ios::binary) << record(i);
      ASSERT_EQ(chown(r.c_str(), account, 3000), 0);
      ASSERT_EQ(chmod(r.c_str(), 0664), 0);
      run_result done = run_labdesk(
          as(menu ? dialogue(dir.string(), "9 1 0") : archive(dir, {"--clear"}),
             account));
      EXPECT_EQ(done.status, 0) << done.errors;
      EXPECT_EQ(done.errors, "") << "account " << account;
      EXPECT_FALSE(fs::exists(r)) << "account " << account;
    };
    clear(1, 1000, menu_first);
    struct stat st;
    ASSERT_EQ(stat((dir / "archive").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 02775u) << menu_first;
    EXPECT_EQ(st.st_gid, 3000u) << menu_first;
    clear(2, 2000, !menu_first);
    clear(3, 2000, menu_first);
    EXPECT_EQ(archives_in(dir / "archive").size(), 3u) << menu_first;
  }
}

TEST(Archive, NothingToArchiveAndWrongUses) {
  temp_dir tmp;
  run_result empty = run_labdesk(archive(tmp.path(), {}));
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.output, "无记录可归档\n");
  EXPECT_TRUE(archives_in(tmp.path() / "archive").empty());
  struct {
    std::vector<std::string> args;
    std::string errors_start;
  } cases[] = {
      {{"--bogus"},
       "labdesk-archive: --bogus 是无法识别的选项（用法见 labdesk-archive "
       "--help）\n"},
      {{"--to"},
       "labdesk-archive: --to 需要一个值（用法见 labdesk-archive --help）\n"},
      {{"a", "b"}, "labdesk-archive: 用法："},
      {{"--restore", "x.tar", "--clear"}, "labdesk-archive: 用法："},
      {{"nowhere"}, "labdesk-archive: nowhere: 无法读取该目录：不存在\n"},
      {{"--restore", "none.tar"},
       "labdesk-archive: none.tar: 无法读取该归档："},
  };
  for (const auto& c : cases) {
    run_result r = run_labdesk(archive(tmp.path(), c.args));
    EXPECT_EQ(r.status, 2) << c.args[0];
    EXPECT_EQ(r.errors.substr(0, c.errors_start.size()), c.errors_start)
        << r.errors;
  }
}

// Attendants modify, delete and enter records while the clearing runs:
// whatever each of them was told was done is in the directory or in the
// archive, and the clearing removed only what it had archived.
TEST(ArchiveClear, RacedByAttendantsLosesNothingTheyDid) {
  temp_dir tmp;
  const int records = 3000;
  seed(tmp.path(), records);
  // One labdesk a modification or a deletion, as a record may vanish under
  // it; the entries in one session.
  std::vector<std::string> modified(100), deleted(100);
  auto one_by_one = [&](int first, std::vector<std::string>* said,
                        auto input_of) {
    for (int i = 0; i < 100; ++i)
      (*said)[static_cast<size_t>(i)] =
          run_labdesk(dialogue(tmp.path().string(), input_of(first + i)))
              .output;
  };
  std::thread modifying(one_by_one, 0, &modified, [](int i) {
    return "3 " + number(i) + " 1 " +
           retyped_record(number(i), "m" + std::to_string(i)) + " 0\n";
  });
  std::thread deleting(one_by_one, 100, &deleted,
                       [](int i) { return "3 " + number(i) + " 2 1 0\n"; });
  std::string enter;
  for (int i = 0; i < 100; ++i)
    enter += "1 1 " + number(5000 + i) +
             " 180101 n 2019 1 10 8 30 2019 1 10 10 5 1\n";
  child entering = spawn_labdesk(dialogue(tmp.path().string(), enter + "0\n"));
  run_result cleared = run_labdesk(archive(tmp.path(), {"--clear"}));
  modifying.join();
  deleting.join();
  run_result entered = finish(entering);
  ASSERT_TRUE(cleared.status == 0 || cleared.status == 1) << cleared.errors;

  std::map<std::string, std::string> archived;
  for (const fs::path& a : archives_in(tmp.path() / "archive")) {
    auto m = members_of(a);
    ASSERT_TRUE(m) << a;
    archived.insert(m->begin(), m->end());
  }
  std::map<std::string, std::string> left = txt_files(tmp.path());
  auto kept = [&](const std::string& name, const std::string& bytes) {
    auto d = left.find(name);
    auto a = archived.find(name);
    return (d != left.end() && d->second == bytes) ||
           (a != archived.end() && a->second == bytes);
  };
  for (int i = 0; i < 100; ++i) {
    std::string name = number(i) + ".txt";
    const std::string& said = modified[static_cast<size_t>(i)];
    if (said.find("更改成功") != std::string::npos)
      EXPECT_TRUE(
          kept(name, retyped_record_bytes(number(i), "m" + std::to_string(i))))
          << name;
    else
      EXPECT_TRUE(kept(name, record(i))) << name << ": " << said;
  }
  for (int i = 100; i < 200; ++i) {
    if (deleted[static_cast<size_t>(i - 100)].find("删除成功") ==
        std::string::npos) {
      EXPECT_TRUE(kept(number(i) + ".txt", record(i))) << i;
    }
  }
  for (int i = 200; i < records; ++i)
    EXPECT_TRUE(kept(number(i) + ".txt", record(i))) << i;
  size_t found = 0;
  for (int i = 0; i < 100; ++i) {
    std::string name = number(5000 + i) + ".txt";
    found += left.count(name) + archived.count(name) > 0;
  }
  EXPECT_EQ(found, occurrences(entered.output, "の输入成功"));

  // What the clearing kept although archived, it named.
  for (const auto& [name, bytes] : archived) {
    if (left.count(name) && left[name] != bytes) {
      EXPECT_NE(cleared.errors.find(name), std::string::npos) << name;
    }
  }
}

TEST(ArchiveRestore, GivesTheDirectoryBackAndNeverReplacesAFile) {
  temp_dir tmp;
  fs::path dir = tmp.path() / "room";
  fs::create_directory(dir);
  seed(dir, 20);
  std::ofstream(dir / "notes.txt") << "n\n";
  auto before = txt_files(dir);
  ASSERT_EQ(run_labdesk(archive(tmp.path(), {"--clear", "room"})).status, 0);
  EXPECT_TRUE(txt_files(dir).empty());
  fs::path tar = archives_in(dir / "archive").at(0);

  fs::path fresh = tmp.path() / "fresh";
  fs::create_directory(fresh);
  run_result r =
      run_labdesk(archive(tmp.path(), {"--restore", tar.string(), "fresh"}));
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.output, "已从归档恢复 21 个文件\n");
  EXPECT_EQ(txt_files(fresh), before);

  // Some there already: the equal ones are skipped, the others named.
  fs::path partial = tmp.path() / "partial";
  fs::create_directory(partial);
  std::ofstream(partial / (number(0) + ".txt"), std::ios::binary) << record(0);
  std::ofstream(partial / (number(1) + ".txt"), std::ios::binary) << "other";
  r = run_labdesk(archive(tmp.path(), {"--restore", tar.string(), "partial"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "已从归档恢复 19 个文件，跳过了 1 个内容相同的文件\n");
  EXPECT_EQ(r.errors, "labdesk-archive: " + tar.string() + ":" + number(1) +
                          ".txt: 已存在，未恢复\n");
  EXPECT_EQ(read_file(partial / (number(1) + ".txt")), "other");
}

// Archives made by hand to do harm: nothing outside DIR is touched, and
// each bad member is named.
TEST(ArchiveRestore, HostileArchivesTouchNothingOutside) {
  temp_dir tmp;
  fs::path dir = tmp.path() / "room";
  fs::create_directory(dir);
  fs::path tar = tmp.path() / "hostile.tar";
  std::string script =
      "import tarfile, io, sys\n"
      "t = tarfile.open(sys.argv[1], 'w', format=tarfile.GNU_FORMAT)\n"
      "def add(name, data=b'x', **kw):\n"
      "    i = tarfile.TarInfo(name); i.size = len(data)\n"
      "    for k, v in kw.items(): setattr(i, k, v)\n"
      "    t.addfile(i, io.BytesIO(data) if i.isreg() else None)\n"
      "add('2018000001.txt', b'good')\n"
      "add('../x.txt'); add('/tmp/labdesk-hostile-x.txt'); add('a/b.txt')\n"
      "add('link.txt', type=tarfile.SYMTYPE, linkname='/etc/passwd', size=0)\n"
      "add('hard.txt', type=tarfile.LNKTYPE, linkname='2018000001.txt', "
      "size=0)\n"
      "add('dev.txt', type=tarfile.CHRTYPE, size=0)\n"
      "t.close()\n"
      "# a member that says 2 GiB, and then the archive ends\n"
      "i = tarfile.TarInfo('huge.txt'); i.size = 2 << 30\n"
      "data = open(sys.argv[1], 'rb').read()\n"
      "data = data.rstrip(b'\\0')\n"
      "data += b'\\0' * (-len(data) % 512) + i.tobuf(tarfile.GNU_FORMAT)\n"
      "open(sys.argv[1], 'wb').write(data + b'y' * 1000)\n";
  std::ofstream(tmp.path() / "make.py") << script;
  ASSERT_EQ(shell("python3 '" + (tmp.path() / "make.py").string() + "' '" +
                  tar.string() + "' && echo ok"),
            "ok\n");
  auto outside = snapshot(tmp.path());
  run_result r =
      run_labdesk(archive(tmp.path(), {"--restore", tar.string(), "room"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(txt_files(dir),
            (std::map<std::string, std::string>{{"2018000001.txt", "good"}}));
  EXPECT_EQ(snapshot(dir).size(), 1u);
  auto after = snapshot(tmp.path());
  after.erase("room/2018000001.txt");
  EXPECT_EQ(after, outside);
  EXPECT_FALSE(fs::exists("/tmp/labdesk-hostile-x.txt"));
  for (const char* member :
       {"../x.txt", "/tmp/labdesk-hostile-x.txt", "a/b.txt", "link.txt",
        "hard.txt", "dev.txt", "huge.txt"})
    EXPECT_NE(r.errors.find(std::string(":") + member + ": "),
              std::string::npos)
        << member << "\n"
        << r.errors;
  EXPECT_NE(r.errors.find("归档不完整"), std::string::npos) << r.errors;

  // The report names them too, as ARCHIVE:MEMBER, and counts nothing from
  // outside.
  run_result rep = run_labdesk(report(tmp.path(), {tar.string()}));
  EXPECT_EQ(rep.status, 1) << rep.errors;
  for (const char* member : {"../x.txt", "a/b.txt", "link.txt", "hard.txt"})
    EXPECT_NE(rep.errors.find(tar.string() + ":" + member + ": "),
              std::string::npos)
        << member << "\n"
        << rep.errors;
}

// SIGKILL at random moments of a clearing: every record is still in the
// directory (or held aside, to be put back) or in a complete archive; no
// archive is torn.
TEST(ArchiveClear, SigkillAtRandomMomentsLosesNoRecord) {
  const int records = 5000;
  temp_dir seeded;
  seed(seeded.path(), records);
  std::map<std::string, std::string> all = txt_files(seeded.path());
  // How long one clearing takes, to spread the kills over it.
  auto started = std::chrono::steady_clock::now();
  {
    temp_dir once;
    fs::copy(seeded.path(), once.path(), fs::copy_options::recursive);
    started = std::chrono::steady_clock::now();
    ASSERT_EQ(run_labdesk(archive(once.path(), {"--clear"})).status, 0);
  }
  int ms =
      static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - started)
                           .count());
  std::mt19937 rng(20261222);
  for (int k = 0; k < 40; ++k) {
    temp_dir tmp;
    fs::copy(seeded.path(), tmp.path(), fs::copy_options::recursive);
    child c = spawn_labdesk(archive(tmp.path(), {"--clear"}));
    kill_after(c, static_cast<int>(rng() % static_cast<unsigned>(ms + 1)));
    std::map<std::string, std::string> archived;
    for (const fs::path& a : archives_in(tmp.path() / "archive")) {
      auto m = members_of(a);
      ASSERT_TRUE(m) << "torn archive " << a << " after kill " << k;
      archived.insert(m->begin(), m->end());
    }
    std::map<std::string, std::string> left = txt_files(tmp.path());
    for (const fs::directory_entry& e : fs::directory_iterator(tmp.path())) {
      std::string n = e.path().filename().string();
      if (n.rfind(".labdesk-held-", 0) == 0)
        left[n.substr(14, n.size() - 14 - 5)] = read_file(e.path());
    }
    for (const auto& [name, bytes] : all) {
      bool kept = (left.count(name) && left[name] == bytes) ||
                  (archived.count(name) && archived[name] == bytes);
      ASSERT_TRUE(kept) << name << " lost after kill " << k;
    }
  }
}

// The report over the archive after a clearing is the report over the
// directory before it, for every grouping and format; a record seen in the
// directory and in an archive counts once.
TEST(ArchiveReport, TheArchiveReportsAsTheDirectoryDid) {
  temp_dir tmp;
  fs::path dir = tmp.path() / "room";
  fs::create_directory(dir);
  seed(dir, 300);
  std::vector<std::vector<std::string>> runs;
  for (const char* by : {"class", "day", "month", "hour", "student", "none"})
    for (const char* as : {"table", "csv", "json"})
      runs.push_back({"--by", by, "--format", as, "--price", "0.05"});
  std::vector<run_result> before;
  for (const auto& args : runs) {
    std::vector<std::string> a = args;
    a.push_back("room");
    before.push_back(run_labdesk(report(tmp.path(), a)));
  }
  ASSERT_EQ(run_labdesk(archive(tmp.path(), {"room"})).status, 0);
  fs::path tar = archives_in(dir / "archive").at(0);
  // Both at once: each record counts once.
  for (size_t i = 0; i < runs.size(); ++i) {
    std::vector<std::string> a = runs[i];
    a.push_back("room");
    a.push_back(tar.string());
    run_result both = run_labdesk(report(tmp.path(), a));
    EXPECT_EQ(both.output, before[i].output) << runs[i][1] << runs[i][3];
  }
  // Packed by hand, as tar.gz or zip, the records count as they are.
  ASSERT_EQ(shell("cd '" + dir.string() +
                  "' && tar -czf ../hand.tar.gz ./*.txt && zip -q ../hand.zip "
                  "*.txt && echo ok"),
            "ok\n");
  for (const char* packed : {"hand.tar.gz", "hand.zip"}) {
    run_result by_hand =
        run_labdesk(report(tmp.path(), {"--by", "class", packed}));
    EXPECT_EQ(by_hand.status, 0) << packed << by_hand.errors;
    EXPECT_EQ(by_hand.output,
              run_labdesk(report(tmp.path(), {"--by", "class", "room"})).output)
        << packed;
  }
  ASSERT_EQ(run_labdesk(archive(tmp.path(), {"--clear", "room"})).status, 0);
  for (size_t i = 0; i < runs.size(); ++i) {
    std::vector<std::string> a = runs[i];
    a.push_back(archives_in(dir / "archive").back().string());
    run_result after = run_labdesk(report(tmp.path(), a));
    EXPECT_EQ(after.status, before[i].status);
    EXPECT_EQ(after.output, before[i].output) << runs[i][1] << runs[i][3];
  }
}

// The line that says what was done must reach standard output, or the run
// says so and has not done all: status 1, the archive made all the same.
TEST(Archive, AStandardOutputThatTakesNothingIsStatusOne) {
  temp_dir tmp;
  seed(tmp.path(), 3);
  run_options opt = archive(tmp.path(), {"--clear"});
  opt.shell_setup = "exec >/dev/full";
  run_result r = run_labdesk(opt);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.errors, "labdesk-archive: 无法写入标准输出：磁盘已满\n");
  std::vector<fs::path> made = archives_in(tmp.path() / "archive");
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(members_of(made[0])->size(), 3u);
  run_options restore = archive(tmp.path(), {"--restore", made[0].string()});
  restore.shell_setup = "exec >/dev/full";
  r = run_labdesk(restore);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.errors, "labdesk-archive: 无法写入标准输出：磁盘已满\n");
  EXPECT_EQ(txt_files(tmp.path()).size(), 3u);
}

// A record whose number is ten GBK bytes, as the entry accepts: 张三李四王.
const std::string gbk_number = "\xD5\xC5\xC8\xFD\xC0\xEE\xCB\xC4\xCD\xF5";

// Under every console locale the same files give the same archive, and it
// gives back the same names, which labdesk-report reads as records.
TEST(ArchiveNames, AreBytesUnderEveryLocale) {
  temp_dir tmp;
  fs::path dir = tmp.path() / "room";
  fs::create_directory(dir);
  seed(dir, 3);
  std::ofstream(dir / (gbk_number + ".txt"), std::ios::binary)
      << sample_record(gbk_number, "180101", "\xD5\xC5\xC8\xFD");
  std::map<std::string, std::string> before = txt_files(dir);
  std::string first;
  for (const char* locale : {"C", "C.UTF-8", gbk_locale, gb18030_locale}) {
    run_options opt =
        at_one_time(archive(tmp.path(), {"--to", locale, "room"}));
    opt.locale = locale;
    run_result r = run_labdesk(opt);
    ASSERT_EQ(r.status, 0) << locale << ": " << r.errors;
    std::vector<fs::path> made = archives_in(tmp.path() / locale);
    ASSERT_EQ(made.size(), 1u) << locale;
    std::string bytes = read_file(made[0]);
    if (first.empty()) first = bytes;
    EXPECT_TRUE(bytes == first) << locale << ": not the same archive";

    fs::path back = tmp.path() / (std::string("back-") + locale);
    fs::create_directory(back);
    run_options restore =
        archive(tmp.path(), {"--restore", made[0].string(), back.string()});
    restore.locale = locale;
    run_result rr = run_labdesk(restore);
    EXPECT_EQ(rr.status, 0) << locale << ": " << rr.errors;
    EXPECT_EQ(txt_files(back), before) << locale;

    run_options rep = report(tmp.path(), {"--by", "student", made[0].string()});
    rep.locale = locale;
    run_result rp = run_labdesk(rep);
    EXPECT_EQ(rp.status, 0) << locale << ": " << rp.errors;
    EXPECT_EQ(rp.errors, "") << locale;
  }
}

// Names an archive says are UTF-8 (a pax path, a zip name flagged so) are
// the records' GBK names; names that say nothing are their bytes.
TEST(ArchiveNames, ThoseDeclaredUtfEightBecomeGbk) {
  temp_dir tmp;
  std::string record = sample_record(gbk_number, "180101", "\xD5\xC5");
  std::ofstream(tmp.path() / "record") << record;
  std::string script =
      "import tarfile, zipfile, io, sys\n"
      "data = open(sys.argv[1] + '/record', 'rb').read()\n"
      "name = '张三李四王.txt'\n"
      "t = tarfile.open(sys.argv[1] + '/pax.tar', 'w',"
      " format=tarfile.PAX_FORMAT, encoding='utf-8')\n"
      "i = tarfile.TarInfo(name); i.size = len(data)\n"
      "t.addfile(i, io.BytesIO(data)); t.close()\n"
      "t = tarfile.open(sys.argv[1] + '/gbk.tar', 'w',"
      " format=tarfile.GNU_FORMAT, encoding='gbk')\n"
      "i = tarfile.TarInfo(name); i.size = len(data)\n"
      "t.addfile(i, io.BytesIO(data)); t.close()\n"
      "z = zipfile.ZipFile(sys.argv[1] + '/flagged.zip', 'w')\n"
      "z.writestr(name, data); z.close()\n";
  std::ofstream(tmp.path() / "make.py") << script;
  ASSERT_EQ(shell("python3 '" + (tmp.path() / "make.py").string() + "' '" +
                  tmp.path().string() + "' && echo ok"),
            "ok\n");
  for (const char* packed : {"pax.tar", "gbk.tar", "flagged.zip"}) {
    for (const char* locale : {"C", "C.UTF-8", gbk_locale}) {
      run_options rep = report(tmp.path(), {"--by", "student", packed});
      rep.locale = locale;
      run_result r = run_labdesk(rep);
      EXPECT_EQ(r.status, 0) << packed << " " << locale << ": " << r.errors;
      fs::path back = tmp.path() / (std::string(packed) + "-" + locale);
      fs::create_directory(back);
      run_options restore =
          archive(tmp.path(), {"--restore", packed, back.string()});
      restore.locale = locale;
      run_result rr = run_labdesk(restore);
      EXPECT_EQ(rr.status, 0) << packed << " " << locale << ": " << rr.errors;
      EXPECT_EQ(
          txt_files(back),
          (std::map<std::string, std::string>{{gbk_number + ".txt", record}}))
          << packed << " " << locale;
    }
  }
}

// A FIFO as a source or as an archive to restore is named, never opened
// to wait for a writer.
TEST(ArchiveSources, AFifoIsNamedNotWaitedOn) {
  temp_dir tmp;
  ASSERT_EQ(mkfifo((tmp.path() / "x.tar").c_str(), 0644), 0);
  run_options rep = report(tmp.path(), {"x.tar"});
  rep.timeout_ms = 5000;
  run_result r = run_labdesk(rep);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.errors, "labdesk-report: x.tar: 不是普通文件或目录\n");
  run_options restore = archive(tmp.path(), {"--restore", "x.tar"});
  restore.timeout_ms = 5000;
  r = run_labdesk(restore);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.errors, "labdesk-archive: x.tar: 不是普通文件或目录\n");
}

// 300 members of 1 MiB of zeros, packed into a few KiB: the report reads
// one at a time, however little memory the account may have.
TEST(ArchiveSources, ABombOfZerosIsReadInLittleMemory) {
#if defined(LABDESK_SANITIZED)
  GTEST_SKIP() << "the sanitizers reserve more address space than the limit";
#endif
  temp_dir tmp;
  std::string script =
      "import tarfile, io, sys\n"
      "t = tarfile.open(sys.argv[1], 'w:bz2')\n"
      "for k in range(300):\n"
      "    i = tarfile.TarInfo('%d.txt' % (2018000000 + k)); i.size = 1 << 20\n"
      "    t.addfile(i, io.BytesIO(bytes(1 << 20)))\n"
      "t.close()\n";
  std::ofstream(tmp.path() / "make.py") << script;
  fs::path bomb = tmp.path() / "bomb.tar.bz2";
  ASSERT_EQ(shell("python3 '" + (tmp.path() / "make.py").string() + "' '" +
                  bomb.string() + "' && echo ok"),
            "ok\n");
  ASSERT_LT(fs::file_size(bomb), 100000u);
  run_options rep = report(tmp.path(), {"--by", "none", bomb.string()});
  rep.shell_setup = "ulimit -v 80000";
  run_result r = run_labdesk(rep);
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.status, 1) << r.errors.substr(0, 300);
  EXPECT_EQ(occurrences(r.errors, "不是以换行结束的五行"), 300u);
}

// Control bytes in the names of entries and members reach no terminal.
TEST(ArchiveNames, EscapeSequencesAreShownAsQuestionMarks) {
  temp_dir tmp;
  std::ofstream(tmp.path() / "\x1b[2J.txt") << "not a record";
  run_result r = run_labdesk(report(tmp.path(), {}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.errors, "labdesk-report: ?[2J.txt: 不是以换行结束的五行\n");
  ASSERT_EQ(run_labdesk(archive(tmp.path(), {})).status, 0);
  fs::path tar = archives_in(tmp.path() / "archive").at(0);
  r = run_labdesk(report(tmp.path(), {tar.string()}));
  EXPECT_EQ(r.errors, "labdesk-report: " + tar.string() +
                          ":?[2J.txt: 不是以换行结束的五行\n");
  fs::path back = tmp.path() / "back";
  fs::create_directory(back);
  r = run_labdesk(archive(tmp.path(), {"--restore", tar.string(), "back"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.errors, "labdesk-archive: " + tar.string() +
                          ":?[2J.txt: 名称含有控制字符，未恢复\n");
  EXPECT_TRUE(fs::is_empty(back));
}

TEST(ArchiveRestore, ADirectoryThatCannotBeUsedIsSaidOnce) {
  temp_dir tmp;
  seed(tmp.path(), 5);
  ASSERT_EQ(run_labdesk(archive(tmp.path(), {})).status, 0);
  fs::path tar = archives_in(tmp.path() / "archive").at(0);
  tmp.write("file", "");
  struct {
    const char* dir;
    const char* why;
  } cases[] = {{"nowhere", "不存在"}, {"file", "不是目录"}};
  for (const auto& c : cases) {
    run_result r =
        run_labdesk(archive(tmp.path(), {"--restore", tar.string(), c.dir}));
    EXPECT_EQ(r.status, 2) << c.dir;
    EXPECT_EQ(r.errors, std::string("labdesk-archive: ") + c.dir +
                            ": 无法读取该目录：" + c.why + "\n");
    EXPECT_EQ(r.output, "");
  }
}

// A member as `tar -C DIR -cf x.tar .` packs it is the directory's own
// file, and a sparse member reads as its holes filled: both come back.
TEST(ArchiveRestore, TarsOfTheDirectoryAndSparseMembersComeBack) {
  temp_dir tmp;
  fs::path dir = tmp.path() / "room";
  fs::create_directory(dir);
  seed(dir, 3);
  std::string sparse = "head" + std::string(300000, '\0') + "tail";
  {
    std::ofstream f(dir / "holes.txt", std::ios::binary);
    f << "head";
    f.seekp(300004);
    f << "tail";
  }
  ASSERT_EQ(shell("TZ=UTC touch -d '2019-06-30 18:00:00' '" + dir.string() +
                  "'/* && tar --sparse -C '" + dir.string() + "' -cf '" +
                  tmp.path().string() + "/own.tar' . && echo ok"),
            "ok\n");
  fs::path back = tmp.path() / "back";
  fs::create_directory(back);
  run_result r =
      run_labdesk(archive(tmp.path(), {"--restore", "own.tar", "back"}));
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(txt_files(back), txt_files(dir));
  EXPECT_EQ(read_file(back / "holes.txt"), sparse);
  // Neither labdesk-archive's time inside nor a stamp in its name: as of
  // its newest member, which is said.
  run_options rep = report(tmp.path(), {"own.tar"});
  rep.env.push_back("TZ=UTC");
  r = run_labdesk(rep);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(
      r.errors,
      "labdesk-report: own.tar:holes.txt: 不是以换行结束的五行\n"
      "labdesk-report: own.tar: 归档中没有归档时间，名称中也没有：按其中最新"
      "的文件计为 2019-06-30 18:00:00 的记录\n");
}

// What a clearing removes, a restore can bring back: one limit for both.
TEST(ArchiveRestore, WhatTheClearingRemovedComesBack) {
  temp_dir tmp;
  seed(tmp.path(), 2);
  tmp.write("big.txt", std::string(2 << 20, 'b'));
  std::map<std::string, std::string> before = txt_files(tmp.path());
  ASSERT_EQ(run_labdesk(archive(tmp.path(), {"--clear"})).status, 0);
  EXPECT_TRUE(txt_files(tmp.path()).empty());
  fs::path tar = archives_in(tmp.path() / "archive").at(0);
  run_result r = run_labdesk(archive(tmp.path(), {"--restore", tar.string()}));
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(txt_files(tmp.path()), before);
}

}  // namespace
}  // namespace labdesk::testing
