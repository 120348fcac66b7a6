// SPDX-License-Identifier: MIT
// The signals that end the process: held back while a new output file gets or loses its name,
// and, while it has one all through the run, made to remove it first.
#pragma once

#include <csignal>
#include <string>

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

// Where the file system has no unnamed files, the new output file has its name all through
// the run, which holding the signals back that long would make deaf to Ctrl-C: an ending
// signal removes the file first and then ends the process as it would have. Called with the
// signals held back, once `name` is a file. A signal handler finds the name only in storage
// of the process's own: the one writable global of the program, set and cleared here.
void removeOnSignal(const std::string& name);

// Called with the signals held back, once the file has its final name or none.
void stopRemovingOnSignal();

}  // namespace zumedo
