// labdesk-report, and labdesk's searches, where the system fails around
// them: output that cannot be written, too few file descriptors for the
// reads in flight, a record the account may not read.

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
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
  run_options opt = report(tmp.path(), {"--by", "none", "long.tar.gz"});
  opt.shell_setup = "ulimit -v 60000";
  run_result r = run_labdesk(opt);
  EXPECT_TRUE(r.exited) << "signal " << r.signal;
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.errors, "labdesk-report: 内存不足，未能完成\n");
}

}  // namespace
}  // namespace labdesk::testing
