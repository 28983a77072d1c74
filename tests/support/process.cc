#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace labdesk::testing {
namespace {

long long now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

// Standard input as an in-memory file, so no file of it lands in the
// record directory and the whole input is there at once.
int input_fd(const std::string& input) {
  int fd = memfd_create("labdesk-input", MFD_CLOEXEC);
  if (fd < 0) throw std::runtime_error("memfd_create failed");
  size_t done = 0;
  while (done < input.size()) {
    ssize_t put = write(fd, input.data() + done, input.size() - done);
    if (put <= 0) throw std::runtime_error("writing the input failed");
    done += static_cast<size_t>(put);
  }
  lseek(fd, 0, SEEK_SET);
  return fd;
}

}  // namespace

child spawn_labdesk(const run_options& opt) {
  int in = input_fd(opt.input);
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");

  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "TERM=dumb",
                                  "HOME=" + opt.cwd, "LC_ALL=" + opt.locale};
  // Only the GBK locale is our own; glibc's newlocale() leaks a little
  // whenever LOCPATH is set, which LeakSanitizer would report.
  if (opt.locale == gbk_locale)
    env.push_back(std::string("LOCPATH=") + LABDESK_LOCPATH);
  for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
    if (const char* v = getenv(keep))
      env.push_back(std::string(keep) + "=" + v);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  // posix_spawn, not fork: copying the page tables of a sanitizer-built
  // test process would cost more than the session itself.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addchdir_np(&actions, opt.cwd.c_str());
  std::string binary = LABDESK_BINARY;
  std::vector<std::string> args = {"labdesk"};
  if (opt.fail_writes) {
    // Writes fail with EFBIG instead of a signal; root ignores permissions,
    // so this is how a full disk is made.
    args = {"sh", "-c", "ulimit -f 0 && trap '' XFSZ && exec \"$0\"", binary};
    binary = "/bin/sh";
  }
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int err = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(),
                        envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) throw std::runtime_error("posix_spawn failed");
  close(in);
  close(pipe_fds[1]);
  return child{pid, pipe_fds[0], opt.timeout_ms};
}

namespace {

// Reads output until the end, killing the process at `deadline`; a kill
// counts as a timeout when `kill_is_timeout`.
run_result read_until(child& c, long long deadline, bool kill_is_timeout) {
  run_result r;
  char buf[65536];
  bool killed = false;
  for (;;) {
    long long left = deadline - now_ms();
    if (left <= 0) {
      if (killed) break;
      kill(c.pid, SIGKILL);
      killed = true;
      r.timed_out = kill_is_timeout;
      deadline = now_ms() + 5000;  // what it wrote is still in the pipe
      continue;
    }
    pollfd p = {c.out_fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    ssize_t got = read(c.out_fd, buf, sizeof buf);
    if (got <= 0) break;
    r.output.append(buf, static_cast<size_t>(got));
  }
  close(c.out_fd);
  int st = 0;
  waitpid(c.pid, &st, 0);
  r.exited = WIFEXITED(st);
  if (r.exited) r.status = WEXITSTATUS(st);
  return r;
}

}  // namespace

run_result finish(child& c) {
  return read_until(c, now_ms() + c.timeout_ms, true);
}

run_result kill_after(child& c, int ms) {
  return read_until(c, now_ms() + ms, false);
}

run_result run_labdesk(const run_options& opt) {
  child c = spawn_labdesk(opt);
  return finish(c);
}

}  // namespace labdesk::testing
