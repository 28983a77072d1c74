// Every folder under tests/reports/cases/ is one run of labdesk-report, in a
// fresh copy of its record directory, under a UTF-8 and a GBK console:
//
//   args           the command line after the program's name, one argument
//                  a line, UTF-8 (converted to GBK for the GBK run)
//   in/            optional, the record directory; the run is made in it
//   fifos          optional, names of FIFOs to add to it, one a line
//   stdout.utf8    standard output under C.UTF-8
//   stdout.gbk     standard output under zh_CN.GBK
//   stderr.utf8    standard error under C.UTF-8
//   stderr.gbk     standard error under zh_CN.GBK
//   status         the exit status
//   parsed.json    for CSV and JSON output: what Python's csv or json
//                  module reads back from it (readback.py)
//
// The directory must be left exactly as it was. LABDESK_BLESS=1 rewrites
// the expectations from what the binary does, parsed.json included; read
// them in `git diff` before committing.

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/encoding.h"
#include "support/blessing.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace labdesk::testing {
namespace {

namespace fs = std::filesystem;

const fs::path cases_dir = LABDESK_REPORT_CASES;

struct report_case {
  std::string name;
  bool gbk;
};

void PrintTo(const report_case& c, std::ostream* os) {
  *os << c.name << (c.gbk ? " (GBK)" : " (UTF-8)");
}

std::vector<report_case> discover() {
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(cases_dir))
    if (e.is_directory()) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  std::vector<report_case> cases;
  for (const std::string& n : names) {
    cases.push_back({n, false});
    cases.push_back({n, true});
  }
  return cases;
}

std::vector<std::string> lines_of(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string l; std::getline(in, l);)
    if (!l.empty()) lines.push_back(l);
  return lines;
}

// What Python's reader makes of `output`, checked against `expected`;
// empty when they agree. Blessing writes `expected` instead.
std::string read_back(const std::string& kind, const std::string& output,
                      const fs::path& expected, const fs::path& scratch) {
  fs::path out = scratch / "output";
  std::ofstream(out, std::ios::binary) << output;
  fs::path said = scratch / "said";
  std::string cmd = "python3 " + std::string(LABDESK_READBACK) + " " + kind +
                    " " + out.string();
  if (blessing())
    cmd += " > " + expected.string();
  else
    cmd += " " + expected.string();
  int status = std::system((cmd + " 2> " + said.string()).c_str());
  return status == 0 ? ""
                     : read_file(said) + "(readback exit " +
                           std::to_string(status) + ")";
}

class ReportCase : public ::testing::TestWithParam<report_case> {};

TEST_P(ReportCase, OutputErrorsAndStatusAreExactAndNothingIsTouched) {
  const report_case& c = GetParam();
  fs::path dir = cases_dir / c.name;
  temp_dir tmp;
  fs::path records = tmp.path() / "records";
  fs::create_directory(records);
  if (fs::exists(dir / "in"))
    for (const fs::directory_entry& e : fs::directory_iterator(dir / "in"))
      fs::copy(e.path(), records / e.path().filename(),
               fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  for (const std::string& f : lines_of(dir / "fifos"))
    ASSERT_EQ(mkfifo((records / f).c_str(), 0644), 0) << f;
  auto before = snapshot(records);

  run_options opt;
  opt.binary = LABDESK_REPORT_BINARY;
  opt.cwd = records.string();
  opt.locale = c.gbk ? gbk_locale : utf8_locale;
  gbk_codec codec;
  for (const std::string& a : lines_of(dir / "args")) {
    std::optional<std::string> arg = c.gbk ? codec.from_utf8(a) : a;
    ASSERT_TRUE(arg) << a;
    opt.args.push_back(*arg);
  }
  run_result r = run_labdesk(opt);
  EXPECT_TRUE(r.exited) << "signal " << r.signal;
  EXPECT_FALSE(r.timed_out);

  const std::string enc = c.gbk ? "gbk" : "utf8";
  if (blessing()) {
    std::ofstream(dir / ("stdout." + enc), std::ios::binary) << r.output;
    std::ofstream(dir / ("stderr." + enc), std::ios::binary) << r.errors;
    std::ofstream(dir / "status") << r.status << "\n";
  }
  auto readable = [&](const std::string& s) {
    return c.gbk ? codec.to_terminal(s) : s;
  };
  for (const auto& [got, file] :
       {std::pair{r.output, "stdout."}, std::pair{r.errors, "stderr."}}) {
    std::string want = read_file(dir / (file + enc));
    EXPECT_EQ(got, want) << file << enc << ", as text:\n"
                         << readable(got) << "expected:\n"
                         << readable(want);
  }
  EXPECT_EQ(std::to_string(r.status) + "\n", read_file(dir / "status"));
  EXPECT_EQ(snapshot(records), before) << "the report changed the directory";

  std::string args = read_file(dir / "args");
  for (const char* kind : {"csv", "json"}) {
    if (args.find(std::string("--format\n") + kind) == std::string::npos)
      continue;
    EXPECT_EQ(read_back(kind, r.output, dir / "parsed.json", tmp.path()), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReportCase, ::testing::ValuesIn(discover()),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           for (char& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch)))
                               ch = '_';
                           return n + (info.param.gbk ? "_gbk" : "_utf8");
                         });

}  // namespace
}  // namespace labdesk::testing
