// SPDX-License-Identifier: MIT
// The command's run: the sort of its input to standard output or a file, or the check of its
// order, and the message of a failure.
#pragma once

#include "cli/options.h"

namespace zumedo {

// Sorts or checks the input as the command line asks and returns the exit status, after
// writing the message of a failure: a failed read, a failed write, an output file that cannot
// be created, lack of memory, or for a check the first line out of order. Closes the input
// files as it is done with them.
int runCommand(CommandLine& command);

}  // namespace zumedo
