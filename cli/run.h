// The command's run: the sort of its input to standard output, and the message of a failure.
#pragma once

#include "store/entries.h"

namespace zumedo {

// Sorts the input to standard output and returns the exit status, after writing the message
// of a failed read, a failed write or lack of memory. `inputName` is the argument that named
// the input file, or null for standard input.
int runSort(int inputFd, const char* inputName, const RunSettings& settings);

}  // namespace zumedo
