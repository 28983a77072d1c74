#ifndef LABDESK_TESTS_FUZZ_SESSION_MODEL_H_
#define LABDESK_TESTS_FUZZ_SESSION_MODEL_H_

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace labdesk::testing {

// What a record file holds after a session: its bytes, and whether a
// modification wrote them, as five lines of a record of any class and name.
struct modelled_file {
  std::optional<std::string> bytes;  // none: unknown
  bool rewritten = false;
};

// A reference reading of an attendant's session, written from the
// dialogue's rules rather than from the program: which answer each typed
// token gives, which refusals drop the rest of their line, and so which
// record files the directory holds at the end.
//
// `files` is the record directory before the session, regular files by
// name (GBK); the directory "dir.txt", when `has_dir_txt`, stays whatever
// happens. `gbk_console` says how the typed bytes are read.
// Every version that leaves the directory (deleted, replaced by other
// bytes, cleared) is added to `departed`, which nothing may lose.
std::map<std::string, modelled_file> predict_records(
    const std::string& typed, std::map<std::string, modelled_file> files,
    bool gbk_console, bool has_dir_txt, std::vector<std::string>* departed);

}  // namespace labdesk::testing

#endif  // LABDESK_TESTS_FUZZ_SESSION_MODEL_H_
