#ifndef LABDESK_TESTS_SUPPORT_TOOLS_H_
#define LABDESK_TESTS_SUPPORT_TOOLS_H_

#include <string>
#include <vector>

namespace labdesk::testing {

// What `command` printed on its standard output, run by sh; empty when it
// could not be run.
std::string shell_output(const std::string& command);

// `s` quoted for sh.
std::string quoted(const std::string& s);

// A wrapper for run_options that runs the program under strace, following
// its threads, with each of `injections` (strace's inject= syntax) and the
// trace written to `log`. Empty, with a failure of the test that says what
// to install, when strace is missing.
std::vector<std::string> under_strace(
    const std::vector<std::string>& injections,
    const std::string& log = "/dev/null",
    const std::vector<std::string>& more = {});

// libfaketime keeps a shared memory object named by the process id and
// removes it as the process exits: a process killed leaves its own, and a
// later one given the same id then fails to start. Removes those of
// processes that are gone.
void forget_dead_faketimes();

}  // namespace labdesk::testing

#endif  // LABDESK_TESTS_SUPPORT_TOOLS_H_
