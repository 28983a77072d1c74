// Times the programs through their real binaries against floors measured
// on the same files in the same run, and reports each one's peak memory:
// labdesk's searches, look-up and clearing and labdesk-report's totals per
// class on 1,000 to 1,000,000 records, the same on two cores, and
// labdesk-archive's clearing and restore and the report over archives.
// With --share it measures the searches and the clearing on 10,000 records
// in the first directory of LABDESK_STATIONS, a share that mounted.sh has
// mounted.
//
// Each row is set beside the same row of bench/last.txt when that was
// measured on this host with as many cores, and then kept there.
//
//   labdesk_bench              everything but the share
//   labdesk_bench SIZE...      the local rows for these sizes only
//   labdesk_bench --archive    the archive rows only
//   labdesk_bench --share [NAME]   the rows of a share, named NAME

#include <fcntl.h>
#include <sched.h>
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
#include <map>
#include <sstream>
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

// Runs `args` in `cwd` with `input` as standard input and output discarded;
// gives up the whole bench when it fails.
sample run(const std::vector<std::string>& args, const fs::path& cwd,
           const std::string& input = "") {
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
  // The database's place, where with_postgres.sh gives one.
  std::vector<std::string> env = {"LC_ALL=C.UTF-8", "PATH=/usr/bin:/bin"};
  for (const char* name : {"PGHOST", "PGUSER", "PGDATABASE"})
    if (const char* v = getenv(name))
      env.push_back(std::string(name) + "=" + v);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  auto start = std::chrono::steady_clock::now();
  pid_t pid;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0)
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

sample shell(const std::string& command, const fs::path& cwd) {
  return run({"/bin/sh", "-c", command}, cwd);
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// The least an archiver does: every "*.txt" file of `dir` into a tar beside
// it, synced; with `remove`, then each removed.
std::string archive_floor(const fs::path& dir, bool remove) {
  std::string c = "cd " + quoted(dir) +
                  " && find . -maxdepth 1 -name '*.txt' | LC_ALL=C sort | "
                  "tar -cf ../floor.tar -T - && sync ../floor.tar";
  if (remove) c += " && find . -maxdepth 1 -name '*.txt' -delete";
  return c + " && rm ../floor.tar";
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

bool has_records(const fs::path& dir) {
  for (const fs::directory_entry& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".txt") return true;
  return false;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

constexpr long mib = 1024;  // in KiB

// Runs `body` with this process, and so what it starts, on the first
// `cores` of the cores it may use.
template <typename fn>
void on_cores(int cores, fn body) {
  cpu_set_t was, pinned;
  sched_getaffinity(0, sizeof was, &was);
  CPU_ZERO(&pinned);
  for (int c = 0, n = 0; c < CPU_SETSIZE && n < cores; ++c)
    if (CPU_ISSET(c, &was)) {
      CPU_SET(c, &pinned);
      ++n;
    }
  sched_setaffinity(0, sizeof pinned, &pinned);
  body();
  sched_setaffinity(0, sizeof was, &was);
}

struct row {
  std::string where;
  long records;
  std::string operation;
  double ms;
  double floor_ms;  // 0: none
  double target;    // the largest ratio to the floor allowed, 0: none
  long peak_kib;
  long peak_target_kib;  // 0: none
  double ratio() const { return floor_ms > 0 ? ms / floor_ms : 0; }
  std::string key() const {
    return where + "\t" + std::to_string(records) + "\t" + operation;
  }
};

// The rows of bench/last.txt, each with the host, core count and commit it
// was measured at.
class last_figures {
 public:
  struct kept {
    std::string host;
    int cores;
    std::string commit;
    row r;
  };

  explicit last_figures(std::string path) : path_(std::move(path)) {
    std::ifstream in(path_);
    for (std::string line; std::getline(in, line);) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream f(line);
      kept k;
      std::string cores, records, ms, floor_ms, peak;
      std::getline(f, k.host, '\t');
      std::getline(f, cores, '\t');
      std::getline(f, k.commit, '\t');
      std::getline(f, k.r.where, '\t');
      std::getline(f, records, '\t');
      std::getline(f, k.r.operation, '\t');
      std::getline(f, ms, '\t');
      std::getline(f, floor_ms, '\t');
      std::getline(f, peak, '\t');
      if (!f) continue;
      k.cores = std::atoi(cores.c_str());
      k.r.records = std::atol(records.c_str());
      k.r.ms = std::atof(ms.c_str());
      k.r.floor_ms = std::atof(floor_ms.c_str());
      k.r.peak_kib = std::atol(peak.c_str());
      kept_.push_back(k);
    }
  }

  // The same row as measured last here, if it was.
  const row* last(const row& r, const std::string& host, int cores) const {
    for (const kept& k : kept_)
      if (k.host == host && k.cores == cores && k.r.key() == r.key())
        return &k.r;
    return nullptr;
  }

  // Keeps `r` in place of the row it replaces.
  void keep(const row& r, const std::string& host, int cores,
            const std::string& commit) {
    for (kept& k : kept_)
      if (k.host == host && k.cores == cores && k.r.key() == r.key()) {
        k = {host, cores, commit, r};
        return;
      }
    kept_.push_back({host, cores, commit, r});
  }

  void save() const {
    std::ofstream out(path_ + ".new");
    out << "# labdesk_bench: host, cores, commit, where, records, operation, "
           "ms, floor ms, peak KiB\n";
    for (const kept& k : kept_) {
      char figures[96];
      snprintf(figures, sizeof figures, "%.2f\t%.2f\t%ld", k.r.ms, k.r.floor_ms,
               k.r.peak_kib);
      out << k.host << '\t' << k.cores << '\t' << k.commit << '\t' << k.r.key()
          << '\t' << figures << '\n';
    }
    out.close();
    if (out) fs::rename(path_ + ".new", path_);
  }

 private:
  std::string path_;
  std::vector<kept> kept_;
};

// The commit the sources are at, marked when they differ from it.
std::string source_commit() {
  std::string c;
  if (FILE* p =
          popen("git -C '" BENCH_SOURCES "' rev-parse --short HEAD 2>/dev/null",
                "r")) {
    char buf[64];
    if (fgets(buf, sizeof buf, p)) c = buf;
    pclose(p);
  }
  while (!c.empty() && (c.back() == '\n' || c.back() == ' ')) c.pop_back();
  if (c.empty()) return "unknown";
  if (system("git -C '" BENCH_SOURCES "' diff --quiet HEAD 2>/dev/null") != 0)
    c += "+changes";
  return c;
}

struct op {
  const char* name;
  std::vector<std::string> args;
  std::string input;
  double target;  // of the ratio to the floor, 0: none
  long peak_target_kib;
  std::vector<double> times = {};
  long peak = 0;
};

class bench {
 public:
  bench()
      : last_(BENCH_SOURCES "/bench/last.txt"),
        cores_(static_cast<int>(std::thread::hardware_concurrency())),
        commit_(source_commit()) {
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    host_ = host;
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) cores_ = CPU_COUNT(&set);
  }

  const std::string labdesk = LABDESK_BINARY, floor = BENCH_FLOOR;
  const std::string report = LABDESK_REPORT_BINARY;
  const std::string archiver = LABDESK_ARCHIVE_BINARY;
  const std::string importer = LABDESK_IMPORT_BINARY;
  const std::string syncer = LABDESK_SYNC_BINARY;

  void print_header() const {
    printf("host %s, %d cores, commit %s\n", host_.c_str(), cores_,
           commit_.c_str());
    printf("%-7s %8s %-16s %10s %10s %6s %7s %9s %9s  %-6s %s\n", "where",
           "records", "operation", "ms", "floor ms", "ratio", "target",
           "peak KiB", "at most", "", "vs last");
  }

  // Prints `r` with whether it meets its targets and how it compares with
  // the last figures of this host, and keeps it.
  void add(const row& r) {
    bool met = (r.target == 0 || r.ratio() <= r.target) &&
               (r.peak_target_kib == 0 || r.peak_kib <= r.peak_target_kib);
    std::string versus;
    bool worse = false;
    if (const row* was = last_.last(r, host_, cores_)) {
      // Against the floor where there is one, which the load of the
      // machine moves as much as the program.
      double now = r.floor_ms > 0 ? r.ratio() : r.ms;
      double then = r.floor_ms > 0 ? was->ratio() : was->ms;
      if (then > 0) {
        double change = now / then - 1;
        char buf[48];
        snprintf(buf, sizeof buf, "%+.0f%%", change * 100);
        versus = buf;
        worse = change > 0.20;
      }
    }
    char floor_ms[24] = "-", ratio[24] = "-", bound[24] = "-", peak[24] = "-";
    if (r.floor_ms > 0) {
      snprintf(floor_ms, sizeof floor_ms, "%.2f", r.floor_ms);
      snprintf(ratio, sizeof ratio, "%.2f", r.ratio());
    }
    if (r.target > 0) snprintf(bound, sizeof bound, "%.2f", r.target);
    if (r.peak_target_kib > 0)
      snprintf(peak, sizeof peak, "%ld", r.peak_target_kib);
    printf("%-7s %8ld %-16s %10.2f %10s %6s %7s %9ld %9s  %-6s %s%s\n",
           r.where.c_str(), r.records, r.operation.c_str(), r.ms, floor_ms,
           ratio, bound, r.peak_kib, peak, met ? "met" : "MISSED",
           versus.c_str(), worse ? " WORSE than last by over 20%" : "");
    fflush(stdout);
    all_met_ &= met;
    any_worse_ |= worse;
    last_.keep(r, host_, cores_, commit_);
  }

  // Times `ops` against the floor on `n` fresh records in `dir`, `runs`
  // times each, interleaved so that all see the same caches; the first
  // round only warms them.
  void measure(const std::string& where, const fs::path& dir, int n,
               std::vector<op> ops, int runs) {
    fs::remove_all(dir);
    make_records(dir, n);
    std::vector<double> floor_times;
    for (int r = 0; r <= runs; ++r) {
      double f = run({floor, dir.string(), "180199"}, dir).seconds;
      if (r > 0) floor_times.push_back(f);
      for (op& o : ops) {
        sample s = run(o.args, dir, o.input);
        if (r > 0) o.times.push_back(s.seconds);
        o.peak = std::max(o.peak, s.max_rss_kib);
      }
    }
    double floor_ms = median(floor_times) * 1000;
    for (const op& o : ops)
      add({where, n, o.name, median(o.times) * 1000, floor_ms, o.target, o.peak,
           o.peak_target_kib});
    fs::remove_all(dir);
  }

  // Times `clear` (run in `dir`) against the archive floor on `n` fresh
  // records, each on a fresh copy; every record must be gone after it.
  void measure_clearing(const std::string& where, const std::string& what,
                        const fs::path& dir, int n, int runs,
                        const std::vector<std::string>& clear,
                        const std::string& input, double target,
                        long peak_target_kib) {
    std::vector<double> clear_t, floor_t;
    long peak = 0;
    for (int r = 0; r < runs; ++r) {
      fs::remove_all(dir);
      make_records(dir, n);
      sample s = run(clear, dir, input);
      clear_t.push_back(s.seconds);
      peak = std::max(peak, s.max_rss_kib);
      if (has_records(dir)) {
        fprintf(stderr, "%s left records behind\n", what.c_str());
        std::exit(1);
      }
      fs::remove_all(dir);
      make_records(dir, n);
      floor_t.push_back(shell(archive_floor(dir, true), dir).seconds);
    }
    add({where, n, what, median(clear_t) * 1000, median(floor_t) * 1000, target,
         peak, peak_target_kib});
    fs::remove_all(dir);
  }

  // The searches, the look-up, the report and the clearing for `n` records.
  void measure_size(const fs::path& root, int n) {
    bool large = n >= 100000;
    long labdesk_peak = n >= 1000000 ? 48 * mib : 16 * mib;
    long report_peak = n >= 1000000 ? 96 * mib : large ? 32 * mib : 0;
    double search = large ? 0.4 : 0, report_ratio = large ? 0.5 : 0;
    std::vector<op> ops = {
        {"class search", {labdesk}, "4 3 180199 0\n", search, labdesk_peak},
        {"name search", {labdesk}, "4 2 李四 0\n", search, labdesk_peak},
        {"look-up", {labdesk}, "4 1 2018000999 0\n", 0, labdesk_peak},
        {"report by class",
         {report, "--by", "class"},
         "",
         report_ratio,
         report_peak},
    };
    if (n >= 1000000) {
      ops.erase(ops.begin() + 1, ops.begin() + 3);
      // A workbook of every use: its rows flushed as they go, so no more
      // memory than the report's own.
      // The hours of the week with the lab's seats, its peaks and its
      // occupancy, beside the report by class over the same records.
      ops.push_back({"report by weekhour",
                     {report, "--by", "weekhour", "--seats", "40", "--open",
                      "08:00-22:00"},
                     "",
                     report_ratio,
                     report_peak});
      ops.push_back({"report xlsx",
                     {report, "--by", "none", "--price", "0.05", "--output",
                      (root / "records.xlsx").string()},
                     "",
                     0,
                     report_peak});
    }
    int runs = n >= 1000000 ? 3 : large ? 7 : 11;
    measure("local", root / "records", n, ops, runs);
    if (n >= 1000000) {
      measure_clearing("local", "archive --clear", root / "records", n, 1,
                       {archiver, "--clear", "--to", (root / "a").string(),
                        (root / "records").string()},
                       "", 1.5, 96 * mib);
      fs::remove_all(root / "a");
      return;
    }
    // The clearing archives first, as labdesk-archive --clear does, and
    // so has the archiver's bound.
    measure_clearing("local", "clearing", root / "records", n, large ? 3 : 5,
                     {labdesk}, "9 1 0\n", large ? 1.5 : 0, 32 * mib);
  }

  // The searches and the report on 100,000 records on two cores.
  void measure_two_cores(const fs::path& root) {
    on_cores(2, [&] {
      measure(
          "2 cores", root / "records", 100000,
          {{"class search", {labdesk}, "4 3 180199 0\n", 1.0, 16 * mib},
           {"name search", {labdesk}, "4 2 李四 0\n", 1.0, 16 * mib},
           {"report by class", {report, "--by", "class"}, "", 1.0, 32 * mib}},
          7);
    });
  }

  // A report over 12 archives of 10,000 records each against the floor
  // reading the same 120,000 records from one directory; labdesk-archive
  // --clear over 100,000 records against the archive floor; a restore of
  // 5,000 members against tar -xf and sync -f; and the report over a small
  // bzip2 archive of 300 members of 1 MiB each.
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
      run({archiver, "--to", archives.string(), part.string()}, root);
      fs::remove_all(part);
    }
    std::vector<std::string> over = {report, "--by", "class"};
    for (const fs::directory_entry& e : fs::directory_iterator(archives))
      over.push_back(e.path().string());
    std::vector<double> floor_t, report_t;
    long peak = 0;
    // Quick to run, so more rounds for a steady median.
    for (int r = 0; r <= 3 * runs; ++r) {
      double f = run({floor, one.string(), "180199"}, one).seconds;
      sample s = run(over, root);
      if (r == 0) continue;
      floor_t.push_back(f);
      report_t.push_back(s.seconds);
      peak = std::max(peak, s.max_rss_kib);
    }
    add({"local", 120000, "report archives", median(report_t) * 1000,
         median(floor_t) * 1000, 0.5, peak, 32 * mib});

    fs::path dir = root / "records";
    measure_clearing(
        "local", "archive --clear", dir, 100000, runs,
        {archiver, "--clear", "--to", (root / "a").string(), dir.string()}, "",
        1.5, 32 * mib);
    fs::remove_all(root / "a");

    // The restore, into an empty directory each time.
    fs::remove_all(dir);
    make_records(dir, 5000);
    run({archiver, "--to", (root / "five").string(), dir.string()}, root);
    fs::path tar = fs::directory_iterator(root / "five")->path();
    std::vector<double> restore_t, untar_t;
    peak = 0;
    for (int r = 0; r < runs; ++r) {
      fs::remove_all(dir);
      fs::create_directories(dir);
      sample s = run({archiver, "--restore", tar.string(), dir.string()}, root);
      restore_t.push_back(s.seconds);
      peak = std::max(peak, s.max_rss_kib);
      fs::remove_all(dir);
      fs::create_directories(dir);
      untar_t.push_back(shell("tar -xf " + quoted(tar) + " -C " + quoted(dir) +
                                  " && sync -f " + quoted(dir),
                              root)
                            .seconds);
    }
    add({"local", 5000, "restore", median(restore_t) * 1000,
         median(untar_t) * 1000, 3.0, peak, 32 * mib});

    // Little to read and much to unpack: the memory must stay bounded.
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::string zeros(1 << 20, '\0');
    for (int i = 0; i < 300; ++i)
      std::ofstream(dir / (std::to_string(2018000000 + i) + ".txt"),
                    std::ios::binary)
          << zeros;
    shell(
        "find . -name '*.txt' | LC_ALL=C sort | tar -cjf ../bomb.tar.bz2 -T -",
        dir);
    fs::remove_all(dir);
    std::vector<double> bomb_t;
    peak = 0;
    for (int r = 0; r < runs; ++r) {
      sample s = run({"/bin/sh", "-c",
                      "'" + report +
                          "' bomb.tar.bz2 >/dev/null 2>&1; "
                          "[ $? = 1 ]"},
                     root);
      bomb_t.push_back(s.seconds);
      peak = std::max(peak, s.max_rss_kib);
    }
    add({"local", 300, "report bz2 bomb", median(bomb_t) * 1000, 0, 0, peak,
         32 * mib});
    fs::remove_all(root);
  }

  // labdesk-import of an old log of 100,000 rows into an empty directory
  // against labdesk-archive --restore of 100,000 members, both writing
  // every file synced and placed without replacing one, on the same disk.
  void measure_import(const fs::path& root, int runs) {
    const int n = 100000;
    fs::remove_all(root);
    fs::path dir = root / "records", log = root / "log.csv";
    make_records(dir, n);
    run({archiver, "--to", (root / "all").string(), dir.string()}, root);
    fs::path tar = fs::directory_iterator(root / "all")->path();
    {
      std::ofstream out(log, std::ios::binary);
      out << "学号,班级,姓名,上机时间,下机时间\n";
      for (int i = 0; i < n; ++i)
        out << 2018000000 + i << ",180101,张三,2019-01-" << 10 + i % 20
            << " 08:" << 10 + i % 50 << ",2019-01-" << 10 + i % 20
            << " 10:05\n";
    }
    std::vector<double> import_t, restore_t;
    long peak = 0;
    for (int r = 0; r < runs; ++r) {
      fs::remove_all(dir);
      fs::create_directories(dir);
      sample s = run({importer, log.string(), "--into", dir.string()}, root);
      import_t.push_back(s.seconds);
      peak = std::max(peak, s.max_rss_kib);
      fs::remove_all(dir);
      fs::create_directories(dir);
      restore_t.push_back(
          run({archiver, "--restore", tar.string(), dir.string()}, root)
              .seconds);
    }
    add({"local", n, "import", median(import_t) * 1000,
         median(restore_t) * 1000, 2.0, peak, 64 * mib});
    fs::remove_all(root);
  }

  // labdesk-sync of a lab of 1,000,000 records into an empty database
  // against psql's \copy of the uses it made, from CSV into the same
  // table; the second sync of the same directory, and one after a record
  // changed, against the first; and
  // labdesk-report --db --by class over ten such labs against the GROUP BY
  // that psql runs on the same rows. Under with_postgres.sh.
  void measure_central(const fs::path& root, int runs) {
    const int n = 1000000;
    fs::remove_all(root);
    fs::path dir = root / "records", csv = root / "uses.csv";
    make_records(dir, n);
    const std::string drop =
        "DROP TABLE IF EXISTS labdesk_schema, labdesk_labs, "
        "labdesk_sightings, labdesk_current, labdesk_notes, labdesk_uses";
    auto psql = [&](const std::string& sql) {
      return run({"/usr/bin/psql", "-qAtX", "-v", "ON_ERROR_STOP=1", "-c", sql},
                 root);
    };
    std::vector<double> first_t, again_t, changed_t, copy_t;
    long peak = 0, again_peak = 0, changed_peak = 0;
    for (int r = 0; r < runs; ++r) {
      psql(drop);
      sample s = run({syncer, "--lab", "bench"}, dir);
      first_t.push_back(s.seconds);
      peak = std::max(peak, s.max_rss_kib);
      s = run({syncer, "--lab", "bench"}, dir);
      again_t.push_back(s.seconds);
      again_peak = std::max(again_peak, s.max_rss_kib);
      // A night that changed one record: another class each run.
      std::ofstream(dir / "2018000007.txt", std::ios::binary)
          << labdesk::testing::sample_record(
                 "2018000007", std::to_string(180190 + r), "\xD5\xC5\xC8\xFD");
      s = run({syncer, "--lab", "bench"}, dir);
      changed_t.push_back(s.seconds);
      changed_peak = std::max(changed_peak, s.max_rss_kib);
      psql("\\copy labdesk_uses TO '" + csv.string() + "' CSV");
      psql("TRUNCATE labdesk_uses");
      copy_t.push_back(
          psql("\\copy labdesk_uses FROM '" + csv.string() + "' CSV").seconds);
    }
    add({"local", n, "sync", median(first_t) * 1000, median(copy_t) * 1000, 2.0,
         peak, 64 * mib});
    add({"local", n, "sync again", median(again_t) * 1000,
         median(first_t) * 1000, 0.2, again_peak, 64 * mib});
    add({"local", n, "sync one changed", median(changed_t) * 1000,
         median(first_t) * 1000, 0, changed_peak, 64 * mib});
    // Ten labs of a million uses each, made in the server.
    psql(
        "INSERT INTO labdesk_uses SELECT 'lab' || g, number, clas, name, "
        "start_min, end_min FROM labdesk_uses, generate_series(2, 10) g");
    psql(
        "INSERT INTO labdesk_labs (lab) SELECT 'lab' || g FROM "
        "generate_series(2, 10) g");
    psql("VACUUM ANALYZE labdesk_uses");
    std::vector<double> report_t, group_t;
    long report_peak = 0;
    for (int r = 0; r < runs; ++r) {
      sample s = run({report, "--db", "", "--by", "class"}, root);
      report_t.push_back(s.seconds);
      report_peak = std::max(report_peak, s.max_rss_kib);
      group_t.push_back(
          psql("SELECT lab, clas, count(*), sum(end_min - start_min) FROM "
               "labdesk_uses GROUP BY lab, clas ORDER BY lab, clas")
              .seconds);
    }
    add({"local", 10 * n, "report --db", median(report_t) * 1000,
         median(group_t) * 1000, 1.2, report_peak, 64 * mib});
    // By day and by the hours of the week the server also finds the most
    // in at once, a sweep over every start and end; by student the uses
    // stream through a cursor. Each against the plain grouping by day.
    std::vector<double> by_day_t;
    for (int r = 0; r < runs; ++r)
      by_day_t.push_back(
          psql("SELECT lab, start_min / 1440, count(*), sum(end_min - "
               "start_min) FROM labdesk_uses GROUP BY 1, 2 ORDER BY 1, 2")
              .seconds);
    for (const char* by : {"day", "weekhour"}) {
      std::vector<double> t;
      long by_peak = 0;
      for (int r = 0; r < runs; ++r) {
        sample s = run({report, "--db", "", "--by", by}, root);
        t.push_back(s.seconds);
        by_peak = std::max(by_peak, s.max_rss_kib);
      }
      add({"local", 10 * n, std::string("report --db --by ") + by,
           median(t) * 1000, median(by_day_t) * 1000, 0, by_peak, 64 * mib});
    }
    // A row per student of one lab, streamed, against the same uses in
    // number order by psql.
    std::vector<double> student_t, ordered_t;
    long student_peak = 0;
    for (int r = 0; r < runs; ++r) {
      sample s = run({report, "--db", "", "--lab", "lab2", "--by", "student",
                      "--format", "csv"},
                     root);
      student_t.push_back(s.seconds);
      student_peak = std::max(student_peak, s.max_rss_kib);
      ordered_t.push_back(
          psql("\\copy (SELECT number, clas, name, start_min, end_min FROM "
               "labdesk_uses WHERE lab = 'lab2' ORDER BY number, start_min, "
               "end_min) TO '/dev/null' CSV")
              .seconds);
    }
    add({"local", n, "report --db --by student", median(student_t) * 1000,
         median(ordered_t) * 1000, 0, student_peak, 64 * mib});
    psql(drop);
    fs::remove_all(root);
  }

  // The searches and the clearing on a share, where each file costs round
  // trips: fewer rounds than on the local disk still take a minute.
  void measure_share(const std::string& where, const fs::path& dir) {
    measure(where, dir, 10000,
            {{"class search", {labdesk}, "4 3 180199 0\n", 0.25, 16 * mib},
             {"name search", {labdesk}, "4 2 李四 0\n", 0.25, 16 * mib}},
            3);
    // Held to a ratio on the two-station sshfs share; smbnetfs serves one
    // call at a time, which no order of calls from labdesk changes.
    measure_clearing(where, "clearing", dir, 10000, 3, {labdesk}, "9 1 0\n",
                     where == "sshfs" ? 1.5 : 0, 32 * mib);
  }

  // Keeps the figures, and says whether they met their targets.
  void finish() {
    last_.save();
    printf(
        "floors: bench/floor.cc for the searches, the look-up and the report; "
        "tar -cf, sync and find -delete for the clearings; tar -xf and "
        "sync -f for the restore; labdesk-archive --restore for the import; "
        "medians; peak is the program's largest "
        "resident set\n");
    // A missed target is a figure to read, not a failure of the programs.
    if (!all_met_) printf("some targets were missed: see MISSED above\n");
    if (any_worse_)
      printf("some rows are over 20%% worse than last time: see WORSE\n");
  }

 private:
  last_figures last_;
  int cores_;
  std::string host_, commit_;
  bool all_met_ = true, any_worse_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  bench b;
  fs::path root =
      fs::temp_directory_path() / ("labdesk-bench-" + std::to_string(getpid()));
  b.print_header();
  if (argc == 2 && std::string(argv[1]) == "--archive") {
    b.measure_archives(root, 3);
  } else if (argc == 2 && std::string(argv[1]) == "--import") {
    b.measure_import(root, 3);
  } else if (argc == 2 && std::string(argv[1]) == "--central") {
    if (getenv("PGHOST") == nullptr) {
      fprintf(stderr, "--central needs a server: run it by with_postgres.sh\n");
      return 2;
    }
    b.measure_central(root, 3);
  } else if ((argc == 2 || argc == 3) && std::string(argv[1]) == "--share") {
    const char* stations = getenv("LABDESK_STATIONS");
    if (stations == nullptr) {
      fprintf(stderr, "--share needs LABDESK_STATIONS: run it by mounted.sh\n");
      return 2;
    }
    std::string first = stations;
    first = first.substr(0, first.find(':'));
    b.measure_share(argc == 3 ? argv[2] : "share", fs::path(first) / "records");
  } else if (argc == 2 && std::string(argv[1]) == "--two-cores") {
    b.measure_two_cores(root);
  } else if (argc > 1) {
    for (int i = 1; i < argc; ++i) b.measure_size(root, std::atoi(argv[i]));
  } else {
    for (int n : {1000, 10000, 100000}) b.measure_size(root, n);
    b.measure_two_cores(root);
    b.measure_size(root, 1000000);
    b.measure_archives(root, 3);
    b.measure_import(root, 3);
  }
  fs::remove_all(root);
  b.finish();
  return 0;
}
