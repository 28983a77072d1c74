#ifndef LABDESK_TESTS_SUPPORT_DIALOGUE_CASES_H_
#define LABDESK_TESTS_SUPPORT_DIALOGUE_CASES_H_

// Every folder under tests/e2e/cases/ is one dialogue with the real binary,
// run in a fresh directory:
//
//   input          what the attendant types, UTF-8 (converted to GBK for
//                  the GBK run, unless input.gbk is there)
//   input.gbk      optional, typed bytes for the GBK run
//   in/            optional, the record directory before the run
//   fifos          optional, names of FIFOs to add to it, one a line
//   faults         optional, "fail-writes": file size limit 0, SIGXFSZ off
//   output.utf8    the whole expected output under C.UTF-8
//   output.gbk     the whole expected output under zh_CN.GBK
//   out/           the record directory after the run (a link to in when
//                  nothing changes; missing when it ends empty)
//
// LABDESK_BLESS=1 rewrites the expectations from what the binary does; read
// them in `git diff` before committing.

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace labdesk::testing {

// One case folder, run under one console locale.
struct dialogue_case {
  std::string name;
  const char* locale;
  bool gbk() const;
};

void PrintTo(const dialogue_case& c, std::ostream* os);
// A name for the test of `c`.
std::string test_name(const dialogue_case& c);

// Every case folder under each of `locales`, in name order.
std::vector<dialogue_case> all_cases(const std::vector<const char*>& locales);

// Whether the case's record directory holds regular files and directories
// only, with ASCII names: what any file system can hold.
bool needs_only_plain_files(const dialogue_case& c);

// Runs `c` in a fresh directory under `parent` and reports every difference
// in the output or the files left as a test failure. A GB18030 run is held
// to the GBK expectations. Where `parent` is a share's directory on its
// server, `seen_as` is the same directory as a station mounts it: the files
// are made, compared and removed on the server, and the program runs at
// the station, given `timeout_ms` to finish.
void check_case(const dialogue_case& c, const std::filesystem::path& parent,
                const std::filesystem::path& seen_as = {},
                int timeout_ms = 20000);

}  // namespace labdesk::testing

#endif  // LABDESK_TESTS_SUPPORT_DIALOGUE_CASES_H_
