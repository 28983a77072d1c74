/*
 * Runs the real binary on case folders and compares what it prints and leaves on disk with the
 * folder's expectations. check_case fills a temporary directory from in/ and the FIFO names, runs
 * the program there, rewrites the expectations first when blessing, and then reads them back for
 * the comparison. Both the directory left by the run and out/ go through comparable(), which gives
 * maps from relative path to a short description, with times replaced so that two runs can match.
 */
#include "support/dialogue_cases.h"
#include "support/blessing.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/encoding.h"
#include "platform/paths.h"
#include "platform/tar.h"
#include "records/history.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace labdesk::testing {

namespace fs = std::filesystem;

// A GB18030 run counts as GBK too, since anything but utf8_locale does. The std::string makes this
// a comparison of text, not of pointers.
bool dialogue_case::gbk() const { return locale != std::string(utf8_locale); }

void PrintTo(const dialogue_case& c, std::ostream* os) {
  *os << c.name << " (" << c.locale << ")";
}

std::string test_name(const dialogue_case& c) {
  std::string n = c.name + "_" + c.locale;
  // gtest takes only letters, digits and underscores in such names: "a-b" under "zh_CN.GBK"
  // becomes "a_b_zh_CN_GBK". Folder names therefore have to differ in more than punctuation.
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
}

std::vector<dialogue_case> all_cases(const std::vector<const char*>& locales) {
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(LABDESK_CASES))
    if (e.is_directory()) names.push_back(e.path().filename().string());
  // directory_iterator promises no order; sorting keeps the list of tests the same on every
  // machine.
  std::sort(names.begin(), names.end());
  std::vector<dialogue_case> cases;
  for (const std::string& n : names)
    for (const char* locale : locales) cases.push_back({n, locale});
  return cases;
}

bool needs_only_plain_files(const dialogue_case& c) {
  fs::path dir = fs::path(LABDESK_CASES) / c.name;
  if (fs::exists(dir / "fifos")) return false;
  for (const char* tree : {"in", "out"}) {
    // An out that is a link to in holds nothing that the pass over in has not checked.
    if (!fs::exists(dir / tree) || fs::is_symlink(dir / tree)) continue;
    for (const fs::directory_entry& e :
         fs::recursive_directory_iterator(dir / tree)) {
      // Asked first, because is_directory() and is_regular_file() follow links and would take a
      // link for its target.
      if (e.is_symlink()) return false;
      if (e.is_directory()) continue;  // the history, an archive's members
      if (!e.is_regular_file()) return false;
      for (unsigned char ch : e.path().filename().string())
        if (ch >= 0x80) return false;
    }
  }
  return true;
}

namespace {

// Output made readable: UTF-8 whatever the console was, the clearing as a
// marker, tabs and CRs visible.
std::string readable(const std::string& out, bool gbk) {
  std::string text = gbk ? gbk_codec().to_terminal(out) : out;
  std::string r;
  const std::string clear = "\x1b[H\x1b[2J\x1b[3J";
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, clear.size(), clear) == 0) {
      r += "«clear»\n";
      // The loop's own ++i steps over the last byte of the sequence.
      i += clear.size() - 1;
    } else if (text[i] == '\t') {
      r += "\\t";
    } else if (text[i] == '\r') {
      r += "\\r";
    } else {
      r += text[i];
    }
  }
  return r;
}

// getline drops the newline, so a difference only in the final newline does not show in the diff;
// check_case compares the whole strings to decide.
std::vector<std::string> lines_of(const std::string& s) {
  std::vector<std::string> lines;
  std::istringstream in(s);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The lines around the first difference, expected with "-", actual with "+".
std::string line_diff(const std::string& want, const std::string& got) {
  std::vector<std::string> a = lines_of(want), b = lines_of(got);
  size_t first = 0;
  while (first < a.size() && first < b.size() && a[first] == b[first]) ++first;
  // Trims the common tail, stopping at `first` so that no line is counted twice. With a b c d
  // expected and a b x c d printed, first is 2, a_end 2 and b_end 3: the diff shows "+ x" between
  // a, b and c, d.
  size_t a_end = a.size(), b_end = b.size();
  while (a_end > first && b_end > first && a[a_end - 1] == b[b_end - 1]) {
    --a_end;
    --b_end;
  }
  std::string d;
  for (size_t i = first >= 3 ? first - 3 : 0; i < first; ++i)
    d += "  " + a[i] + "\n";
  for (size_t i = first; i < a_end; ++i) d += "- " + a[i] + "\n";
  for (size_t i = first; i < b_end; ++i) d += "+ " + b[i] + "\n";
  for (size_t i = a_end; i < a.size() && i < a_end + 3; ++i)
    d += "  " + a[i] + "\n";
  return d;
}

std::string describe(const std::map<std::string, std::string>& files) {
  std::string d;
  for (const auto& [name, what] : files)
    d += "  " + name + ": " + readable(what, true) + "\n";
  return d;
}

// Links are copied as links, so that the program meets them as the case has them, even where the
// target is missing.
void copy_tree(const fs::path& from, const fs::path& to) {
  fs::copy(from, to,
           fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

// Without a fifos file the stream fails at once and the list is empty.
std::vector<std::string> fifo_names(const fs::path& dir) {
  std::vector<std::string> names;
  std::ifstream in(dir / "fifos");
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) names.push_back(line);
  return names;
}

// A history file's name with its time as "T", which no two runs share.
std::string timeless(const std::string& name) {
  std::optional<history_entry> h = parse_history_name(name);
  if (!h) return name;
  // After the stem come one separator and a stamp of 15 characters, both dropped. With a stem of
  // 4, what is kept starts at index 20 of the name.
  std::string stamp_and_n = name.substr(h->stem.size() + 1);
  return h->stem + ".T" + stamp_and_n.substr(15);
}

// The snapshot of a record directory left by a run, as the case keeps it:
// history files with their times as "T", and each archive as a directory
// "archive/labdesk-T.tar/" holding its members.
std::map<std::string, std::string> comparable(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (auto& [rel, what] : snapshot(root)) {
    fs::path p(rel);
    std::string parent = p.parent_path().string();
    std::string name = p.filename().string();
    if (parent == "history") {
      out["history/" + timeless(name)] = what;
    } else if (parent == "archive" && name.starts_with("labdesk-") &&
               name.ends_with(".tar") && name.size() >= 27) {
      // "labdesk-" takes 8 characters and the stamp 15, so the rest starts at 23, and ".tar" makes
      // 27 the shortest name. "labdesk-T.tar" in an expected tree has 13, so it takes the last
      // branch and stays as it is.
      std::string shown = "archive/labdesk-T" + name.substr(23);
      out[shown] = "dir";
      opened_path file = open_path((root / rel).string());
      // An archive that cannot be opened keeps its bare "dir" entry, and the comparison then shows
      // its members as missing.
      if (!file.file) continue;
      tar_reader in(*file.file);
      tar_member m;
      while (in.next(1 << 24, &m) == status::ok) {
        std::string member = m.name;
        if (member.starts_with("history/")) {
          // The directory gets an entry of its own, as it would in a snapshot of the unpacked
          // tree, and write_expected_tree needs it to make the directory before its files.
          out[shown + "/history"] = "dir";
          member = "history/" + timeless(member.substr(8));
        }
        // When the archive was made, as its name has it.
        if (member == ".labdesk-archive") m.bytes = "T\n";
        out[shown + "/" + member] = "file " + m.bytes;
      }
    } else {
      out[rel] = what;
    }
  }
  return without_empty_history(std::move(out));
}

void write_expected_tree(const fs::path& dir, const fs::path& tmp,
                         const std::vector<std::string>& fifos) {
  fs::path out = dir / "out";
  fs::remove_all(out);
  auto got = comparable(tmp);
  // FIFOs are left out of the tree because the fifos file stands for them; check_case adds them to
  // the wanted files again.
  for (const std::string& f : fifos) got.erase(f);
  if (fs::exists(dir / "in") && got == snapshot(dir / "in")) {
    // The target is relative, so the link holds wherever the case folder lies.
    fs::create_directory_symlink("in", out);
    return;
  }
  if (got.empty()) return;
  fs::create_directory(out);
  for (const auto& [rel, what] : got) {  // a directory before what it holds
    // The cuts are the lengths of the prefixes: 8 for "link -> ", 5 for "file ". A description of
    // another sort creates nothing.
    if (what == "dir")
      fs::create_directories(out / rel);
    else if (what.starts_with("link -> "))
      fs::create_symlink(what.substr(8), out / rel);
    else if (what.starts_with("file "))
      std::ofstream(out / rel, std::ios::binary) << what.substr(5);
  }
}

}  // namespace

void check_case(const dialogue_case& c, const fs::path& parent,
                const fs::path& seen_as, int timeout_ms) {
  fs::path dir = fs::path(LABDESK_CASES) / c.name;
  temp_dir tmp(parent);
  if (fs::exists(dir / "in")) {
    for (const fs::directory_entry& e : fs::directory_iterator(dir / "in"))
      copy_tree(e.path(), tmp.path() / e.path().filename());
  }
  std::vector<std::string> fifos = fifo_names(dir);
  for (const std::string& f : fifos)
    ASSERT_EQ(mkfifo((tmp.path() / f).c_str(), 0644), 0) << f;

  run_options opt;
  // Only the last component is shared between the two views: with parent /srv/s and seen_as
  // /mnt/s, files made in /srv/s/d are used by the program in /mnt/s/d.
  opt.cwd = seen_as.empty() ? tmp.path().string()
                            : (seen_as / tmp.path().filename()).string();
  opt.timeout_ms = timeout_ms;
  opt.locale = c.locale;
  opt.input = read_file(dir / "input");
  if (c.gbk()) {
    if (fs::exists(dir / "input.gbk")) {
      opt.input = read_file(dir / "input.gbk");
    } else {
      std::optional<std::string> converted = gbk_codec().from_utf8(opt.input);
      ASSERT_TRUE(converted) << "input is not GBK-clean: add input.gbk";
      opt.input = *converted;
    }
  }
  opt.fail_writes =
      read_file(dir / "faults").find("fail-writes") != std::string::npos;

  run_result r = run_labdesk(opt);
  // These do not stop the test, so a run that failed still has its output and files compared,
  // which helps to tell what happened.
  EXPECT_FALSE(r.timed_out);
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.status, 0);

  fs::path expected_output = dir / (c.gbk() ? "output.gbk" : "output.utf8");
  // The GB18030 run is held to what the GBK run wrote.
  if (blessing() && c.locale != gb18030_locale) {
    std::ofstream(expected_output, std::ios::binary) << r.output;
    // Only the UTF-8 run writes the tree, and the other locales are held to it. When blessing, the
    // UTF-8 run of a case has to come before them, or they are compared with the old tree.
    if (!c.gbk()) write_expected_tree(dir, tmp.path(), fifos);
  }
  std::string want = read_file(expected_output);
  if (r.output != want) {
    ADD_FAILURE() << "output differs (- expected, + actual):\n"
                  << line_diff(readable(want, c.gbk()),
                               readable(r.output, c.gbk()));
  }

  std::map<std::string, std::string> want_files;
  // Without out/ the map stays empty: the directory is expected to hold nothing but the FIFOs.
  if (fs::exists(dir / "out")) want_files = comparable(dir / "out");
  for (const std::string& f : fifos) want_files[f] = "fifo";
  std::map<std::string, std::string> got_files = comparable(tmp.path());
  EXPECT_EQ(got_files, want_files) << "expected files:\n"
                                   << describe(want_files) << "actual files:\n"
                                   << describe(got_files);
}

}  // namespace labdesk::testing
