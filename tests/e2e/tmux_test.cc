// labdesk and labdesk-report in a real terminal: tmux, UTF-8. The menu must
// read as a box, the fee line must stand where the dialogue puts it, a
// record retyped as the look-up shows it must come back byte for byte, and
// the report's columns must line up with every value as stored, Chinese
// and all. Exits 77 (skipped) only when tmux cannot be had.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/record_check.h"
#include "support/temp_dir.h"
#include "support/tools.h"

namespace {

std::string tmux_bin() {
  for (const char* p : {"/usr/bin/tmux", "/usr/local/bin/tmux", "/bin/tmux"})
    if (access(p, X_OK) == 0) return p;
  return "";
}

std::string run(const std::string& cmd) {
  return labdesk::testing::shell_output(cmd);
}
std::string q(const std::string& s) { return labdesk::testing::quoted(s); }

struct terminal {
  std::string tmux, sock, conf;
  std::string session = "lab";
  std::string cmd(const std::string& args) const {
    // The shell that runs each pane's command is ours, not the account's,
    // whose login shell may be nologin (a package build's account).
    return "TERM=xterm-256color SHELL=/bin/sh " + tmux + " -u -S " + q(sock) +
           " -f " + q(conf) + " " + args + " 2>&1";
  }
  std::string screen() const {
    return run(cmd("capture-pane -p -t " + session));
  }
  // The screen with wrapped lines joined: where a long line wraps depends on
  // whether the echo of typed-ahead input came before the prompts or after.
  std::string joined() const {
    return run(cmd("capture-pane -p -J -t " + session));
  }
  void type(const std::string& text) const {
    run(cmd("send-keys -t " + session + " -l " + q(text)));
    run(cmd("send-keys -t " + session + " Enter"));
  }
  // Waits until the screen shows `sentinel`; false after 15 seconds.
  bool wait_for(const std::string& sentinel) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
      if (joined().find(sentinel) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
};

int columns(const std::string& utf8) {
  std::wstring w(utf8.size() + 1, L'\0');
  size_t n = std::mbstowcs(w.data(), utf8.c_str(), w.size());
  if (n == static_cast<size_t>(-1)) return -1;
  return wcswidth(w.c_str(), n);
}

std::vector<std::string> lines_of(const std::string& s) {
  std::vector<std::string> lines;
  std::istringstream in(s);
  for (std::string l; std::getline(in, l);) {
    while (!l.empty() && l.back() == ' ') l.pop_back();
    lines.push_back(l);
  }
  return lines;
}

int fail(const std::string& why, const std::string& screen) {
  std::cerr << "FAIL: " << why << "\n--- screen ---\n" << screen << "\n";
  return 1;
}

// labdesk-report --by none over records with Chinese classes and names of
// several lengths: every line of the table, bar aside, must end in the
// same column, as its last column is aligned to the right.
int check_report(terminal t, const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  fs::create_directory(dir);
  const std::string ke_ji = "\xBC\xC6\xBF\xC6\xD2\xBB\xB0\xE0";  // 计科一班
  struct {
    const char *id, *clas, *name;
  } records[] = {
      {"2018000001", "180101", "\xD5\xC5\xC8\xFD"},  // 张三
      {"2018000002", ke_ji.c_str(), "\xC5\xB7\xD1\xF4\xD0\xDE"},
      {"2018000003", "180101", "\xCD\xF5"},  // 王
      // 买买提·艾力: the middle dot is one column wide in UTF-8
      {"2018000004", "180101",
       "\xC2\xF2\xC2\xF2\xCC\xE1\xA1\xA4\xB0\xAC\xC1\xA6"},
  };
  for (const auto& r : records)
    std::ofstream(dir / (std::string(r.id) + ".txt"), std::ios::binary)
        << labdesk::testing::sample_record(r.id, r.clas, r.name);
  t.session = "report";
  // A header, a row per record or per class, and the total.
  for (auto [by, lines] : {std::pair{"none", 6u}, std::pair{"class", 4u}}) {
    std::string program = "cd " + q(dir.string()) +
                          " && env -i PATH=/usr/bin:/bin LC_ALL=C.UTF-8 " +
                          q(LABDESK_REPORT) + " --by " + by +
                          " --price 0.05 2>/dev/null; sleep 60";
    run(t.cmd("kill-session -t report"));
    run(t.cmd("new-session -d -s report -x 120 -y 20 " + q(program)));
    if (!t.wait_for("合计")) return fail("no report", t.screen());
    if (std::string(by) == "none" &&
        t.screen().find(" 买买提·艾力 ") == std::string::npos)
      return fail("a value is not shown as stored", t.screen());
    std::vector<int> ends;
    for (std::string line : lines_of(t.screen())) {
      while (!line.empty() && (line.back() == '#' || line.back() == ' '))
        line.pop_back();
      if (!line.empty()) ends.push_back(columns(line));
    }
    if (ends.size() != lines)
      return fail("a line too many or too few", t.screen());
    for (int end : ends)
      if (end != ends[0])
        return fail(std::string("--by ") + by + ": columns do not line up",
                    t.screen());
  }
  return 0;
}

// Enters a record whose name has characters one column wide, looks it up,
// and types the five lines the look-up shows back into a modification: the
// file must keep every byte.
int check_round_trip(terminal t, const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  fs::create_directory(dir);
  t.session = "retype";
  std::string program = "cd " + q(dir.string()) +
                        " && exec env -i PATH=/usr/bin:/bin LC_ALL=C.UTF-8 " +
                        "TERM=xterm-256color " + q(LABDESK_BINARY);
  run(t.cmd("new-session -d -s retype -x 100 -y 30 " + q(program)));
  if (!t.wait_for("清空信息请输入")) return fail("no menu", t.screen());
  t.type("1");
  t.type("1");
  if (!t.wait_for("请输入学生学号")) return fail("no entry", t.screen());
  t.type("2018123456 180101 α×①·—─ 2019 1 10 8 30 2019 1 10 10 5");
  if (!t.wait_for("输入成功")) return fail("not entered", t.screen());
  const fs::path file = dir / "2018123456.txt";
  std::ifstream in(file, std::ios::binary);
  const std::string before{std::istreambuf_iterator<char>(in), {}};
  t.type("1");
  t.type("4");
  t.type("1");
  t.type("2018123456");
  if (!t.wait_for("下机时间:")) return fail("no look-up", t.screen());
  std::vector<std::string> shown;
  for (const std::string& line : lines_of(t.screen()))
    if (line.find(':') != std::string::npos) shown.push_back(line);
  if (shown.size() != 5) return fail("the look-up is not 5 lines", t.screen());
  if (shown[2] != "姓名:α×①·—─")
    return fail("the name is not shown as stored", t.screen());
  t.type("1");
  t.type("3");
  t.type("2018123456");
  t.type("1");
  if (!t.wait_for("按原格式输入")) return fail("no modification", t.screen());
  for (const std::string& line : shown) t.type(line);
  if (!t.wait_for("更改成功")) return fail("not modified", t.screen());
  std::ifstream again(file, std::ios::binary);
  const std::string after{std::istreambuf_iterator<char>(again), {}};
  if (after != before)
    return fail("retyping the record as shown changed it", t.screen());
  run(t.cmd("kill-session -t retype"));
  return 0;
}

// labdesk-history over versions with Chinese names of several lengths and
// one-column characters, in an 80-column terminal: nothing wraps, each
// row's last column starts in the same column, and each version's name
// stands whole on a line of its own below its row.
int check_history(terminal t, const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  fs::create_directories(dir / "history");
  struct {
    const char *id, *name, *stamp;
  } versions[] = {
      {"2018000001", "\xD5\xC5\xC8\xFD", "20190110-100000"},  // 张三
      {"2018000002", "\xC5\xB7\xD1\xF4\xD0\xDE", "20190110-110000"},
      {"2018000003", "\xCD\xF5", "20190110-120000"},  // 王
      {"2018000004", "\xC2\xF2\xC2\xF2\xCC\xE1\xA1\xA4\xB0\xAC\xC1\xA6",
       "20190110-130000"},  // 买买提·艾力
  };
  for (const auto& v : versions)
    std::ofstream(
        dir / "history" / (std::string(v.id) + "." + v.stamp + ".replaced.txt"),
        std::ios::binary)
        << labdesk::testing::sample_record(v.id, "180101", v.name);
  t.session = "history";
  std::string program = "cd " + q(dir.string()) +
                        " && env -i PATH=/usr/bin:/bin LC_ALL=C.UTF-8 " +
                        q(LABDESK_HISTORY) + " 2>/dev/null; sleep 60";
  run(t.cmd("new-session -d -s history -x 80 -y 20 " + q(program)));
  if (!t.wait_for("replaced.txt")) return fail("no listing", t.screen());
  std::vector<std::string> lines;
  for (const std::string& line : lines_of(t.screen()))
    if (!line.empty()) lines.push_back(line);
  run(t.cmd("kill-session -t history"));
  if (lines.size() != 9) return fail("a line too many or too few", t.screen());
  std::vector<int> starts;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (i % 2 == 0 && i > 0) {
      if (!line.starts_with("  2019-01-10 ") ||
          !line.ends_with(".replaced.txt"))
        return fail("a version's name is not on a line of its own", t.screen());
      continue;
    }
    // The last column, a date and time, comes after the last two blanks.
    starts.push_back(columns(line.substr(0, line.rfind("  ") + 2)));
  }
  for (int start : starts)
    if (start != starts[0]) {
      std::string shown;
      for (const std::string& l : lines) shown += l + "\n";
      return fail("labdesk-history: columns do not line up", shown);
    }
  return 0;
}

// A morning at the sign-in desk, its clock a minute a second from 08:00:
// five students in, who is in, five out. The list of who is in must line
// up, Chinese names and all.
int check_morning(terminal t, const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  fs::create_directories(dir);
  const char* names[] = {"\xD5\xC5\xC8\xFD",          // 张三
                         "\xC5\xB7\xD1\xF4\xD0\xDE",  // 欧阳修
                         "\xCD\xF5",                  // 王
                         "\xC2\xF2\xC2\xF2\xCC\xE1\xA1\xA4\xB0\xAC"
                         "\xC1\xA6",  // 买买提·艾力
                         "Li"};
  for (int i = 0; i < 5; ++i) {
    std::string number = "201800000" + std::to_string(i + 1);
    std::ofstream(dir / (number + ".txt"), std::ios::binary)
        << labdesk::testing::sample_record(number, "180101", names[i]);
  }
  labdesk::testing::forget_dead_faketimes();
  t.session = "desk";
  // After the desk, a prompt as a shell's would stand.
  std::string program =
      "cd " + q(dir.string()) + " && env -i PATH=/usr/bin:/bin " +
      "LC_ALL=C.UTF-8 TERM=xterm-256color "
      "ASAN_OPTIONS=verify_asan_link_order=0 " +
      "LD_PRELOAD=" + q(FAKETIME_LIBRARY) + " " +
      q("FAKETIME=@2019-03-01 08:00:00 x60") + " " + q(LABDESK_CHECKIN) +
      " --price 0.05; printf 'lab$ '; sleep 60";
  run(t.cmd("new-session -d -s desk -x 100 -y 40 " + q(program)));
  if (!t.wait_for("请刷卡或输入学号")) return fail("no desk", t.screen());
  for (int i = 1; i <= 5; ++i) {
    std::string number = "201800000" + std::to_string(i);
    t.type(number);
    if (!t.wait_for(number + " 180101")) return fail("not in", t.screen());
  }
  // A few minutes later, by the desk's clock.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  t.type("");
  if (!t.wait_for("在场 5 人")) return fail("no list", t.screen());
  std::vector<int> since;
  for (const std::string& line : lines_of(t.screen())) {
    size_t at = line.find("08:0");
    if (line.rfind("201800000", 0) == 0 && at != std::string::npos)
      since.push_back(columns(line.substr(0, at)));
  }
  if (since.size() != 5) return fail("not five in the list", t.screen());
  for (int c : since)
    if (c != since[0]) return fail("the list does not line up", t.screen());
  for (int i = 1; i <= 5; ++i) {
    std::string number = "201800000" + std::to_string(i);
    t.type(number);
    if (!t.wait_for(number + "，08:0")) return fail("not out", t.screen());
  }
  if (!t.wait_for("费用")) return fail("no fee", t.screen());
  // Ctrl-D ends the desk, and the shell's prompt starts a line.
  run(t.cmd("send-keys -t desk C-d"));
  if (!t.wait_for("lab$")) return fail("the desk did not end", t.screen());
  std::vector<std::string> shown = lines_of(t.screen());
  if (std::find(shown.begin(), shown.end(), "lab$") == shown.end())
    return fail("the shell's prompt is not on a line of its own", t.screen());
  std::cout << "--- the desk's morning ---\n" << t.screen() << "---\n";
  run(t.cmd("kill-session -t desk"));
  return 0;
}

}  // namespace

int main() {
  std::string tmux = tmux_bin();
  if (tmux.empty()) {
    std::cerr << "tmux not found: skipped\n";
    return 77;
  }
  std::setlocale(LC_ALL, "C.UTF-8");
  labdesk::testing::temp_dir tmp;
  terminal t{tmux, (tmp.path() / "tmux.sock").string(),
             (tmp.path() / "tmux.conf").string()};
  std::ofstream(t.conf) << "set-option -g default-shell /bin/sh\n";
  std::string program = "cd " + q(tmp.path().string()) +
                        " && exec env -i PATH=/usr/bin:/bin LC_ALL=C.UTF-8 " +
                        "TERM=xterm-256color " + q(LABDESK_BINARY);
  std::string started =
      run(t.cmd("new-session -d -s lab -x 100 -y 30 " + q(program) +
                " \\; set-option -g status off"));
  struct stop {
    const terminal& t;
    ~stop() { run(t.cmd("kill-server")); }
  } stopper{t};

  if (!t.wait_for("清空信息请输入"))
    return fail("no menu: " + started, t.screen());
  std::string screen = t.screen();
  std::vector<int> ends;
  for (const std::string& line : lines_of(screen))
    if (line.find("//") != std::string::npos) ends.push_back(columns(line));
  if (ends.size() != 8) return fail("expected 8 menu lines", screen);
  for (int end : ends)
    if (end != ends[0])
      return fail("menu lines end in different columns", screen);
  if (ends[0] != 8 + 24)
    return fail("menu not 24 columns after the tab", screen);

  t.type("2");
  if (!t.wait_for("请输入每分钟的花费"))
    return fail("no price prompt", t.screen());
  t.type("2");
  if (!t.wait_for("上机时间")) return fail("no start prompt", t.screen());
  t.type("8 30");
  if (!t.wait_for("下机时间")) return fail("no end prompt", t.screen());
  t.type("10 0");
  if (!t.wait_for("退出-0"))
    return fail("no return-or-quit prompt", t.screen());
  std::vector<std::string> lines = lines_of(t.screen());
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    size_t fee = lines[i].find("需:180元");
    if (fee == std::string::npos) continue;
    if (lines[i].find("返回主菜单-1", fee) == std::string::npos)
      return fail("the prompt does not follow the amount", t.screen());
    if (lines[i + 1].find("退出-0") == std::string::npos)
      return fail("退出-0 is not on the next line", t.screen());
    if (int failed = check_round_trip(t, tmp.path() / "retyped")) return failed;
    if (int failed = check_report(t, tmp.path() / "records")) return failed;
    if (int failed = check_history(t, tmp.path() / "kept")) return failed;
    if (int failed = check_morning(t, tmp.path() / "desk")) return failed;
    std::cout << "menu box, fee line, round trip, report and history as "
                 "expected\n";
    return 0;
  }
  return fail("no line with 需:180元", t.screen());
}
