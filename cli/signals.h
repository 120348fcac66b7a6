// SPDX-License-Identifier: MIT
// The ending signals made to remove a new output file first, while it has a name all through
// the run (base/held_signals.h holds them back while it gets or loses one).
#pragma once

#include <string>

#include "base/held_signals.h"

namespace zumedo {

// Where the file system has no unnamed files, the new output file has its name all through
// the run, which holding the signals back that long would make deaf to Ctrl-C: an ending
// signal removes the file first and then ends the process as it would have. Called with the
// signals held back, once `name` is a file. A signal handler finds the name only in storage
// of the process's own: the one writable global of the program, set and cleared here.
void removeOnSignal(const std::string& name);

// Called with the signals held back, once the file has its final name or none.
void stopRemovingOnSignal();

}  // namespace zumedo
