// labdesk-report, and labdesk's searches, where the system fails around
// them: output that cannot be written, too few file descriptors for the
// reads in flight, a record the account may not read.

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/process.h"
#include "support/record_check.h"
#include "support/temp_dir.h"
#include "support/tools.h"

namespace labdesk::testing {
namespace {

namespace fs = std::filesystem;

// `count` records of a few classes and names, spread over days and hours.
void fill(const fs::path& dir, int count) {
  const char* classes[] = {"180101", "180102", "180103"};
  const char* names[] = {"\xD5\xC5\xC8\xFD", "\xC0\xEE\xCB\xC4", "x"};
  for (int i = 0; i < count; ++i) {
    std::string id = std::to_string(2018000000 + i);
    std::string r = sample_record(id, classes[i % 3], names[i % 7 % 3]);
    // Other days and hours than the sample's, so that every grouping has
    // rows to tell apart.
    std::string day = std::to_string(1 + i % 28) + "\xC8\xD5";
    for (size_t at = 0; (at = r.find("10\xC8\xD5", at)) != std::string::npos;
         at += day.size())
      r.replace(at, 4, day);
    std::ofstream(dir / (id + ".txt"), std::ios::binary) << r;
  }
}

run_options report(const fs::path& dir, std::vector<std::string> args) {
  run_options opt;
  opt.binary = LABDESK_REPORT_BINARY;
  opt.cwd = dir.string();
  opt.args = std::move(args);
  return opt;
}

// Each format, over every record: longer than the room left below.
const std::vector<std::vector<std::string>> every_format = {
    {"--by", "none"},
    {"--by", "none", "--format", "csv"},
    {"--by", "none", "--format", "json"},
};

// A report that was cut off is no report: it says why and exits 2.
TEST(ReportOutput, DevFullIsSaidAndStatusTwo) {
  temp_dir tmp;
  fill(tmp.path(), 20);
  std::vector<std::vector<std::string>> runs = every_format;
  runs.push_back({"--by", "class"});
  for (const auto& args : runs) {
    run_options opt = report(tmp.path(), args);
    opt.shell_setup = "exec >/dev/full";
    run_result r = run_labdesk(opt);
    EXPECT_EQ(r.status, 2) << args.back();
    EXPECT_EQ(r.errors, "labdesk-report: 无法写入标准输出：磁盘已满\n")
        << args.back();
  }
}

// A disk that fills part-way through: some rows were written, the rest
// not, and the status says so.
TEST(ReportOutput, ADiskThatFillsPartWayIsSaidAndStatusTwo) {
  temp_dir tmp;
  fs::path records = tmp.path() / "records", small = tmp.path() / "small";
  fs::create_directory(records);
  fs::create_directory(small);
  fill(records, 2000);
  if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "mounting a tmpfs refused: " << strerror(errno);
  struct unmount {
    fs::path at;
    ~unmount() { umount2(at.c_str(), MNT_DETACH); }
  } unmounter{small};
  std::ofstream(small / "filler", std::ios::binary)
      << std::string(40 << 10, 'f');
  for (const auto& args : every_format) {
    run_options opt = report(records, args);
    fs::path out = small / "report";
    opt.shell_setup = "exec >" + out.string();
    run_result r = run_labdesk(opt);
    EXPECT_EQ(r.status, 2) << args.back();
    EXPECT_EQ(r.errors, "labdesk-report: 无法写入标准输出：磁盘已满\n")
        << args.back();
    EXPECT_GT(fs::file_size(out), 0u) << args.back();
    fs::remove(out);
  }
}

// Reads in flight need a descriptor each; where there are too few, a read
// is made again on its own, and nothing is lost or reported unreadable.
// Five is the fewest with which one read at a time works: the three of
// standard input, output and error, the directory and the file.
TEST(DescriptorLimits, EveryLimitThatAllowsOneReadGivesTheSameOutput) {
#ifdef LABDESK_SANITIZED
  // UBSan's check of a virtual call opens a pipe to look at memory, and
  // the reads in flight leave it none; it then reports a fault that is not
  // there. The plain build runs this; the ThreadSanitizer build runs the
  // same retry in-process (posix_dir_test).
  GTEST_SKIP() << "the sanitizers need descriptors of their own";
#endif
#ifdef LABDESK_COVERAGE
  // gcov writes its counts at exit, through descriptors of its own.
  GTEST_SKIP() << "gcov needs descriptors of its own";
#endif
  temp_dir tmp;
  fill(tmp.path(), 2000);
  struct run {
    std::string what;
    run_options opt;
  };
  std::vector<run> runs;
  for (const char* by : {"class", "day", "month", "hour", "student", "none"})
    runs.push_back({std::string("--by ") + by,
                    report(tmp.path(), {"--by", by, "--price", "0.05"})});
  runs.push_back(
      {"class search", dialogue(tmp.path().string(), "4\n3\n180101\n0\n")});
  runs.push_back(
      {"name search", dialogue(tmp.path().string(), "4\n2\n张三\n0\n")});
  std::string taskset = find_program("taskset");
  for (const run& r : runs) {
    run_result free = run_labdesk(r.opt);
    ASSERT_EQ(free.status, 0) << r.what << free.errors;
    ASSERT_GT(free.output.size(), 100u) << r.what;
    for (int limit = 5; limit <= 16; ++limit) {
      for (bool one_core : {false, true}) {
        if (one_core && (taskset.empty() || limit > 6)) continue;
        run_options opt = r.opt;
        opt.shell_setup = "ulimit -n " + std::to_string(limit);
        if (one_core) opt.wrapper = {taskset, "-c", "0"};
        run_result got = run_labdesk(opt);
        std::string where = r.what + " with " + std::to_string(limit) +
                            " descriptors" + (one_core ? " on one core" : "");
        EXPECT_EQ(got.status, free.status) << where << "\n" << got.errors;
        EXPECT_EQ(got.errors, free.errors) << where;
        EXPECT_TRUE(got.output == free.output) << where;
      }
    }
  }
}

// readdir failing part-way, as on a failing disk or share: what was listed
// is reported, and the status and a message say the report may be short.
TEST(ReportListing, AListingCutShortIsSaidAndStatusOne) {
  temp_dir tmp;
  fill(tmp.path(), 3000);  // more than one read of the directory
  run_options opt = report(tmp.path(), {"--by", "none", "--format", "csv"});
  opt.wrapper = under_strace({"getdents64:error=EIO:when=2"});
  if (opt.wrapper.empty()) return;
  opt.env = {"ASAN_OPTIONS=detect_leaks=0"};  // LeakSanitizer and a tracer
  run_result r = run_labdesk(opt);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.errors,
            "labdesk-report: .: 未能读完该目录，报告可能不全：输入输出错误\n");
  size_t rows = 0;
  for (char c : r.output) rows += c == '\n';
  EXPECT_GT(rows, 1u);
  EXPECT_LT(rows, 3001u);
}

// --output takes its name only once its bytes are on the disk, and the name
// is synced after: a crash leaves the old file or the whole new one.
TEST(ReportOutput, TheFileIsOnTheDiskBeforeItTakesItsName) {
  temp_dir tmp, logs;
  fill(tmp.path(), 3);
  for (const char* name : {"bill.csv", "bill.xlsx"}) {
    std::string log = (logs.path() / "trace").string();
    run_options opt = report(tmp.path(), {"--output", name});
    opt.wrapper = under_strace({}, log, {"-y", "-e", "trace=fsync,rename"});
    if (opt.wrapper.empty()) return;
    opt.env = {"ASAN_OPTIONS=detect_leaks=0"};
    run_result r = run_labdesk(opt);
    ASSERT_EQ(r.status, 0) << r.errors;
    // The temporary's name, as the rename gives it.
    std::string trace = read_file(log), temporary;
    size_t renamed = trace.find(std::string("\", \"") + name + "\")");
    ASSERT_NE(renamed, std::string::npos) << trace;
    size_t from = trace.rfind("rename(\"", renamed);
    ASSERT_NE(from, std::string::npos) << trace;
    temporary = trace.substr(from + 8, renamed - from - 8);
    temporary = temporary.substr(temporary.rfind('/') + 1);
    size_t synced = trace.find(temporary + ">) = 0");
    EXPECT_LT(synced, renamed) << name << "\n" << trace;
    std::string dir = tmp.path().string() + ">)";
    EXPECT_NE(trace.find(dir, renamed), std::string::npos) << name << "\n"
                                                           << trace;
    EXPECT_TRUE(fs::exists(tmp.path() / name));
    fs::remove(tmp.path() / name);
  }
}

// As root every file can be read, so the account is dropped to nobody's.
TEST(ReportReads, AFileTheAccountMayNotReadIsNamedWithItsReason) {
  temp_dir tmp;
  fill(tmp.path(), 2);
  fs::path locked = tmp.path() / "2018000001.txt";
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  run_options opt = report(tmp.path(), {"--format", "csv"});
  if (geteuid() == 0) {
    std::string setpriv = find_program("setpriv");
    if (setpriv.empty()) GTEST_SKIP() << "no setpriv to drop root";
    ASSERT_EQ(chmod(tmp.path().c_str(), 0755), 0);
    opt.wrapper = {setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"};
  }
  run_result r = run_labdesk(opt);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "class,records,minutes\r\n180101,1,95\r\n");
  EXPECT_EQ(r.errors, "labdesk-report: 2018000001.txt: 无法读取：权限不足\n");
}

// Memory that runs out is no report either: one line and status 2, never
// an abort. Records with names of most of a MiB, which the report keeps,
// under a limit of the address space.
TEST(ReportMemory, RunningOutIsOneLineAndStatusTwo) {
#if defined(LABDESK_SANITIZED)
  GTEST_SKIP() << "the sanitizers reserve more address space than the limit";
#endif
  temp_dir tmp;
  std::string script =
      "import tarfile, io, sys\n"
      "t = tarfile.open(sys.argv[1], 'w:gz')\n"
      "for k in range(100):\n"
      "    n = '%d' % (2018000000 + k)\n"
      "    r = ('学号:' + n + '\\r\\n班级:180101\\r\\n姓名:' + 'x' * 900000 +\n"
      "         '\\r\\n上机时间:2019年1月10日8时30分\\r\\n'\n"
      "         '下机时间:2019年1月10日10时5分\\r\\n').encode('gbk')\n"
      "    i = tarfile.TarInfo(n + '.txt'); i.size = len(r)\n"
      "    t.addfile(i, io.BytesIO(r))\n"
      "t.close()\n";
  std::ofstream(tmp.path() / "make.py") << script;
  std::string cmd = "python3 '" + (tmp.path() / "make.py").string() + "' '" +
                    (tmp.path() / "long.tar.gz").string() + "'";
  ASSERT_EQ(system(cmd.c_str()), 0);
  // The address space the program and its libraries take to start, in
  // steps of 10 MB, and 40 MB more: far less than the names it would keep.
  int start_kb = 10000;
  for (; start_kb < 1000000; start_kb += 10000) {
    std::string probe = "ulimit -v " + std::to_string(start_kb) + "; '" +
                        LABDESK_REPORT_BINARY + "' --version >/dev/null 2>&1";
    if (system(probe.c_str()) == 0) break;
  }
  run_options opt = report(tmp.path(), {"--by", "none", "long.tar.gz"});
  opt.shell_setup = "ulimit -v " + std::to_string(start_kb + 40000);
  run_result r = run_labdesk(opt);
  EXPECT_TRUE(r.exited) << "signal " << r.signal;
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.errors, "labdesk-report: 内存不足，未能完成\n");
}

}  // namespace
}  // namespace labdesk::testing

namespace labdesk::testing {
namespace {

// The account that may not read what root may: nobody, where the tests
// run as root; nothing to change otherwise.
bool as_nobody(run_options* opt, const fs::path& dir) {
  if (geteuid() != 0) return true;
  std::string setpriv = find_program("setpriv");
  if (setpriv.empty()) return false;
  fs::permissions(dir, fs::perms(0755));
  opt->wrapper = {setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"};
  return true;
}

// A history the report cannot read to its end is a source not read whole:
// said, and status 1, as an unreadable record is.
TEST(ReportReads, AHistoryThatCannotBeReadIsStatusOne) {
  struct {
    const char* what;
    std::function<void(const fs::path&)> lock;
    std::string said;
  } cases[] = {
      {"the history at mode 000",
       [](const fs::path& h) { fs::permissions(h, fs::perms::none); },
       "labdesk-report: history/: 无法读取该目录：权限不足\n"},
      {"one version unreadable",
       [](const fs::path& h) {
         fs::permissions(h / "2018000001.20190101-080000.replaced.txt",
                         fs::perms::none);
       },
       "labdesk-report: history/2018000001.20190101-080000.replaced.txt: "
       "无法读取：权限不足\n"},
  };
  for (const auto& c : cases) {
    temp_dir tmp;
    fill(tmp.path(), 1);
    fs::create_directory(tmp.path() / "history");
    std::ofstream(
        tmp.path() / "history" / "2018000001.20190101-080000.replaced.txt",
        std::ios::binary)
        << sample_record("2018000001", "180101", "x");
    c.lock(tmp.path() / "history");
    run_options opt = report(tmp.path(), {"--format", "csv"});
    if (!as_nobody(&opt, tmp.path())) GTEST_SKIP() << "no setpriv to drop root";
    run_result r = run_labdesk(opt);
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.errors, c.said) << c.what;
    fs::permissions(tmp.path() / "history", fs::perms::all);
    for (const auto& e : fs::directory_iterator(tmp.path() / "history"))
      fs::permissions(e.path(), fs::perms::all);
  }
}

// --output onto what is no regular file: a link's file is replaced and the
// link stays; a FIFO and a character device are written as a shell's ">"
// writes them; a socket, a block device and a directory are refused before
// any work, and stay. All made in a directory of the test's own.
TEST(ReportOutput, WhatIsNoRegularFileIsWrittenAsAShellWouldOrRefused) {
  temp_dir tmp;
  fill(tmp.path(), 3);
  fs::path out = tmp.path() / "out";
  fs::create_directory(out);
  const std::string csv_head = "class,records,minutes\r\n";
  auto bill_to = [&](const fs::path& target) {
    return run_labdesk(report(tmp.path(), {"--format", "csv", "--output",
                                           target.string(), tmp.path()}));
  };
  // A link to last week's bill: the bill it names is replaced.
  std::ofstream(out / "last.csv") << "last week\n";
  fs::permissions(out / "last.csv", fs::perms(0640));
  ASSERT_EQ(chown((out / "last.csv").c_str(), 0, 3000),
            geteuid() == 0 ? 0 : -1);
  fs::create_symlink("last.csv", out / "bill.csv");
  run_result r = bill_to(out / "bill.csv");
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_TRUE(fs::is_symlink(out / "bill.csv"));
  EXPECT_EQ(read_file(out / "last.csv").substr(0, csv_head.size()), csv_head);
  struct stat st;
  ASSERT_EQ(stat((out / "last.csv").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (geteuid() == 0) {
    EXPECT_EQ(st.st_gid, 3000u);
  }
  // A FIFO, read on the other side as it is written.
  ASSERT_EQ(mkfifo((out / "pipe").c_str(), 0644), 0);
  run_options piped = report(tmp.path(), {});
  piped.binary = "/bin/sh";
  piped.args = {"-c", std::string("cat pipe > got & ") + LABDESK_REPORT_BINARY +
                          " --format csv --output pipe " + tmp.path().string() +
                          "; wait"};
  piped.cwd = out.string();
  r = run_labdesk(piped);
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(read_file(out / "got").substr(0, csv_head.size()), csv_head);
  EXPECT_EQ(fs::status(out / "pipe").type(), fs::file_type::fifo);
  // A character device (a null device of the test's own) stays one.
  if (geteuid() == 0 &&
      mknod((out / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
    for (const char* as : {"csv", "xlsx"}) {
      r = run_labdesk(report(
          tmp.path(),
          {"--format", as, "--output", (out / "null").string(), tmp.path()}));
      EXPECT_EQ(r.status, 0) << as << ": " << r.errors;
      EXPECT_EQ(fs::status(out / "null").type(), fs::file_type::character)
          << as;
    }
  }
  // Refused, and left as they are.
  fs::create_directory(out / "dir.csv");
  std::vector<std::pair<fs::path, std::string>> refused = {
      {out / "dir.csv", "是目录"}};
  if (geteuid() == 0 &&
      mknod((out / "disk").c_str(), S_IFBLK | 0600, makedev(7, 200)) == 0)
    refused.push_back({out / "disk", "不是普通文件、终端、字符设备或命名管道"});
  shell_output(
      "python3 -c \"import socket; s = socket.socket(socket.AF_UNIX); "
      "s.bind('" +
      (out / "sock").string() + "')\"");
  if (fs::exists(out / "sock"))
    refused.push_back({out / "sock", "不是普通文件、终端、字符设备或命名管道"});
  for (const auto& [target, why] : refused) {
    auto type = fs::symlink_status(target).type();
    r = bill_to(target);
    EXPECT_EQ(r.status, 2) << target;
    EXPECT_EQ(r.errors, "labdesk-report: " + target.string() +
                            ": 无法写出该文件，原有的文件未改动：" + why +
                            "\n");
    EXPECT_EQ(fs::symlink_status(target).type(), type) << target;
  }
  // Nothing left behind.
  for (const auto& e : fs::directory_iterator(out))
    EXPECT_FALSE(e.path().filename().string().starts_with(".labdesk"))
        << e.path();
}

}  // namespace
}  // namespace labdesk::testing
