#ifndef LABDESK_PLATFORM_SIGNALS_H_
#define LABDESK_PLATFORM_SIGNALS_H_

#include <signal.h>

namespace labdesk {

// Holds the signals that end a process (SIGINT, SIGTERM, SIGHUP, SIGQUIT)
// for as long as it lives, so that no interrupt leaves a file half moved;
// they take effect when it goes.
class held_signals {
 public:
  held_signals();
  ~held_signals();
  held_signals(const held_signals&) = delete;
  held_signals& operator=(const held_signals&) = delete;

 private:
  sigset_t before_;
};

}  // namespace labdesk

#endif  // LABDESK_PLATFORM_SIGNALS_H_
