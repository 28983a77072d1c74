#ifndef LABDESK_TESTS_SUPPORT_STRINGS_H_
#define LABDESK_TESTS_SUPPORT_STRINGS_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace labdesk::testing {

// How often `what` stands in `s`, overlaps included.
inline size_t occurrences(std::string_view s, std::string_view what) {
  size_t n = 0;
  for (size_t p = s.find(what); p != std::string_view::npos;
       p = s.find(what, p + 1))
    ++n;
  return n;
}

// The lines of `s`, without their line ends.
inline std::vector<std::string> split_lines(std::string_view s) {
  std::vector<std::string> lines;
  while (!s.empty()) {
    size_t end = s.find('\n');
    lines.emplace_back(s.substr(0, end));
    s.remove_prefix(end == std::string_view::npos ? s.size() : end + 1);
  }
  return lines;
}

}  // namespace labdesk::testing

#endif  // LABDESK_TESTS_SUPPORT_STRINGS_H_
