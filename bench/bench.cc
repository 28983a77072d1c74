// Times labdesk's searches, look-up and clearing and labdesk-report's
// totals per class through the real binaries against a floor measured on
// the same directory in the same run, for 1,000, 10,000 and 100,000
// records, and reports each one's peak memory.
//
//   labdesk_bench [SIZE...]

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/record_check.h"

namespace {

namespace fs = std::filesystem;

struct sample {
  double seconds;
  long max_rss_kib;
};

// Runs `argv` in `cwd` with `input` as standard input and output discarded.
sample run(const std::vector<std::string>& args, const fs::path& cwd,
           const std::string& input) {
  int in = memfd_create("bench-input", MFD_CLOEXEC);
  if (write(in, input.data(), input.size()) !=
      static_cast<ssize_t>(input.size()))
    std::exit(1);
  lseek(in, 0, SEEK_SET);
  int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in, 0);
  posix_spawn_file_actions_adddup2(&fa, null_fd, 1);
  posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  std::vector<char*> argv;
  std::vector<std::string> copy = args;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  char env0[] = "LC_ALL=C.UTF-8";
  char env1[] = "PATH=/usr/bin:/bin";
  char* envp[] = {env0, env1, nullptr};
  auto start = std::chrono::steady_clock::now();
  pid_t pid;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp) != 0)
    std::exit(1);
  int st;
  rusage ru;
  wait4(pid, &st, 0, &ru);
  auto took = std::chrono::steady_clock::now() - start;
  posix_spawn_file_actions_destroy(&fa);
  close(in);
  close(null_fd);
  if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) {
    fprintf(stderr, "%s failed\n", args[0].c_str());
    std::exit(1);
  }
  return {std::chrono::duration<double>(took).count(), ru.ru_maxrss};
}

// One record in a thousand is of class 180199 and named 李四; the rest are
// 180101 and 张三, so a search shows few records and measures the reading.
void make_records(const fs::path& dir, int n) {
  fs::create_directories(dir);
  for (int i = 0; i < n; ++i) {
    bool rare = i % 1000 == 999;
    std::ofstream(dir / (std::to_string(2018000000 + i) + ".txt"),
                  std::ios::binary)
        << labdesk::testing::sample_record(
               std::to_string(2018000000 + i), rare ? "180199" : "180101",
               rare ? "\xC0\xEE\xCB\xC4" : "\xD5\xC5\xC8\xFD");
  }
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes = {1000, 10000, 100000};
  if (argc > 1) {
    sizes.clear();
    for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  }
  const std::string labdesk = LABDESK_BINARY, floor = BENCH_FLOOR;
  const std::string report = LABDESK_REPORT_BINARY;
  fs::path root =
      fs::temp_directory_path() / ("labdesk-bench-" + std::to_string(getpid()));
  printf("%-8s %-15s %10s %10s %7s %9s\n", "records", "operation", "ms",
         "floor ms", "ratio", "peak KiB");
  for (int n : sizes) {
    fs::path dir = root / "records";
    fs::remove_all(root);
    make_records(dir, n);
    const int runs = n >= 100000 ? 7 : 11;
    long peak = 0;
    struct op {
      const char* name;
      std::vector<std::string> args;
      std::string input;
      std::vector<double> times;
      long peak;
    } ops[] = {
        {"class search", {labdesk}, "4 3 180199 0\n", {}, 0},
        {"name search", {labdesk}, "4 2 李四 0\n", {}, 0},
        {"look-up", {labdesk}, "4 1 2018000999 0\n", {}, 0},
        {"report by class", {report, "--by", "class"}, "", {}, 0},
    };
    // Runs interleave the floor and labdesk, so both see the same caches;
    // the first round only warms them.
    std::vector<double> floor_times;
    for (int r = 0; r <= runs; ++r) {
      double f = run({floor, dir.string(), "180199"}, dir, "").seconds;
      if (r > 0) floor_times.push_back(f);
      for (op& o : ops) {
        sample s = run(o.args, dir, o.input);
        if (r > 0) o.times.push_back(s.seconds);
        o.peak = std::max(o.peak, s.max_rss_kib);
      }
    }
    double floor_ms = median(floor_times) * 1000;
    for (const op& o : ops) {
      double ms = median(o.times) * 1000;
      printf("%-8d %-15s %10.2f %10.2f %7.2f %9ld\n", n, o.name, ms, floor_ms,
             ms / floor_ms, o.peak);
      if (o.args[0] == labdesk) peak = std::max(peak, o.peak);
    }

    // The clearing against find -delete, each on a fresh copy.
    std::vector<double> clear_t, find_t;
    const int clear_runs = n >= 100000 ? 3 : 5;
    for (int r = 0; r < clear_runs; ++r) {
      fs::remove_all(dir);
      make_records(dir, n);
      sample s = run({labdesk}, dir, "9 1 0\n");
      clear_t.push_back(s.seconds);
      peak = std::max(peak, s.max_rss_kib);
      if (!fs::is_empty(dir)) {
        fprintf(stderr, "clearing left files behind\n");
        return 1;
      }
      make_records(dir, n);
      find_t.push_back(run({"/usr/bin/find", dir.string(), "-maxdepth", "1",
                            "-name", "*.txt", "-delete"},
                           dir, "")
                           .seconds);
    }
    double c = median(clear_t) * 1000, f = median(find_t) * 1000;
    printf("%-8d %-15s %10.2f %10.2f %7.2f %9ld\n", n, "clearing", c, f, c / f,
           peak);
  }
  fs::remove_all(root);
  printf(
      "floor: bench/floor.cc for the searches and the look-up, find -delete "
      "for the clearing; medians; peak is the program's largest resident "
      "set\n");
  return 0;
}
