#ifndef LABDESK_TESTS_SUPPORT_PROCESS_H_
#define LABDESK_TESTS_SUPPORT_PROCESS_H_

#include <sys/types.h>

#include <string>
#include <vector>

namespace labdesk::testing {

// The console encodings the program is run under, by locale. The GBK and
// GB18030 locales are made by the build, under LABDESK_LOCPATH.
inline constexpr const char* utf8_locale = "C.UTF-8";
inline constexpr const char* gbk_locale = "zh_CN.GBK";
inline constexpr const char* gb18030_locale = "zh_CN.GB18030";

// How to run the real binary.
struct run_options {
  std::string input;  // all of standard input
  std::string cwd;    // the record directory
  // LC_ALL; empty leaves it unset. The build's own locales get LOCPATH.
  std::string locale = utf8_locale;
  std::vector<std::string> env;  // more of the environment, "NAME=value"
  std::string binary = LABDESK_BINARY;
  std::vector<std::string> args;     // after the program's name
  std::vector<std::string> wrapper;  // a command that runs the program
  std::string shell_setup;           // run by sh first, as "ulimit -n 3"
  bool fail_writes = false;          // file size limit 0, SIGXFSZ off
  // Standard input is a pipe that the test writes to (child::in_fd), not
  // `input` all at once.
  bool interactive = false;
  // The program's ends of its input and output pipes are non-blocking, as
  // some programs leave a terminal's descriptors.
  bool nonblocking = false;
  int timeout_ms = 20000;
};

// The usual run: `input` typed in the record directory `cwd`.
inline run_options dialogue(std::string cwd, std::string input) {
  run_options opt;
  opt.cwd = std::move(cwd);
  opt.input = std::move(input);
  return opt;
}

struct run_result {
  std::string output;
  std::string errors;   // standard error
  bool exited = false;  // normally, with `status`
  int status = -1;
  int signal = 0;  // the signal that ended it, if one did
  bool timed_out = false;
};

// A started process, its output read through a pipe.
struct child {
  pid_t pid = -1;
  int out_fd = -1;
  int err_fd = -1;
  int in_fd = -1;  // for an interactive run
  int timeout_ms = 0;
};

// Starts the program with a pinned environment in `opt.cwd`.
child spawn_labdesk(const run_options& opt);
// Reads all output, waits for the end (killing it at the timeout).
run_result finish(child& c);
// Reads output for `ms` milliseconds, then sends the process `sig` and
// takes what it had written until it ended (SIGKILL after 5 seconds more).
run_result interrupt_after(child& c, int ms, int sig);
// The same with SIGKILL.
run_result kill_after(child& c, int ms);
// Both in one.
run_result run_labdesk(const run_options& opt);

// Reads the output of an interactive run until it holds `what`, at most
// `ms` milliseconds; what was read is added to `seen`.
bool read_until_shown(child& c, std::string& seen, const std::string& what,
                      int ms = 10000);

// The largest resident set the running process `pid` has had, in KiB; its
// own, not its parent's, as it counts from the program's start.
long peak_kib_of(pid_t pid);

// `path` of a command when it is installed, else empty.
std::string find_program(const std::string& name);

}  // namespace labdesk::testing

#endif  // LABDESK_TESTS_SUPPORT_PROCESS_H_
