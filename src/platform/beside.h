#ifndef LABDESK_PLATFORM_BESIDE_H_
#define LABDESK_PLATFORM_BESIDE_H_

#include <system_error>
#include <thread>

namespace labdesk {

// Runs `side` on a thread of its own while `here` runs on the calling
// thread, and returns once both have ended; where no thread can be
// started, runs `side` after `here`. Neither may throw.
template <typename here_fn, typename side_fn>
void run_beside(here_fn here, side_fn side) {
  std::thread t;
  try {
    t = std::thread(side);
  } catch (const std::system_error&) {
    here();
    side();
    return;
  }
  here();
  t.join();
}

}  // namespace labdesk

#endif  // LABDESK_PLATFORM_BESIDE_H_
