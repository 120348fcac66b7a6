// SPDX-License-Identifier: MIT
// Holding the ending signals back.
#include "base/held_signals.h"

#include <pthread.h>

namespace zumedo {

sigset_t endingSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

HeldSignals::HeldSignals() {
  const sigset_t ending = endingSignals();
  pthread_sigmask(SIG_BLOCK, &ending, &before_);
}

// Restores the saved mask instead of unblocking the three signals, so those blocked beforehand
// stay blocked. The mask belongs to the thread, so construct and destroy on the same one.
HeldSignals::~HeldSignals() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

}  // namespace zumedo
