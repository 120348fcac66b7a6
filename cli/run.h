// The body of a run: read every line, store it, write the store in order.
#pragma once

#include "store/entries.h"
#include "store/output.h"

namespace zumedo {

enum class RunFailure { None, Read, Write, Memory };

struct RunOutcome {
  RunFailure failure = RunFailure::None;
  int error = 0;  // the OS error of a failed read or write
};

// Sorts the lines read from `inputFd` to `out`. Reports a failure instead of ending the process;
// after a failed read or lack of memory nothing has been written.
RunOutcome sortInput(int inputFd, const RunSettings& settings, OutputBuffer& out);

// Sorts the input to standard output and returns the exit status; ends the process with its
// message on a failed read, a failed write or lack of memory. `inputName` is the argument that
// named the input file, or null for standard input.
int runSort(int inputFd, const char* inputName, const RunSettings& settings);

}  // namespace zumedo
