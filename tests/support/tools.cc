/*
 * Helps tests run outside programs: captures shell output, quotes words for sh, builds the strace
 * prefix of a command, and clears stale libfaketime objects from shared memory.
 */
#include "support/tools.h"

#include <signal.h>
#include <stdio.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include <gtest/gtest.h>

#include "support/process.h"

namespace labdesk::testing {

std::string shell_output(const std::string& command) {
  std::string out;
  if (FILE* f = popen(command.c_str(), "r")) {
    char buf[4096];
    while (size_t n = fread(buf, 1, sizeof buf, f)) out.append(buf, n);
    pclose(f);
  }
  return out;
}

std::string quoted(const std::string& s) {
  std::string r = "'";
  // Nothing can be escaped inside single quotes, so the quoting is closed, an escaped quote added
  // and the quoting reopened: it's becomes 'it'\''s'.
  for (char c : s) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return r + "'";
}

std::vector<std::string> under_strace(
    const std::vector<std::string>& injections, const std::string& log,
    const std::vector<std::string>& more) {
  static const std::string strace = find_program("strace");
  if (strace.empty()) {
    ADD_FAILURE() << "strace is missing: run tools/install-deps";
    return {};
  }
  std::vector<std::string> w = {strace, "-f", "-qq", "-o", log};
  w.insert(w.end(), more.begin(), more.end());
  for (const std::string& i : injections) {
    w.push_back("-e");
    w.push_back("inject=" + i);
  }
  return w;
}

void forget_dead_faketimes() {
  namespace fs = std::filesystem;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/dev/shm", ec)) {
    std::string name = e.path().filename().string();
    for (std::string_view prefix : {"faketime_shm_", "sem.faketime_sem_"}) {
      if (!name.starts_with(prefix)) continue;
      // atoi stops at the first non-digit and gives 0 when there is no number; kill with 0 would
      // address the caller's own process group.
      pid_t pid = std::atoi(name.c_str() + prefix.size());
      // Signal 0 only probes. EPERM would mean a live process of another user, so only ESRCH
      // counts as gone.
      if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH)
        fs::remove(e.path(), ec);
    }
  }
}

}  // namespace labdesk::testing
