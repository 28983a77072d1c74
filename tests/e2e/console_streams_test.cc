// The terminals attendants have: descriptors left non-blocking, a GBK
// locale that is not installed, a huge paste, a crowded system.

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/encoding.h"
#include "support/process.h"
#include "support/record_check.h"
#include "support/strings.h"
#include "support/temp_dir.h"

namespace labdesk {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

// An assertion that fails here returns from this helper only, and the calling test goes on with
// the failure recorded. Empty text is a write of zero bytes and passes.
void type(testing::child& c, const std::string& text) {
  ASSERT_EQ(write(c.in_fd, text.data(), text.size()),
            static_cast<ssize_t>(text.size()));
}

TEST(Terminals, NonBlockingPipesWithASlowPeerLoseNothing) {
  testing::temp_dir tmp;
  const int records = 2000;
  for (int i = 0; i < records; ++i) {
    std::string id = std::to_string(2018000000 + i);
    tmp.write(id + ".txt", testing::sample_record(id, "180101", "zhang"));
  }
  testing::run_options opt = testing::dialogue(tmp.path().string(), "");
  opt.interactive = true;
  opt.nonblocking = true;
  testing::child c = testing::spawn_labdesk(opt);
  // The answers come slowly: every read finds nothing at first.
  std::string seen;
  for (const char* answer : {"4\n", "3\n", "180101\n"}) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    type(c, answer);
  }
  // The output is taken only once the pipe is full, so that the writes
  // labdesk makes meanwhile find EAGAIN; then all of it at once.
  const int capacity = fcntl(c.out_fd, F_GETPIPE_SZ);
  // fcntl gives -1 on failure. With that as the capacity even an empty pipe would count as full
  // below, so the test must stop here.
  ASSERT_GT(capacity, 0);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Counts the rounds in which the pipe was found full, or standing still at half its capacity or
  // more.
  int fills = 0;
  char buf[65536];
  // The search runs over everything gathered so far, so a prompt split between two rounds is still
  // found.
  while (seen.find("退出-0") == std::string::npos) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline)
        << "no return prompt; the output ended with\n"
        << seen.substr(seen.size() > 300 ? seen.size() - 300 : 0);
    // No byte count is -1, so the first look is a change even for an empty pipe and starts the
    // clock.
    int queued = 0, last = -1;
    auto still_since = std::chrono::steady_clock::now();
    for (;;) {
      ASSERT_EQ(ioctl(c.out_fd, FIONREAD, &queued), 0);
      if (queued >= capacity) {
        ++fills;
        break;
      }
      auto now = std::chrono::steady_clock::now();
      // The 200 ms are counted from the last change in the number of queued bytes, so a writer
      // that is slow but still adding is not taken for a blocked one.
      if (queued != last) {
        last = queued;
        still_since = now;
      } else if (now - still_since > std::chrono::milliseconds(200) ||
                 now > deadline) {
        // A pipe is full by its pages, often short of its bytes: one that
        // stands still well filled holds a blocked writer.
        if (queued >= capacity / 2) ++fills;
        // Less than half full is no fill, but what is there is still taken, as it may be the end
        // of the output. With a capacity of 65536, standing still at 40000 bytes counts and at
        // 10000 does not. With nothing queued the reading is skipped and the outer loop checks the
        // deadline again.
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Only the bytes counted above are read, so no read has to wait for more. What labdesk writes
    // meanwhile is left for the next round.
    while (queued > 0) {
      ssize_t got = read(c.out_fd, buf,
                         std::min(sizeof buf, static_cast<size_t>(queued)));
      ASSERT_GT(got, 0) << "output ended early";
      seen.append(buf, static_cast<size_t>(got));
      queued -= static_cast<int>(got);
    }
  }
  // A second fill shows that the writer went on after the first one was drained, and did not give
  // up at the first full pipe.
  EXPECT_GE(fills, 2) << "the pipe never filled: no write met EAGAIN";
  type(c, "0\n");
  testing::run_result r = testing::finish(c);
  EXPECT_TRUE(r.exited && r.status == 0) << r.errors;
  // The output is in two parts, what the loop took and what finish collected. Each record has this
  // class once, so a lower count means lost bytes and a higher one repeated bytes.
  EXPECT_EQ(testing::occurrences(seen + r.output, "班级:180101\n"),
            static_cast<size_t>(records));
}

TEST(Terminals, AGbkLocaleThatIsNotInstalledStillMeansGbk) {
  const std::string gbk_menu =
      read_file(fs::path(LABDESK_CASES) / "menu-quit" / "output.gbk");
  const std::string utf8_menu =
      read_file(fs::path(LABDESK_CASES) / "menu-quit" / "output.utf8");
  struct {
    std::vector<std::string> env;
    // A reference to one of the two menus above, which must outlive the table.
    const std::string& shown;
  } cases[] = {
      {{"LANG=zh_CN.GBK"}, gbk_menu},
      {{"LANG=zh_CN.gb18030"}, gbk_menu},
      {{"LANG=C.UTF-8", "LC_CTYPE=zh_CN.CP936"}, gbk_menu},
      {{"LANG=zh_CN.UTF-8"}, utf8_menu},
      // An empty variable counts as unset.
      {{"LC_ALL=", "LANG=zh_CN.GBK"}, gbk_menu},
      {{"LC_ALL=", "LC_CTYPE=", "LANG=zh_CN.GB18030"}, gbk_menu},
  };
  for (const auto& c : cases) {
    testing::temp_dir tmp;
    testing::run_options opt = testing::dialogue(tmp.path().string(), "0\n");
    opt.locale = "";  // no LC_ALL, no LOCPATH: only the system's locales
    opt.env = c.env;
    testing::run_result r = testing::run_labdesk(opt);
    EXPECT_TRUE(r.exited && r.status == 0);
    // The last variable of each row is the one that decides the encoding, so it is enough to name
    // the row that failed.
    EXPECT_EQ(r.output, c.shown) << c.env.back();
  }
}

TEST(Terminals, AHugeTokenCostsBoundedMemory) {
  const size_t huge = 200u << 20;
  const std::string exi_prompt = "\t返回主菜单-1\n\t退出-0\n";
  struct {
    const char* locale;
    std::string before;
    char fill;  // the huge token: `huge` of these
    std::string after;
    std::string answer;  // what the program says to it, in UTF-8
  } cases[] = {
      // A number with 200 MiB of leading zeros is still 4.
      {testing::utf8_locale, "", '0', "4 1 x\n",
       "无该学生信息或学号输入错误\n" + exi_prompt},
      {testing::utf8_locale, "4 1 ", 'x', "\n",
       "无该学生信息或学号输入错误\n" + exi_prompt},
      {testing::gbk_locale, "1 1 ", '9', "\n", "输入的学号错误\n" + exi_prompt},
  };
  for (const auto& c : cases) {
    testing::temp_dir tmp;
    testing::run_options opt = testing::dialogue(tmp.path().string(), "");
    opt.locale = c.locale;
    opt.interactive = true;
    opt.timeout_ms = 120000;
    testing::child child = testing::spawn_labdesk(opt);
    type(child, c.before);
    const std::string chunk(1u << 20, c.fill);
    // The token goes out in 200 pieces of 1 MiB, so the test never holds all of it either.
    for (size_t sent = 0; sent < huge; sent += chunk.size()) type(child, chunk);
    type(child, c.after);
    std::string answer = c.answer;
    // What is read back is compared as raw bytes, so under the GBK locale the expected answer has
    // to be converted first.
    if (opt.locale == testing::gbk_locale)
      answer = *gbk_codec().from_utf8(answer);
    std::string seen;
    ASSERT_TRUE(testing::read_until_shown(child, seen, answer, 60000))
        << c.locale << ": "
        << seen.substr(seen.size() > 300 ? seen.size() - 300 : 0);
    // The peak is taken while labdesk still waits at its prompt; once it has been told to quit and
    // has ended, there is no process left to ask.
    long peak = testing::peak_kib_of(child.pid);
    type(child, "0\n");
    testing::run_result r = testing::finish(child);
    EXPECT_TRUE(r.exited && r.status == 0) << r.errors;
    EXPECT_TRUE(testing::snapshot(tmp.path()).empty());
#ifndef LABDESK_SANITIZED
    // A peak of 0 would pass the upper bound without having measured anything.
    EXPECT_GT(peak, 0);
    // The bound is 32 MiB, less than a sixth of the token, so a program that kept the whole token
    // in memory would fail.
    EXPECT_LE(peak, 32 * 1024) << c.locale << " " << c.fill;
#else
    (void)peak;
#endif
  }
}

TEST(Terminals, NoConverterIsOneLineOnStandardErrorAndStatusOne) {
#ifdef LABDESK_SANITIZED
  // The skip returns from the test, so nothing below runs in a sanitized build.
  GTEST_SKIP() << "the sanitizers' own checks need file descriptors";
#endif
  for (const char* locale : {testing::utf8_locale, testing::gbk_locale}) {
    testing::temp_dir tmp;
    testing::run_options opt = testing::dialogue(tmp.path().string(), "0\n");
    opt.locale = locale;
    opt.env = {std::string("LD_PRELOAD=") + LABDESK_NO_FREE_DESCRIPTORS,
               "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"};
    testing::run_result r = testing::run_labdesk(opt);
    EXPECT_TRUE(r.exited) << "it must not abort, signal " << r.signal;
    EXPECT_EQ(r.status, 1);
    // Empty output means the failure came before any of the menu was shown.
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.errors, "labdesk: cannot open the GBK converter\n");
  }
}

}  // namespace
}  // namespace labdesk
