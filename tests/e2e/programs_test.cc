// What every program does alike, as one table over the programs: its help
// and version, an option it does not know, a GBK converter that cannot be
// opened, and standard output that cannot be written or is closed. A new
// program is one more entry in `programs`.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/process.h"
#include "support/temp_dir.h"

namespace labdesk::testing {
namespace {

struct program {
  const char* name;  // as its messages start
  const char* binary;
  int cannot_write;       // the status when standard output takes nothing
  int without_converter;  // the status when there is no GBK converter
  const char* usage;      // how it answers a second directory, if it has one
};

// How a program answers an option it does not know: by naming it, and
// where its usage is told.
std::string unknown_answer(const char* name) {
  return std::string(name) + ": --bogus 是无法识别的选项（用法见 " + name +
         " --help）\n";
}

const program programs[] = {
    {"labdesk", LABDESK_BINARY, 1, 1,
     "labdesk: 用法：labdesk [--help] [--version] [目录]（详见 labdesk "
     "--help）\n"},
    {"labdesk-report", LABDESK_REPORT_BINARY, 2, 2, nullptr},
    {"labdesk-archive", LABDESK_ARCHIVE_BINARY, 1, 2,
     "labdesk-archive: 用法：labdesk-archive [--clear] [--to 归档目录] "
     "[目录]\n  或：labdesk-archive --restore 归档 [目录]（详见 "
     "labdesk-archive --help）\n"},
    {"labdesk-history", LABDESK_HISTORY_BINARY, 1, 2,
     "labdesk-history: 用法：labdesk-history [--student 学号] [目录]\n"
     "  或：labdesk-history --put-back 版本 [目录]\n"
     "  或：labdesk-history --withdraw 版本 [目录]（详见 labdesk-history "
     "--help）\n"},
    {"labdesk-checkin", LABDESK_CHECKIN_BINARY, 1, 2,
     "labdesk-checkin: 用法：labdesk-checkin [--price 元] [--block N] "
     "[--minimum N] [--max-hours N] [--closing HH:MM] [目录]\n"
     "  或：labdesk-checkin --close-all [--at HH:MM] [目录]（详见 "
     "labdesk-checkin --help）\n"},
    {"labdesk-import", LABDESK_IMPORT_BINARY, 1, 2, nullptr},
};

// One way of running a program, and what every program must then do.
struct row {
  const char* what;
  std::vector<std::string> args;
  std::string shell_setup = "";
  bool no_converter = false;
  // What must happen, for `p`: its status, output and errors.
  int (*status)(const program& p);
  std::string (*output_starts)(const program& p);
  std::string (*errors)(const program& p);
  // Whether the row is one for `p`; all rows are where not given.
  bool (*applies)(const program& p) = nullptr;
};

const row rows[] = {
    {"help",
     {"--help"},
     "",
     false,
     [](const program&) { return 0; },
     [](const program&) { return std::string("用法："); },
     [](const program&) { return std::string(); }},
    {"version",
     {"--version"},
     "",
     false,
     [](const program&) { return 0; },
     [](const program& p) { return std::string(p.name) + " (labdesk) 1."; },
     [](const program&) { return std::string(); }},
    {"unknown option",
     {"--bogus"},
     "",
     false,
     [](const program&) { return 2; },
     [](const program&) { return std::string(); },
     [](const program& p) {
       // The attendant's console answers with its usage line alone.
       return std::string(p.name) == "labdesk" ? std::string(p.usage)
                                               : unknown_answer(p.name);
     }},
    {"a second directory",
     {".", "."},
     "",
     false,
     [](const program&) { return 2; },
     [](const program&) { return std::string(); },
     [](const program& p) { return std::string(p.usage); },
     [](const program& p) { return p.usage != nullptr; }},
    {"help on a full disk",
     {"--help"},
     "exec >/dev/full",
     false,
     [](const program& p) { return p.cannot_write; },
     [](const program&) { return std::string(); },
     [](const program& p) {
       return std::string(p.name) + ": 无法写入标准输出：磁盘已满\n";
     }},
    {"version to a closed output",
     {"--version"},
     "exec >&-",
     false,
     [](const program& p) { return p.cannot_write; },
     [](const program&) { return std::string(); },
     [](const program& p) {
       return std::string(p.name) + ": 无法写入标准输出：未打开\n";
     }},
    {"no converter",
     {},
     "",
     true,
     [](const program& p) { return p.without_converter; },
     [](const program&) { return std::string(); },
     [](const program& p) {
       return std::string(p.name) + ": cannot open the GBK converter\n";
     }},
};

TEST(Programs, EachDoesWhatEveryProgramDoes) {
  temp_dir tmp;
  for (const program& p : programs) {
    for (const row& r : rows) {
      if (r.applies != nullptr && !r.applies(p)) continue;
      run_options opt = dialogue(tmp.path().string(), "");
      opt.binary = p.binary;
      opt.args = r.args;
      opt.shell_setup = r.shell_setup;
      if (r.no_converter)
        opt.env = {std::string("LD_PRELOAD=") + LABDESK_NO_CONVERTER,
                   "ASAN_OPTIONS=verify_asan_link_order=0"};
      run_result got = run_labdesk(opt);
      std::string named = std::string(p.name) + ", " + r.what;
      ASSERT_TRUE(got.exited) << named;
      EXPECT_EQ(got.status, r.status(p)) << named;
      std::string starts = r.output_starts(p);
      if (starts.empty())
        EXPECT_EQ(got.output, "") << named;
      else
        EXPECT_EQ(got.output.substr(0, starts.size()), starts) << named;
      EXPECT_EQ(got.errors, r.errors(p)) << named;
    }
  }
  EXPECT_TRUE(snapshot(tmp.path()).empty());
}

}  // namespace
}  // namespace labdesk::testing
