// labdesk's writes as the system sees them, on a real directory: traced
// with strace, with calls made to fail by strace's fault injection, or made
// to report failure after they were done by a preloaded library, as a
// network file system may; and with a preloaded share's looser rules.

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "support/process.h"
#include "support/record_check.h"
#include "support/strings.h"
#include "support/temp_dir.h"
#include "support/tools.h"

namespace labdesk {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

const std::string number = "2018123456";
const std::string record_name = number + ".txt";
const std::string zhang_san = "\xD5\xC5\xC8\xFD";

// One write or sync on the record directory, as the trace shows it, in
// words: "link", "fsync temporary", or "exchange: ENOENT" when it failed.
std::string event_of(const std::string& call, const std::string& args,
                     const std::string& result, const std::string& dir) {
  auto has = [&](const std::string& s) {
    return args.find(s) != std::string::npos;
  };
  std::string what;
  bool in_history = has(dir + "/history>");
  if (call == "openat") {
    if (!has("O_CREAT") || !has(dir)) return "";
    what = has(".labdesk-") ? "create temporary" : "claim";
  } else if (call == "fsync") {
    if (has(".labdesk-"))
      what = "fsync temporary";
    else if (in_history)
      what = "fsync history";
    else if (has(dir + ">"))
      what = "fsync directory";
    else
      return "";
  } else if (call == "syncfs") {
    if (!has(dir + ">")) return "";
    what = "sync file system";
  } else if (call == "linkat") {
    what = in_history ? "link into history" : "link";
  } else if (call == "renameat2") {
    what = has("RENAME_EXCHANGE")    ? "exchange"
           : in_history              ? "move into history"
           : has("RENAME_NOREPLACE") ? "rename without replacing"
                                     : "rename";
  } else if (call == "renameat") {
    what = has(".claim") ? "move claim directory aside" : "rename";
  } else if (call == "mkdirat") {
    if (!has(".claim")) return "";
    what = "claim directory";
  } else if (call == "unlinkat") {
    what = has(".claim") || has(".gone") ? "remove claim directory"
           : has(".labdesk-")            ? "remove temporary"
           : in_history                  ? "remove from history"
                                         : "remove record";
  } else if (call == "fchmod") {
    what = "change mode";
  } else if (call == "fchown") {
    what = "change owner";
  } else {
    return "";
  }
  if (result.rfind("-1 ", 0) == 0)
    what += ": " + result.substr(3, result.find(' ', 3) - 3);
  return what;
}

// The events of an strace log written with -f -y, in order. A line reads
// "PID call(args) = result".
std::vector<std::string> events_of(const std::string& log,
                                   const std::string& dir) {
  std::vector<std::string> events;
  std::istringstream in(log);
  for (std::string l; std::getline(in, l);) {
    size_t call = l.find(' ');
    size_t open = l.find('(');
    size_t equals = l.rfind(" = ");
    if (call == std::string::npos || open == std::string::npos ||
        equals == std::string::npos || open < call)
      continue;
    call = l.find_first_not_of(' ', call);
    size_t close = l.rfind(')', equals);  // strace pads before the "="
    std::string e = event_of(l.substr(call, open - call),
                             l.substr(open + 1, close - open - 1),
                             l.substr(equals + 3), dir);
    if (!e.empty()) events.push_back(e);
  }
  return events;
}

std::string show(const std::vector<std::string>& events) {
  std::string s;
  for (const std::string& e : events) s += "  " + e + "\n";
  return s;
}

struct traced {
  testing::run_result result;
  std::vector<std::string> events;
};

// Runs `input` under strace in `dir`, with the injections and the lost
// reply given; `only` narrows the trace and the injections to one file.
traced run_traced(const fs::path& dir, const std::string& input,
                  const std::vector<std::string>& inject,
                  const char* done_but_fails, const std::string& only) {
  testing::temp_dir logs;
  std::string log = (logs.path() / "trace").string();
  testing::run_options opt = testing::dialogue(dir.string(), input);
  opt.wrapper = testing::under_strace(
      inject, log,
      {"-y", "-e",
       "trace=openat,fsync,linkat,renameat,renameat2,unlinkat,mkdirat,"
       "fchmod,fchown,pread64,getdents64"});
  if (!only.empty()) {
    opt.wrapper.push_back("-P");
    opt.wrapper.push_back((dir / only).string());
  }
  // LeakSanitizer cannot work under a tracer.
  opt.env = {"ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0"};
  if (done_but_fails != nullptr) {
    opt.env.push_back(std::string("LD_PRELOAD=") + LABDESK_SHIM);
    opt.env.push_back(std::string("LABDESK_DONE_BUT_FAILS=") + done_but_fails);
  }
  traced t{testing::run_labdesk(opt), {}};
  t.events = events_of(read_file(log), dir.string());
  return t;
}

const std::string example = testing::sample_record(number, "180101", zhang_san);
const std::string retyped = testing::retyped_record_bytes(number, "a");

const std::string entry =
    "1 1 " + number + " 180101 张三 2019 1 10 8 30 2019 1 10 10 5 0";
const std::string modification =
    "3 " + number + " 1 " + testing::retyped_record(number, "a") + " 0";

struct trace_row {
  const char* name;
  bool seeded = false;  // the directory holds the example record, mode 0644
  bool history = true;  // and, when seeded, a history
  std::string input;
  std::vector<std::string> inject = {};
  const char* done_but_fails = nullptr;
  // Injected into the record's own reads only, not the loader's.
  bool record_reads_only = false;
  std::vector<std::string> events = {};
  std::string shown = "";   // must stand in the output
  std::string record = "";  // the bytes of the record after; "": none
  std::vector<std::string> kept = {};  // the history's files after
};

void PrintTo(const trace_row& r, std::ostream* os) { *os << r.name; }

const std::vector<std::string> entry_start = {"create temporary",
                                              "fsync temporary"};
const std::vector<std::string> alter_start = {
    "link into history", "fsync history", "create temporary", "change mode",
    "fsync temporary"};

std::vector<std::string> then(std::vector<std::string> first,
                              const std::vector<std::string>& rest) {
  first.insert(first.end(), rest.begin(), rest.end());
  return first;
}

const std::vector<std::string> no_links = {"linkat:error=EPERM"};
const std::vector<std::string> no_links_no_flags = {"linkat:error=EPERM",
                                                    "renameat2:error=EINVAL"};

const trace_row rows[] = {
    {.name = "entry",
     .input = entry,
     .events =
         then(entry_start, {"link", "remove temporary", "fsync directory"}),
     .shown = "の输入成功",
     .record = example},
    {.name = "entry_without_hard_links",
     .input = entry,
     .inject = no_links,
     .events = then(entry_start, {"link: EPERM", "rename without replacing",
                                  "fsync directory"}),
     .shown = "の输入成功",
     .record = example},
    {.name = "entry_without_hard_links_or_rename_flags",
     .input = entry,
     .inject = no_links_no_flags,
     .events =
         then(entry_start, {"link: EPERM", "rename without replacing: EINVAL",
                            "claim directory", "claim", "rename",
                            "move claim directory aside",
                            "remove claim directory", "fsync directory"}),
     .shown = "の输入成功",
     .record = example},
    {.name = "entry_link_fails",
     .input = entry,
     .inject = {"linkat:error=EIO"},
     .events = then(entry_start, {"link: EIO", "remove temporary"}),
     .shown = "cann't build a web"},
    {.name = "entry_claimed_name_cannot_be_renamed_over",
     .input = entry,
     .inject = then(no_links_no_flags, {"renameat:error=EIO"}),
     .events =
         then(entry_start, {"link: EPERM", "rename without replacing: EINVAL",
                            "claim directory", "claim", "rename: EIO",
                            "remove record", "move claim directory aside: EIO",
                            "remove claim directory", "remove temporary"}),
     .shown = "cann't build a web"},
    // A share refuses a name still open elsewhere as busy for a moment:
    // the removal is tried again, not taken for a failure.
    {.name = "entry_busy_share_retried",
     .input = entry,
     .inject = {"unlinkat:error=EBUSY:when=1..2"},
     .events = then(entry_start, {"link", "remove temporary: EBUSY",
                                  "remove temporary: EBUSY", "remove temporary",
                                  "fsync directory"}),
     .shown = "の输入成功",
     .record = example},
    {.name = "entry_sync_of_temporary_fails",
     .input = entry,
     .inject = {"fsync:error=EIO:when=1"},
     .events = {"create temporary", "fsync temporary: EIO", "remove temporary"},
     .shown = "cann't build a web"},
    {.name = "entry_sync_of_directory_fails",
     .input = entry,
     .inject = {"fsync:error=EIO:when=2"},
     .events = then(entry_start, {"link", "remove temporary",
                                  "fsync directory: EIO", "remove record"}),
     .shown = "cann't build a web"},
    {.name = "entry_link_done_but_reported_failed",
     .input = entry,
     .done_but_fails = "linkat",
     .events =
         then(entry_start, {"link", "remove temporary", "fsync directory"}),
     .shown = "の输入成功",
     .record = example},
    {.name = "entry_rename_done_but_reported_failed",
     .input = entry,
     .inject = no_links_no_flags,
     .done_but_fails = "renameat",
     .events =
         then(entry_start,
              {"link: EPERM", "rename without replacing: EINVAL",
               "claim directory", "claim", "rename",
               "move claim directory aside", "remove claim directory: ENOENT",
               "remove claim directory", "fsync directory"}),
     .shown = "の输入成功",
     .record = example},
    // vfat-like file systems: no hard links, and a retried rename whose
    // first reply was lost.
    {.name = "entry_rename_without_replacing_done_but_reported_failed",
     .input = entry,
     .inject = no_links,
     .done_but_fails = "renameat2",
     .events = then(entry_start, {"link: EPERM", "rename without replacing",
                                  "fsync directory"}),
     .shown = "の输入成功",
     .record = example},
    // A network file system may tell of a failed write only at the close.
    {.name = "entry_close_of_temporary_fails",
     .input = entry,
     .done_but_fails = "close",
     .events = then(entry_start, {"remove temporary"}),
     .shown = "cann't build a web"},
    // The version a modification replaces is kept in the history first, and
    // taken out again when the modification fails.
    {.name = "modification_close_of_temporary_fails",
     .seeded = true,
     .input = modification,
     .done_but_fails = "close",
     .events = then(alter_start, {"remove temporary", "remove from history"}),
     .shown = "更改失败",
     .record = example},
    {.name = "modification",
     .seeded = true,
     .input = modification,
     .events =
         then(alter_start, {"exchange", "remove temporary", "fsync directory"}),
     .shown = "更改成功",
     .record = retyped,
     .kept = {example}},
    // The first change makes the history, with the directory's mode, owner
    // and group, and syncs the directory that holds it.
    {.name = "modification_makes_the_history",
     .seeded = true,
     .history = false,
     .input = modification,
     .events = then({"change owner", "change mode", "fsync directory"},
                    then(alter_start,
                         {"exchange", "remove temporary", "fsync directory"})),
     .shown = "更改成功",
     .record = retyped,
     .kept = {example}},
    {.name = "modification_sync_of_history_fails",
     .seeded = true,
     .input = modification,
     .inject = {"fsync:error=EIO:when=1"},
     .events = {"link into history", "fsync history: EIO"},
     .shown = "更改失败",
     .record = example,
     .kept = {example}},
    {.name = "modification_link_into_history_fails",
     .seeded = true,
     .input = modification,
     .inject = {"linkat:error=EIO"},
     .events = {"link into history: EIO"},
     .shown = "更改失败",
     .record = example},
    {.name = "modification_sync_of_temporary_fails",
     .seeded = true,
     .input = modification,
     .inject = {"fsync:error=EIO:when=2"},
     .events = {"link into history", "fsync history", "create temporary",
                "change mode", "fsync temporary: EIO", "remove temporary",
                "remove from history"},
     .shown = "更改失败",
     .record = example},
    {.name = "modification_mode_change_fails",
     .seeded = true,
     .input = modification,
     .inject = {"fchmod:error=EIO"},
     .events = {"link into history", "fsync history", "create temporary",
                "change mode: EIO", "remove temporary", "remove from history"},
     .shown = "更改失败",
     .record = example},
    {.name = "modification_exchange_fails",
     .seeded = true,
     .input = modification,
     .inject = {"renameat2:error=EIO"},
     .events = then(alter_start, {"exchange: EIO", "remove temporary",
                                  "remove from history"}),
     .shown = "更改失败",
     .record = example},
    {.name = "modification_of_a_record_removed_meanwhile",
     .seeded = true,
     .input = modification,
     .inject = {"renameat2:error=ENOENT"},
     .events = then(alter_start, {"exchange: ENOENT", "remove temporary",
                                  "remove from history"}),
     .shown = "更改失败",
     .record = example},
    {.name = "modification_without_exchange",
     .seeded = true,
     .input = modification,
     .inject = {"renameat2:error=EINVAL"},
     .events =
         then(alter_start, {"exchange: EINVAL", "rename", "fsync directory"}),
     .shown = "更改成功",
     .record = retyped,
     .kept = {example}},
    // exFAT and sshfs: no exchange, and the rename's reply lost.
    {.name = "modification_rename_done_but_reported_failed",
     .seeded = true,
     .input = modification,
     .inject = {"renameat2:error=EINVAL"},
     .done_but_fails = "renameat",
     .events =
         then(alter_start, {"exchange: EINVAL", "rename", "fsync directory"}),
     .shown = "更改成功",
     .record = retyped,
     .kept = {example}},
    {.name = "modification_rename_fails",
     .seeded = true,
     .input = modification,
     .inject = {"renameat2:error=EINVAL", "renameat:error=EIO"},
     .events = then(alter_start, {"exchange: EINVAL", "rename: EIO",
                                  "remove temporary", "remove from history"}),
     .shown = "更改失败",
     .record = example},
    // The new bytes are in place, but not known to be durable: the version
    // they replaced stays in the history.
    {.name = "modification_sync_of_directory_fails",
     .seeded = true,
     .input = modification,
     .inject = {"fsync:error=EIO:when=3"},
     .events = then(alter_start,
                    {"exchange", "remove temporary", "fsync directory: EIO"}),
     .shown = "更改失败",
     .record = retyped,
     .kept = {example}},
    {.name = "modification_exchange_done_but_reported_failed",
     .seeded = true,
     .input = modification,
     .done_but_fails = "renameat2",
     .events =
         then(alter_start, {"exchange", "remove temporary", "fsync directory"}),
     .shown = "更改成功",
     .record = retyped,
     .kept = {example}},
    // A deletion moves the record into the history, syncing both.
    {.name = "deletion",
     .seeded = true,
     .input = "3 " + number + " 2 1 0",
     .events = {"move into history", "fsync history", "fsync directory"},
     .shown = "删除成功",
     .kept = {example}},
    {.name = "deletion_move_fails",
     .seeded = true,
     .input = "3 " + number + " 2 1 0",
     .inject = {"renameat2:error=EIO"},
     .events = {"move into history: EIO"},
     .shown = "删除失败",
     .record = example},
    {.name = "lookup_read_fails",
     .seeded = true,
     .input = "4 1 " + number + " 0",
     .inject = {"pread64:error=EIO"},
     .record_reads_only = true,
     .shown = "«clear»无该学生信息或学号输入错误\n",
     .record = example},
    {.name = "search_read_fails",
     .seeded = true,
     .input = "4 3 180101 0",
     .inject = {"pread64:error=EIO"},
     .record_reads_only = true,
     .shown = "«clear»cann't无该班级或班级输入错误\n",
     .record = example},
};

class Traced : public ::testing::TestWithParam<trace_row> {};

TEST_P(Traced, WritesSyncsAndFailures) {
  const trace_row& row = GetParam();
  testing::temp_dir tmp;
  if (row.seeded) {
    tmp.write(record_name, example);
    fs::permissions(tmp.path() / record_name, fs::perms(0644));
    if (row.history) fs::create_directory(tmp.path() / "history");
  }
  traced t = run_traced(tmp.path(), row.input, row.inject, row.done_but_fails,
                        row.record_reads_only ? record_name : "");
  EXPECT_TRUE(t.result.exited && t.result.status == 0) << t.result.errors;
  EXPECT_EQ(t.events, row.events) << "trace:\n" << show(t.events);

  std::string output = t.result.output;
  const std::string clear = "\x1b[H\x1b[2J\x1b[3J";
  for (size_t at; (at = output.find(clear)) != std::string::npos;)
    output.replace(at, clear.size(), "«clear»");
  EXPECT_NE(output.find(row.shown), std::string::npos) << output;
  if (row.record_reads_only) {
    EXPECT_EQ(output.find("班级:"), std::string::npos) << output;
  }

  std::map<std::string, std::string> files;
  std::vector<std::string> kept;
  for (const auto& [name, what] : testing::snapshot(tmp.path())) {
    if (name.starts_with("history/"))
      kept.push_back(what.substr(5));  // "file "
    else if (name != "history")
      files[name] = what;
  }
  std::map<std::string, std::string> want;
  if (!row.record.empty()) want[record_name] = "file " + row.record;
  EXPECT_EQ(files, want);
  EXPECT_EQ(kept, row.kept);
}

INSTANTIATE_TEST_SUITE_P(Table, Traced, ::testing::ValuesIn(rows),
                         [](const auto& info) { return info.param.name; });

// A listing that fails part-way, as readdir reports an I/O error on a
// failing disk or share: the clearing must not claim success, and counts
// what is still there.
TEST(TracedClearing, AListingCutShortIsReportedWithWhatIsLeft) {
  // Enough records that one listing takes several reads of the directory.
  const int records = 3000;
  auto seed = [&](const fs::path& dir) {
    for (int i = 0; i < records; ++i)
      std::ofstream(dir / (std::to_string(2018000000 + i) + ".txt")) << "x";
  };
  // A first run finds which read of the directory is the second of the
  // clearing's listing: each listing opens the directory anew.
  testing::temp_dir probe;
  seed(probe.path());
  testing::temp_dir logs;
  std::string log = (logs.path() / "trace").string();
  testing::run_options opt = testing::dialogue(probe.path().string(), "9 1 0");
  opt.wrapper =
      testing::under_strace({}, log, {"-e", "trace=openat,getdents64"});
  if (opt.wrapper.empty()) return;
  opt.env = {"ASAN_OPTIONS=detect_leaks=0"};  // LeakSanitizer and a tracer
  testing::run_labdesk(opt);
  // Each listing, of the record directory or of another, and its reads.
  struct listing {
    bool of_records;
    int reads;
  };
  std::vector<listing> listings;
  std::string records_fd;
  std::istringstream in(read_file(log));
  for (std::string l; std::getline(in, l);) {
    size_t at = l.find("openat(");
    if (at != std::string::npos &&
        l.find(", \".\", O_RDONLY") != std::string::npos) {
      std::string fd = l.substr(at + 7, l.find(',', at) - at - 7);
      if (fd == "AT_FDCWD")
        records_fd = l.substr(l.rfind(' ') + 1);
      else
        listings.push_back({fd == records_fd, 0});
    } else if (l.find("getdents64(") != std::string::npos &&
               !listings.empty()) {
      ++listings.back().reads;
    }
  }
  // Of the record directory: the clearing's listing, the archive's looks,
  // the last of them its listing of what it archives, and the second look.
  // The second read of the archive's listing is to fail: the files it does
  // not see are neither archived nor removed.
  std::vector<size_t> of_records;
  for (size_t i = 0; i < listings.size(); ++i)
    if (listings[i].of_records) of_records.push_back(i);
  ASSERT_GE(of_records.size(), 3u) << read_file(log);
  size_t archived = of_records[of_records.size() - 2];
  ASSERT_GE(listings[archived].reads, 3);
  int when = 2;
  for (size_t i = 0; i < archived; ++i) when += listings[i].reads;

  testing::temp_dir tmp;
  seed(tmp.path());
  opt.cwd = tmp.path().string();
  opt.wrapper = testing::under_strace(
      {"getdents64:error=EIO:when=" + std::to_string(when)});
  testing::run_result r = testing::run_labdesk(opt);
  size_t left = 0;
  for (const fs::directory_entry& e : fs::directory_iterator(tmp.path()))
    left += e.path().extension() == ".txt";
  EXPECT_GT(left, 0u);
  EXPECT_LT(left, static_cast<size_t>(records));
  EXPECT_EQ(testing::occurrences(r.output, "清除成功"), 0u);
  EXPECT_NE(r.output.find(std::to_string(left) + "个文件未能清除\n"),
            std::string::npos)
      << r.output;
}

// The archive as the system sees it: written to a temporary file of the
// archive directory, synced, and only then under its name, the directory
// synced after; a sync that fails leaves no archive and removes nothing.
TEST(TracedArchive, SyncedBeforeItTakesItsName) {
  struct {
    const char* inject;
    std::vector<std::string> events;
    int status;
  } rows[] = {
      {nullptr,
       {"create temporary", "fsync temporary", "link", "remove temporary",
        "fsync directory"},
       0},
      {"fsync:error=EIO:when=1",
       {"create temporary", "fsync temporary: EIO", "remove temporary"},
       2},
  };
  for (const auto& row : rows) {
    testing::temp_dir tmp;
    tmp.write(record_name, example);
    fs::create_directory(tmp.path() / "archive");
    std::string adir = (tmp.path() / "archive").string();
    testing::temp_dir logs;
    std::string log = (logs.path() / "trace").string();
    testing::run_options opt;
    opt.binary = LABDESK_ARCHIVE_BINARY;
    opt.cwd = tmp.path().string();
    opt.args = {"--clear"};
    std::vector<std::string> inject;
    if (row.inject != nullptr) inject.push_back(row.inject);
    opt.wrapper = testing::under_strace(
        inject, log,
        {"-y", "-e", "trace=openat,fsync,linkat,renameat,renameat2,unlinkat"});
    if (opt.wrapper.empty()) return;
    opt.env = {"ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0"};
    testing::run_result r = testing::run_labdesk(opt);
    EXPECT_EQ(r.status, row.status) << r.errors;
    // The archive directory's own steps, before the clearing's.
    std::vector<std::string> events;
    for (const std::string& e : events_of(read_file(log), adir)) {
      if (e.rfind("remove record", 0) == 0 || e.rfind("rename", 0) == 0) break;
      events.push_back(e);
    }
    EXPECT_EQ(events, row.events) << "trace:\n" << show(events);
    EXPECT_EQ(fs::exists(tmp.path() / record_name), row.status != 0);
  }
}

// A restore as the system sees it: every file written, then all synced at
// once on a local disk, then each put in place and the directory synced.
// Where the one sync fails, each file's own tells which to leave out.
TEST(TracedRestore, SyncsAllBeforeAnyTakesItsName) {
  testing::temp_dir tmp;
  fs::path from = tmp.path() / "from", to = tmp.path() / "to";
  fs::create_directories(from);
  for (int i = 1; i <= 3; ++i) {
    std::string n = "201812345" + std::to_string(i);
    std::ofstream(from / (n + ".txt"), std::ios::binary)
        << testing::sample_record(n, "180101", zhang_san);
  }
  testing::run_options made;
  made.binary = LABDESK_ARCHIVE_BINARY;
  made.cwd = tmp.path().string();
  made.args = {"--to", (tmp.path() / "a").string(), from.string()};
  ASSERT_EQ(testing::run_labdesk(made).status, 0);
  std::string archive = fs::directory_iterator(tmp.path() / "a")->path();
  const std::vector<std::string> written = {
      "create temporary", "create temporary", "create temporary"};
  const std::vector<std::string> placed = {
      "link", "remove temporary", "link",           "remove temporary",
      "link", "remove temporary", "fsync directory"};
  auto then = [](std::vector<std::string> a,
                 const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct {
    std::vector<std::string> inject;
    std::vector<std::string> events;
    int status;
    size_t restored;
  } rows[] = {
      {{}, then(then(written, {"sync file system"}), placed), 0, 3},
      {{"syncfs:error=EIO"},
       then(then(written, {"sync file system: EIO", "fsync temporary",
                           "fsync temporary", "fsync temporary"}),
            placed),
       0,
       3},
      {{"syncfs:error=EIO", "fsync:error=EIO:when=2"},
       then(written,
            {"sync file system: EIO", "fsync temporary", "fsync temporary: EIO",
             "remove temporary", "fsync temporary", "link", "remove temporary",
             "link", "remove temporary", "fsync directory"}),
       1,
       2},
  };
  for (const auto& row : rows) {
    fs::remove_all(to);
    fs::create_directories(to);
    testing::temp_dir logs;
    std::string log = (logs.path() / "trace").string();
    testing::run_options opt;
    opt.binary = LABDESK_ARCHIVE_BINARY;
    opt.cwd = tmp.path().string();
    opt.args = {"--restore", archive, to.string()};
    opt.wrapper = testing::under_strace(
        row.inject, log,
        {"-y", "-e", "trace=openat,fsync,syncfs,linkat,unlinkat"});
    if (opt.wrapper.empty()) return;
    opt.env = {"ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0"};
    testing::run_result r = testing::run_labdesk(opt);
    EXPECT_EQ(r.status, row.status) << r.errors;
    std::vector<std::string> events = events_of(read_file(log), to.string());
    EXPECT_EQ(events, row.events) << "trace:\n" << show(events);
    size_t restored = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(to))
      restored += e.path().extension() == ".txt";
    EXPECT_EQ(restored, row.restored);
  }
}

const std::vector<std::string> as_on_smbnetfs = {
    std::string("LD_PRELOAD=") + LABDESK_LOOSE_EXCLUSIVE,
    "ASAN_OPTIONS=verify_asan_link_order=0"};

// A share whose exclusive create only looks first (smbnetfs): of eight
// stations entering one number at once, one still wins, and the claims go.
TEST(LooseExclusive, EightEntriesOfOneNumberMakeOneRecord) {
  testing::temp_dir tmp;
  std::vector<testing::child> children;
  for (int i = 0; i < 8; ++i) {
    testing::run_options opt =
        testing::dialogue(tmp.path().string(),
                          "1 1 " + number + " 180101 name" + std::to_string(i) +
                              " 2019 1 10 8 30 2019 1 10 10 5 0");
    opt.env = as_on_smbnetfs;
    children.push_back(testing::spawn_labdesk(opt));
  }
  std::string all;
  for (testing::child& c : children) {
    testing::run_result r = testing::finish(c);
    EXPECT_TRUE(r.exited && r.status == 0) << r.errors;
    all += r.output;
  }
  EXPECT_EQ(testing::occurrences(all, "の输入成功"), 1u) << all;
  EXPECT_EQ(testing::occurrences(all, "之前存储过该同学信息"), 7u);
  std::vector<std::string> left;
  for (const fs::directory_entry& e : fs::directory_iterator(tmp.path()))
    left.push_back(e.path().filename().string());
  ASSERT_EQ(left, std::vector<std::string>{record_name});
  int whole = 0;
  for (int i = 0; i < 8; ++i)
    whole +=
        read_file(tmp.path() / record_name) ==
        testing::sample_record(number, "180101", "name" + std::to_string(i));
  EXPECT_EQ(whole, 1);
}

// A claim whose station was killed holding it is taken over once it has
// stood unchanged a while, and one an hour old goes at the next start.
TEST(LooseExclusive, AClaimAKilledStationLeftIsTakenOver) {
  testing::temp_dir tmp;
  fs::path claim = tmp.path() / (".labdesk-" + record_name + ".claim");
  fs::path old_claim = tmp.path() / ".labdesk-2018000000.txt.claim";
  fs::create_directory(claim);
  fs::create_directory(old_claim);
  fs::last_write_time(old_claim,
                      fs::file_time_type::clock::now() - std::chrono::hours(2));
  testing::run_options opt = testing::dialogue(tmp.path().string(), entry);
  opt.env = as_on_smbnetfs;
  auto began = std::chrono::steady_clock::now();
  testing::run_result r = testing::run_labdesk(opt);
  EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
  EXPECT_NE(r.output.find("の输入成功"), std::string::npos) << r.output;
  EXPECT_EQ(read_file(tmp.path() / record_name), example);
  // Nothing of either claim is left, under its name or another.
  EXPECT_EQ(
      testing::snapshot(tmp.path()),
      (std::map<std::string, std::string>{{record_name, "file " + example}}));
}

}  // namespace
}  // namespace labdesk
