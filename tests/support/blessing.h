#ifndef LABDESK_TESTS_SUPPORT_BLESSING_H_
#define LABDESK_TESTS_SUPPORT_BLESSING_H_

#include <cstdlib>
#include <string>

namespace labdesk::testing {

// Whether LABDESK_BLESS asks the case runners to rewrite their
// expectations from what the binaries do, instead of checking them.
inline bool blessing() {
  const char* b = std::getenv("LABDESK_BLESS");
  return b != nullptr && *b != '\0' && std::string(b) != "0";
}

}  // namespace labdesk::testing

#endif  // LABDESK_TESTS_SUPPORT_BLESSING_H_
