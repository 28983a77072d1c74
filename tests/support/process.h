#ifndef LABDESK_TESTS_SUPPORT_PROCESS_H_
#define LABDESK_TESTS_SUPPORT_PROCESS_H_

#include <sys/types.h>

#include <string>

namespace labdesk::testing {

// The console encodings the program is run under, by locale.
inline constexpr const char* utf8_locale = "C.UTF-8";
inline constexpr const char* gbk_locale = "zh_CN.GBK";

// How to run the real binary.
struct run_options {
  std::string input;  // all of standard input
  std::string cwd;    // the record directory
  std::string locale = utf8_locale;
  bool fail_writes = false;  // file size limit 0, SIGXFSZ ignored
  int timeout_ms = 20000;
};

struct run_result {
  std::string output;
  bool exited = false;  // normally, with `status`
  int status = -1;
  bool timed_out = false;
};

// A started labdesk process, its output read through a pipe.
struct child {
  pid_t pid = -1;
  int out_fd = -1;
  int timeout_ms = 0;
};

// Starts labdesk with a pinned environment in `opt.cwd`.
child spawn_labdesk(const run_options& opt);
// Reads all output, waits for the end (killing it at the timeout).
run_result finish(child& c);
// Reads output for `ms` milliseconds, then kills the process with SIGKILL
// and takes what it had written.
run_result kill_after(child& c, int ms);
// Both in one.
run_result run_labdesk(const run_options& opt);

}  // namespace labdesk::testing

#endif  // LABDESK_TESTS_SUPPORT_PROCESS_H_
