// A whole run over file descriptors: read every line, store it, write the store in order.
#pragma once

#include <cstdint>

#include "store/entries.h"
#include "store/output.h"

namespace zumedo {

enum class RunFailure { None, Read, Write, Memory };

// How a run ended, with what it had stored by then.
struct RunOutcome {
  RunFailure failure = RunFailure::None;
  int error = 0;                   // the OS error of a failed read or write
  std::uint64_t entriesStored = 0;  // one per line, or per group in the merging modes
  std::uint64_t linesStored = 0;
};

// Sorts the lines read from `inputFd` to `out`. Reports a failure instead of ending the
// process; after a failed read or lack of memory nothing has been written. Closes nothing.
RunOutcome sortInput(int inputFd, const RunSettings& settings, OutputBuffer& out);

}  // namespace zumedo
