/*
 * Blocks ending signals through the signal mask, then puts the earlier mask back.
 */
#include "platform/signals.h"

#include <initializer_list>

namespace labdesk {

held_signals::held_signals() {
  sigset_t ending;
  sigemptyset(&ending);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&ending, sig);
  sigprocmask(SIG_BLOCK, &ending, &before_);
}

// Signals already blocked before construction stay blocked, so holders can nest.
held_signals::~held_signals() { sigprocmask(SIG_SETMASK, &before_, nullptr); }

}  // namespace labdesk
