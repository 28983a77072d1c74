// Times labdesk's searches, look-up and clearing and labdesk-report's
// totals per class through the real binaries against a floor measured on
// the same directory in the same run, for 1,000, 10,000 and 100,000
// records, and reports each one's peak memory. With --share it measures
// the searches and the clearing on 10,000 records in the first directory of
// LABDESK_STATIONS, a network share that mounted.sh has mounted.
//
// With no SIZE it also times labdesk-archive and the report over archives
// (--archive times only those).
//
//   labdesk_bench [SIZE...]
//   labdesk_bench --archive
//   labdesk_bench --share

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
#include <thread>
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
// Several writers at once, so that a share is filled in seconds.
void make_records(const fs::path& dir, int n) {
  fs::create_directories(dir);
  const int writers = 16;
  std::vector<std::thread> threads;
  for (int w = 0; w < writers; ++w)
    threads.emplace_back([&, w] {
      for (int i = w; i < n; i += writers) {
        bool rare = i % 1000 == 999;
        std::ofstream(dir / (std::to_string(2018000000 + i) + ".txt"),
                      std::ios::binary)
            << labdesk::testing::sample_record(
                   std::to_string(2018000000 + i), rare ? "180199" : "180101",
                   rare ? "\xC0\xEE\xCB\xC4" : "\xD5\xC5\xC8\xFD");
      }
    });
  for (std::thread& t : threads) t.join();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// labdesk's peak memory must stay within this, anywhere.
constexpr long peak_target_kib = 16 * 1024;

// labdesk-archive's and the report over archives' peak memory.
constexpr long archive_peak_target_kib = 32 * 1024;

// One line of figures; `target` is the largest ratio allowed, 0 for none,
// and `peak_target` the largest peak, 0 for none. Gives whether the figures
// meet their targets.
bool print_row(const char* where, int n, const char* what, double ms,
               double floor_ms, double target, long peak, long peak_target) {
  double ratio = ms / floor_ms;
  bool met = (target == 0 || ratio <= target) &&
             (peak_target == 0 || peak <= peak_target);
  char bound[16] = "-";
  if (target != 0) snprintf(bound, sizeof bound, "<= %.2f", target);
  printf("%-6s %8d %-15s %10.2f %10.2f %7.2f %8s %9ld  %s\n", where, n, what,
         ms, floor_ms, ratio, bound, peak, met ? "met" : "MISSED");
  return met;
}

struct op {
  const char* name;
  std::vector<std::string> args;
  std::string input;
  std::vector<double> times = {};
  long peak = 0;
};

struct bench {
  std::string labdesk = LABDESK_BINARY, floor = BENCH_FLOOR;
  std::string report = LABDESK_REPORT_BINARY;
  bool all_met = true;

  // Times `ops` and the clearing on `n` fresh records in `dir`, `runs` and
  // `clear_runs` times; `search_target` and `clear_target` bound the ratios
  // of the searches and of the clearing.
  void measure(const char* where, const fs::path& dir, int n,
               std::vector<op> ops, int runs, int clear_runs,
               double search_target, double clear_target) {
    fs::remove_all(dir);
    make_records(dir, n);
    long peak = 0;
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
      bool is_labdesk = o.args[0] == labdesk;
      bool search = std::string(o.name).find("search") != std::string::npos;
      all_met &= print_row(where, n, o.name, median(o.times) * 1000, floor_ms,
                           search ? search_target : 0, o.peak,
                           is_labdesk ? peak_target_kib : 0);
      if (is_labdesk) peak = std::max(peak, o.peak);
    }

    // The clearing against find -delete, each on a fresh copy.
    std::vector<double> clear_t, find_t;
    for (int r = 0; r < clear_runs; ++r) {
      fs::remove_all(dir);
      make_records(dir, n);
      sample s = run({labdesk}, dir, "9 1 0\n");
      clear_t.push_back(s.seconds);
      peak = std::max(peak, s.max_rss_kib);
      if (!fs::is_empty(dir)) {
        fprintf(stderr, "clearing left files behind\n");
        std::exit(1);
      }
      make_records(dir, n);
      find_t.push_back(run({"/usr/bin/find", dir.string(), "-maxdepth", "1",
                            "-name", "*.txt", "-delete"},
                           dir, "")
                           .seconds);
    }
    all_met &=
        print_row(where, n, "clearing", median(clear_t) * 1000,
                  median(find_t) * 1000, clear_target, peak, peak_target_kib);
    fs::remove_all(dir);
  }

  std::string archiver = LABDESK_ARCHIVE_BINARY;

  // A report over 12 archives of 10,000 records each against the floor
  // reading the same 120,000 records from one directory; then
  // labdesk-archive --clear over 100,000 records against tar -cf and
  // find -delete on the same files.
  void measure_archives(const fs::path& root, int runs) {
    fs::path one = root / "one", archives = root / "archives";
    fs::remove_all(root);
    make_records(one, 120000);
    for (int k = 0; k < 12; ++k) {
      fs::path part = root / ("part" + std::to_string(k));
      fs::create_directories(part);
      for (int i = k * 10000; i < (k + 1) * 10000; ++i) {
        std::string name = std::to_string(2018000000 + i) + ".txt";
        fs::copy_file(one / name, part / name);
      }
      run({archiver, "--to", archives.string(), part.string()}, root, "");
      fs::remove_all(part);
    }
    std::vector<std::string> over = {report, "--by", "class"};
    for (const fs::directory_entry& e : fs::directory_iterator(archives))
      over.push_back(e.path().string());
    std::vector<double> floor_t, report_t;
    long peak = 0;
    for (int r = 0; r <= runs; ++r) {
      double f = run({floor, one.string(), "180199"}, one, "").seconds;
      sample s = run(over, root, "");
      if (r == 0) continue;
      floor_t.push_back(f);
      report_t.push_back(s.seconds);
      peak = std::max(peak, s.max_rss_kib);
    }
    all_met &=
        print_row("local", 120000, "report archives", median(report_t) * 1000,
                  median(floor_t) * 1000, 0.5, peak, archive_peak_target_kib);

    std::vector<double> clear_t, tar_t;
    peak = 0;
    fs::path dir = root / "records";
    for (int r = 0; r < runs; ++r) {
      fs::remove_all(dir);
      make_records(dir, 100000);
      sample s = run(
          {archiver, "--clear", "--to", (root / "a").string(), dir.string()},
          root, "");
      clear_t.push_back(s.seconds);
      peak = std::max(peak, s.max_rss_kib);
      fs::remove_all(root / "a");
      fs::remove_all(dir);
      make_records(dir, 100000);
      tar_t.push_back(
          run({"/bin/sh", "-c",
               "cd '" + dir.string() +
                   "' && find . -maxdepth 1 -name '*.txt' | LC_ALL=C sort | "
                   "tar -cf ../t.tar -T - && sync ../t.tar && "
                   "find . -maxdepth 1 -name '*.txt' -delete"},
              root, "")
              .seconds);
      fs::remove(root / "t.tar");
    }
    all_met &=
        print_row("local", 100000, "archive --clear", median(clear_t) * 1000,
                  median(tar_t) * 1000, 1.5, peak, archive_peak_target_kib);
    fs::remove_all(root);
  }
};

void print_header() {
  printf("%-6s %8s %-15s %10s %10s %7s %8s %9s\n", "where", "records",
         "operation", "ms", "floor ms", "ratio", "target", "peak KiB");
}

}  // namespace

int main(int argc, char** argv) {
  bench b;
  std::vector<op> searches = {
      {"class search", {b.labdesk}, "4 3 180199 0\n"},
      {"name search", {b.labdesk}, "4 2 李四 0\n"},
  };
  print_header();
  if (argc == 2 && std::string(argv[1]) == "--archive") {
    b.measure_archives(fs::temp_directory_path() /
                           ("labdesk-bench-" + std::to_string(getpid())),
                       3);
  } else if (argc == 2 && std::string(argv[1]) == "--share") {
    const char* stations = getenv("LABDESK_STATIONS");
    if (stations == nullptr) {
      fprintf(stderr, "--share needs LABDESK_STATIONS: run it by mounted.sh\n");
      return 2;
    }
    std::string first = stations;
    first = first.substr(0, first.find(':'));
    // Each round trip is paid one after another by the floor, so fewer
    // rounds than on the local disk still take a minute.
    b.measure("share", fs::path(first) / "records", 10000, searches, 3, 3, 0.25,
              0.25);
  } else {
    std::vector<int> sizes = {1000, 10000, 100000};
    if (argc > 1) {
      sizes.clear();
      for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
    }
    fs::path root = fs::temp_directory_path() /
                    ("labdesk-bench-" + std::to_string(getpid()));
    std::vector<op> ops = searches;
    ops.push_back({"look-up", {b.labdesk}, "4 1 2018000999 0\n"});
    ops.push_back({"report by class", {b.report, "--by", "class"}, ""});
    for (int n : sizes)
      b.measure("local", root / "records", n, ops, n >= 100000 ? 7 : 11,
                n >= 100000 ? 3 : 5, n >= 100000 ? 1.2 : 0, 0);
    if (argc == 1) b.measure_archives(root, 3);
    fs::remove_all(root);
  }
  printf(
      "floor: bench/floor.cc for the searches and the look-up, find -delete "
      "for the clearing, on the same directory; medians; peak is the "
      "program's largest resident set\n");
  // A missed target is a figure to read, not a failure of the programs.
  if (!b.all_met) printf("some targets were missed: see MISSED above\n");
  return 0;
}
