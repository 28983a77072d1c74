#ifndef LABDESK_TESTS_SUPPORT_STRINGS_H_
#define LABDESK_TESTS_SUPPORT_STRINGS_H_

#include <cstddef>
#include <string_view>

namespace labdesk::testing {

// How often `what` stands in `s`, overlaps included.
inline size_t occurrences(std::string_view s, std::string_view what) {
  size_t n = 0;
  for (size_t p = s.find(what); p != std::string_view::npos;
       p = s.find(what, p + 1))
    ++n;
  return n;
}

}  // namespace labdesk::testing

#endif  // LABDESK_TESTS_SUPPORT_STRINGS_H_
