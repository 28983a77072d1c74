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
#include <fstream>
#include <stdexcept>

namespace labdesk::testing {
namespace {

long long now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

// An in-memory file holding `bytes`, read from its start: standard input
// without a file in the record directory, and standard error collected.
int memory_file(const std::string& bytes) {
  int fd = memfd_create("labdesk-test", MFD_CLOEXEC);
  if (fd < 0) throw std::runtime_error("memfd_create failed");
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
    if (put <= 0) throw std::runtime_error("writing the input failed");
    done += static_cast<size_t>(put);
  }
  lseek(fd, 0, SEEK_SET);
  return fd;
}

std::string read_all(int fd) {
  std::string out;
  lseek(fd, 0, SEEK_SET);
  char buf[65536];
  for (ssize_t got; (got = read(fd, buf, sizeof buf)) > 0;)
    out.append(buf, static_cast<size_t>(got));
  return out;
}

bool own_locale(const std::string& locale) {
  return locale == gbk_locale || locale == gb18030_locale;
}

}  // namespace

long peak_kib_of(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

std::string find_program(const std::string& name) {
  for (const char* dir : {"/usr/bin/", "/usr/sbin/", "/bin/", "/sbin/",
                          "/usr/local/bin/", "/usr/local/sbin/"}) {
    std::string p = dir + name;
    if (access(p.c_str(), X_OK) == 0) return p;
  }
  return "";
}

child spawn_labdesk(const run_options& opt) {
  int in_pipe[2] = {-1, -1};
  int in = -1;
  if (opt.interactive) {
    if (pipe2(in_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    in = in_pipe[0];
  } else {
    in = memory_file(opt.input);
  }
  int err = memory_file("");
  int out_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (opt.nonblocking) {
    fcntl(in, F_SETFL, fcntl(in, F_GETFL) | O_NONBLOCK);
    fcntl(out_pipe[1], F_SETFL, fcntl(out_pipe[1], F_GETFL) | O_NONBLOCK);
  }

  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "TERM=dumb",
                                  "HOME=" + opt.cwd};
  if (!opt.locale.empty()) env.push_back("LC_ALL=" + opt.locale);
  // Only these locales are our own; glibc's newlocale() leaks a little
  // whenever LOCPATH is set (loading C.UTF-8 for a zip, say, or the
  // locale itself where libpq is linked), which LeakSanitizer is told to
  // pass over without a word on standard error.
  if (own_locale(opt.locale)) {
    env.push_back(std::string("LOCPATH=") + LABDESK_LOCPATH);
    env.push_back(std::string("LSAN_OPTIONS=print_suppressions=0:"
                              "suppressions=") +
                  LABDESK_NEWLOCALE_SUPPRESSIONS);
  }
  auto given = [&](const std::string& name) {
    for (const std::string& e : opt.env)
      if (e.rfind(name + "=", 0) == 0) return true;
    return false;
  };
  for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
    if (const char* v = getenv(keep); v != nullptr && !given(keep))
      env.push_back(std::string(keep) + "=" + v);
  env.insert(env.end(), opt.env.begin(), opt.env.end());
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::vector<std::string> args = opt.wrapper;
  args.push_back(opt.binary);
  args.insert(args.end(), opt.args.begin(), opt.args.end());
  std::string setup = opt.shell_setup;
  // Writes fail with EFBIG instead of a signal; root ignores permissions,
  // so this is how a full disk is made.
  if (opt.fail_writes)
    setup += (setup.empty() ? "" : " && ") +
             std::string("ulimit -f 0 && trap '' XFSZ");
  if (!setup.empty()) {
    args.insert(args.begin(),
                {"/bin/sh", "-c", setup + " && exec \"$@\"", "sh"});
  }
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // posix_spawn, not fork: copying the page tables of a sanitizer-built
  // test process would cost more than the session itself.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
  posix_spawn_file_actions_addchdir_np(&actions, opt.cwd.c_str());
  // Descriptors the test inherited (make's jobserver, say) are none of the
  // program's: the descriptor limits tests count on exactly three.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // A test that writes to a program that has ended must fail by name, not
  // die of SIGPIPE; the program itself gets the default back.
  static const bool pipes_ignored = signal(SIGPIPE, SIG_IGN) != SIG_ERR;
  (void)pipes_ignored;
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  int failed =
      posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) throw std::runtime_error("posix_spawn failed");
  close(in);
  close(out_pipe[1]);
  return child{pid, out_pipe[0], err, in_pipe[1], opt.timeout_ms};
}

namespace {

// Reads output until the end, sending `sig` at `deadline` and SIGKILL 5
// seconds later; the first counts as a timeout when `kill_is_timeout`.
run_result read_until(child& c, long long deadline, int sig,
                      bool kill_is_timeout) {
  run_result r;
  char buf[65536];
  int sent = 0;
  for (;;) {
    long long left = deadline - now_ms();
    if (left <= 0) {
      if (sent == SIGKILL) break;
      sent = sent == 0 ? sig : SIGKILL;
      kill(c.pid, sent);
      r.timed_out = kill_is_timeout || sent != sig;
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
  if (c.in_fd >= 0) close(c.in_fd);
  int st = 0;
  waitpid(c.pid, &st, 0);
  r.exited = WIFEXITED(st);
  if (r.exited) r.status = WEXITSTATUS(st);
  if (WIFSIGNALED(st)) r.signal = WTERMSIG(st);
  r.errors = read_all(c.err_fd);
  close(c.err_fd);
  return r;
}

}  // namespace

bool read_until_shown(child& c, std::string& seen, const std::string& what,
                      int ms) {
  long long deadline = now_ms() + ms;
  char buf[65536];
  while (seen.find(what) == std::string::npos) {
    long long left = deadline - now_ms();
    if (left <= 0) return false;
    pollfd p = {c.out_fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    ssize_t got = read(c.out_fd, buf, sizeof buf);
    if (got <= 0) return false;
    seen.append(buf, static_cast<size_t>(got));
  }
  return true;
}

run_result finish(child& c) {
  return read_until(c, now_ms() + c.timeout_ms, SIGKILL, true);
}

run_result interrupt_after(child& c, int ms, int sig) {
  return read_until(c, now_ms() + ms, sig, false);
}

run_result kill_after(child& c, int ms) {
  return interrupt_after(c, ms, SIGKILL);
}

run_result run_labdesk(const run_options& opt) {
  child c = spawn_labdesk(opt);
  return finish(c);
}

}  // namespace labdesk::testing
