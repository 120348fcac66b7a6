// SPDX-License-Identifier: MIT
// The signals that end the process, and holding them back on a thread while a file gets or
// loses its name, so that none can leave the file behind.
#pragma once

#include <csignal>

namespace zumedo {

// The signals that end the process and that a run may be sent: from a terminal, kill, a
// closed session.
sigset_t endingSignals();

// Holds the ending signals back on this thread for as long as it lives; one that comes
// meanwhile takes effect when it ends.
class HeldSignals {
 public:
  HeldSignals();
  ~HeldSignals();
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
  sigset_t before_;
};

}  // namespace zumedo
