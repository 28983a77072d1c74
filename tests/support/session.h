#ifndef LABDESK_TESTS_SUPPORT_SESSION_H_
#define LABDESK_TESTS_SUPPORT_SESSION_H_

#include <string>

#include "platform/console.h"
#include "support/string_streams.h"

namespace labdesk::testing {

// A console fed from a string, its output kept in memory.
struct session {
  explicit session(std::string typed,
                   console_encoding enc = console_encoding::utf8)
      : in(std::move(typed)), con(in, out, enc) {}

  // Everything shown so far.
  const std::string& shown() {
    con.flush();
    return out.bytes();
  }

  string_input in;
  string_output out;
  console con;
};

}  // namespace labdesk::testing

#endif  // LABDESK_TESTS_SUPPORT_SESSION_H_
