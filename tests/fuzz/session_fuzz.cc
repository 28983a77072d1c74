// Plays many random attendant sessions against the real binary, each in a
// fresh directory seeded with a few records, under both console encodings,
// and checks what no session may do: crash, hang, exit with another status,
// touch anything outside its directory, leave a malformed record or a
// temporary file. A reference reading of the session (session_model.h)
// says which records must be there at the end, and with which bytes: the
// sessions mix refusals into lines typed ahead, so a refusal that leaves
// the rest of its line to later prompts shows as records lost or shifted.
//
//   session_fuzz [--sessions N] [--seed S] [--jobs J] [--only K]
//
// Session K of seed S is always the same input, so a failure printed as
// "seed S session K" is replayed with --seed S --only K.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "fuzz/session_model.h"
#include "platform/paths.h"
#include "platform/tar.h"
#include "support/process.h"
#include "support/record_check.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using labdesk::testing::snapshot;

const std::vector<std::string> seed_numbers = {"2018000001", "2018000002",
                                               "2018000003"};

class generator {
 public:
  explicit generator(uint64_t seed) : rng_(seed) {}

  std::string session() {
    int ops = pick(1, 12);
    for (int i = 0; i < ops; ++i) operation();
    if (chance(30)) put("0");
    std::string input;
    for (size_t i = 0; i < tokens_.size(); ++i)
      input += tokens_[i] + separator(line_ends_.count(i) != 0);
    // The input may end anywhere, in the middle of a token too.
    if (chance(40) && !input.empty())
      input.resize(
          static_cast<size_t>(pick(0, static_cast<int>(input.size()))));
    return input;
  }

 private:
  int pick(int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(rng_);
  }
  bool chance(int percent) { return pick(1, 100) <= percent; }
  template <typename T>
  const T& one_of(const std::vector<T>& v) {
    return v[static_cast<size_t>(pick(0, static_cast<int>(v.size()) - 1))];
  }
  void put(std::string t) { tokens_.push_back(std::move(t)); }
  // What was put so far ends a line, as an attendant ends an answer or a
  // student's record; within a line the answers are typed ahead.
  void end_line() {
    if (!tokens_.empty()) line_ends_.insert(tokens_.size() - 1);
  }

  std::string separator(bool line_end) {
    static const std::vector<std::string> ends = {"\n", "\n", "\r\n",
                                                  "   \n\n"};
    static const std::vector<std::string> within = {
        " ", " ", " ", " ", "\t", std::string(1, '\0'), "\v", "\f", "\n"};
    return line_end || chance(10) ? one_of(ends) : one_of(within);
  }

  std::string digits(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('0' + pick(0, 9));
    return s;
  }

  // Something at a prompt that is not what it asks for.
  std::string wrong() {
    switch (pick(0, 13)) {
      case 0:
        return "abc";
      case 1:
        return "12abc";
      case 2:
        return "4294967297";
      case 3:
        return digits(pick(11, 40));
      case 4:
        return "\xFF\xFE";  // not UTF-8
      case 5:
        return "\xF0\x9F\x98\x80";  // GBK lacks it
      case 6:
        return "\xE5\xBC";  // cut UTF-8
      case 7:
        return "../outside/2018000001";
      case 8:
        return "..";
      case 9:
        return "/";
      case 10:
        return "%s%n%x";
      case 11:
        return std::string(static_cast<size_t>(pick(15, 300)), 'x');
      case 12:
        return chance(10) ? std::string(3 << 20, 'y') : "-";
      default:
        return "\xD5\xC5\xC8\xFD";  // GBK bytes as typed
    }
  }

  std::string number_answer(int lo, int hi) {
    if (chance(12)) return wrong();
    if (chance(5)) return std::to_string(pick(-5, 12));
    return std::to_string(pick(lo, hi));
  }

  std::string student_number() {
    switch (pick(0, 9)) {
      case 0:
      case 1:
        return one_of(seed_numbers);
      case 2:
        return "../abcdefg";  // ten bytes with a slash
      case 3:
        return "abc/efghij";
      case 4:
        return digits(pick(1, 14));
      case 5:
        return wrong();
      case 6:
        return "\xE4\xBA\x94\xE4\xB8\xAA\xE6\xB1\x89\xE5\xAD\x97\xE5\x8F\xB7";
      default:
        return "20" + digits(8);
    }
  }

  std::string text_value(int max_good) {
    if (chance(10)) return wrong();
    std::string v;
    int n = pick(1, max_good);
    for (int i = 0; i < n; ++i)
      v += chance(30) ? "\xE5\xBC\xA0"
                      : std::string(1, static_cast<char>('a' + pick(0, 25)));
    return v;
  }

  // A time as the record shows it, now and then one that is not.
  std::string time_text() {
    return std::to_string(chance(90) ? pick(2018, 2020) : pick(0, 99999)) +
           "年" + std::to_string(pick(chance(90) ? 1 : 0, 13)) + "月" +
           std::to_string(pick(chance(90) ? 1 : 0, 31)) + "日" +
           std::to_string(pick(0, 30)) + "时" + std::to_string(pick(0, 70)) +
           "分";
  }

  // The five lines of a record of `id` retyped, as the attendant is asked
  // to, now and then with a slip.
  void labelled_record(const std::string& id) {
    put("学号:" + (chance(90) ? id : student_number()));
    put("班级:" + (chance(85) ? "1801" + digits(2) : text_value(9)));
    put("姓名:" + text_value(8));
    std::string start = time_text();
    put("上机时间:" + start);
    put("下机时间:" + (chance(30) ? start : time_text()));
  }

  void exi() {
    put(chance(5) ? "0" : number_answer(1, 2));
    end_line();
  }

  void operation() {
    switch (pick(0, 9)) {
      case 0:
      case 1: {  // entry
        put("1");
        int n = chance(10) ? 101 : pick(-1, 3);
        put(chance(5) ? wrong() : std::to_string(n));
        if (chance(60)) end_line();
        for (int i = 0; i < n && n <= 100; ++i) {
          put(student_number());
          put(chance(85) ? "1801" + digits(2) : text_value(9));
          put(text_value(chance(90) ? 8 : 25));
          for (int p = 0; p < 10; ++p)
            put(chance(95) ? digits(pick(1, 4)) : text_value(6));
          // What a slip of the hand adds: a clearing and its confirmation.
          if (chance(10)) {
            put("9");
            put("1");
          }
          if (chance(80)) end_line();
        }
        if (n <= 100) exi();
        break;
      }
      case 2: {  // fee
        put("2");
        for (int i = 0; i < 5; ++i)
          put(chance(10) ? one_of(std::vector<std::string>{
                               "2147483647", "-2147483648", wrong()})
                         : std::to_string(pick(-100, 100)));
        exi();
        break;
      }
      case 3:
      case 4: {  // modify or delete
        put("3");
        std::string id = chance(70) ? one_of(seed_numbers) : student_number();
        put(id);
        int y2 = pick(0, 3);
        put(chance(5) ? wrong() : std::to_string(y2));
        if (y2 == 1) {
          if (chance(60))
            labelled_record(id);
          else
            for (int i = 0; i < 5; ++i) put(text_value(chance(80) ? 12 : 50));
          exi();
        } else if (y2 == 2) {
          put(number_answer(0, 1));
          exi();
        }
        break;
      }
      case 5:
      case 6:
      case 7: {  // query
        put("4");
        int mode = pick(0, 4);
        put(chance(5) ? wrong() : std::to_string(mode));
        if (mode >= 1 && mode <= 3) {
          put(mode == 1 ? student_number()
              : mode == 2
                  ? (chance(60) ? "\xE5\xBC\xA0\xE4\xB8\x89" : text_value(8))
                  : (chance(60) ? "180101" : text_value(7)));
          exi();
        }
        break;
      }
      case 8: {  // clearing, rarely
        put("9");
        put(chance(70) ? "0" : number_answer(0, 1));
        exi();
        break;
      }
      default:
        put(chance(50) ? wrong() : std::to_string(pick(-2, 12)));
    }
  }

  std::mt19937_64 rng_;
  std::vector<std::string> tokens_;
  std::set<size_t> line_ends_;  // indexes of tokens that end a line
};

// Everything below `root` but the record directory "lab".
std::map<std::string, std::string> outside_of(const fs::path& root) {
  auto files = snapshot(root);
  for (auto it = files.begin(); it != files.end();)
    it = it->first.rfind("lab", 0) == 0 ? files.erase(it) : std::next(it);
  return files;
}

// What went wrong in one session, or nothing.
std::string check(
    const fs::path& root, const fs::path& lab,
    const std::map<std::string, std::string>& outside_before,
    const std::map<std::string, labdesk::testing::modelled_file>& predicted,
    const std::vector<std::string>& departed,
    const labdesk::testing::run_result& r) {
  if (r.timed_out) return "hang: killed at the timeout";
  if (!r.exited) return "crashed";
  if (r.status != 0) return "exit status " + std::to_string(r.status);
  if (outside_of(root) != outside_before)
    return "something outside was touched";
  for (const fs::directory_entry& e : fs::directory_iterator(lab)) {
    std::string name = e.path().filename().string();
    if (name.rfind(".labdesk-", 0) == 0) return "temporary file left: " + name;
    bool seeded = false;
    for (const std::string& n : seed_numbers) seeded |= name == n + ".txt";
    if (seeded || name == "dir.txt" || name == "history" || name == "archive")
      continue;
    if (!name.ends_with(".txt")) return "unexpected file: " + name;
    // A modification writes a record of its number, of any class and name.
    auto p = predicted.find(name);
    if (p != predicted.end() && p->second.rewritten) {
      if (!labdesk::testing::is_record_of(labdesk::testing::read_file(e.path()),
                                          name.substr(0, name.size() - 4)))
        return "a modification that wrote no record: " + name;
      continue;
    }
    std::string stem = name.substr(0, name.size() - 4);
    if (!labdesk::testing::is_well_formed_record(
            labdesk::testing::read_file(e.path()), stem))
      return "malformed record: " + name;
  }
  std::set<std::string> there;
  for (const fs::directory_entry& e : fs::directory_iterator(lab)) {
    std::string name = e.path().filename().string();
    if (name == "dir.txt" || name == "history" || name == "archive") continue;
    there.insert(name);
    auto p = predicted.find(name);
    if (p == predicted.end()) return "a record that should not be: " + name;
    if (p->second.bytes &&
        labdesk::testing::read_file(e.path()) != *p->second.bytes)
      return "a record with other bytes than typed: " + name;
  }
  for (const auto& [name, file] : predicted)
    if (there.count(name) == 0) return "a record lost: " + name;
  // Every version that left is in the history or in an archive.
  std::set<std::string> kept;
  if (fs::exists(lab / "history"))
    for (const fs::directory_entry& e : fs::directory_iterator(lab / "history"))
      kept.insert(labdesk::testing::read_file(e.path()));
  if (fs::exists(lab / "archive"))
    for (const fs::directory_entry& e :
         fs::directory_iterator(lab / "archive")) {
      labdesk::opened_path file = labdesk::open_path(e.path().string());
      if (!file.file) return "an archive that cannot be read";
      labdesk::tar_reader in(*file.file);
      labdesk::tar_member m;
      while (in.next(1 << 20, &m) == labdesk::status::ok) kept.insert(m.bytes);
    }
  for (const std::string& v : departed)
    if (kept.count(v) == 0) return "a version lost: " + v;
  return "";
}

struct running {
  int index;
  labdesk::testing::child c;
  std::unique_ptr<labdesk::testing::temp_dir> dir;
  std::map<std::string, std::string> outside;
  std::map<std::string, labdesk::testing::modelled_file> predicted;
  std::vector<std::string> departed;
};

}  // namespace

int main(int argc, char** argv) {
  long sessions = 2000, only = -1;
  uint64_t seed = 1;
  int jobs = static_cast<int>(std::max(2L, sysconf(_SC_NPROCESSORS_ONLN)));
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--sessions") sessions = std::stol(argv[i + 1]);
    if (a == "--seed") seed = std::stoull(argv[i + 1]);
    if (a == "--jobs") jobs = std::stoi(argv[i + 1]);
    if (a == "--only") only = std::stol(argv[i + 1]);
  }
  std::cout << "session fuzzer: seed " << seed << ", " << sessions
            << " sessions" << std::endl;

  long passed = 0, failed = 0;
  std::vector<running> batch;
  auto finish_batch = [&] {
    for (running& s : batch) {
      labdesk::testing::run_result r = labdesk::testing::finish(s.c);
      std::string why = check(s.dir->path(), s.dir->path() / "lab", s.outside,
                              s.predicted, s.departed, r);
      if (why.empty()) {
        ++passed;
      } else {
        ++failed;
        std::cout << "FAILED seed " << seed << " session " << s.index << ": "
                  << why << "\n";
      }
    }
    batch.clear();
  };
  for (long k = 0; k < sessions; ++k) {
    if (only >= 0 && k != only) continue;
    auto dir = std::make_unique<labdesk::testing::temp_dir>();
    fs::create_directory(dir->path() / "lab");
    fs::create_directory(dir->path() / "outside");
    std::map<std::string, labdesk::testing::modelled_file> seeded;
    for (const std::string& n : seed_numbers) {
      std::string record =
          labdesk::testing::sample_record(n, "180101", "\xD5\xC5\xC8\xFD");
      dir->write("lab/" + n + ".txt", record);
      dir->write("outside/" + n + ".txt", record);
      seeded[n + ".txt"] = {record};
    }
    bool dir_txt = k % 7 == 0;
    if (dir_txt) fs::create_directory(dir->path() / "lab" / "dir.txt");
    running s{static_cast<int>(k),     {}, nullptr,
              outside_of(dir->path()), {}, {}};
    labdesk::testing::run_options opt;
    opt.cwd = (dir->path() / "lab").string();
    opt.locale =
        k % 2 ? labdesk::testing::gbk_locale : labdesk::testing::utf8_locale;
    opt.input = generator(seed * 1000003 + static_cast<uint64_t>(k)).session();
    s.predicted = labdesk::testing::predict_records(
        opt.input, seeded, opt.locale == labdesk::testing::gbk_locale, dir_txt,
        &s.departed);
    opt.timeout_ms = 30000;
    s.c = labdesk::testing::spawn_labdesk(opt);
    s.dir = std::move(dir);
    batch.push_back(std::move(s));
    if (static_cast<int>(batch.size()) >= jobs) finish_batch();
  }
  finish_batch();
  std::cout << passed << " passed, " << failed << " failed" << std::endl;
  return failed == 0 ? 0 : 1;
}
