// SPDX-License-Identifier: MIT
// The check of the input's order (--check): the lines compared with the one before, as they
// come, in constant memory.
#pragma once

#include <cstdint>
#include <string>

#include "base/settings.h"
#include "run/sort_run.h"

namespace zumedo {

// How a check of the input's order ended.
struct CheckOutcome {
  RunFailure failure = RunFailure::None;  // None, Read or Memory
  int error = 0;                          // the OS error of a failed read
  bool inOrder = true;
  std::uint64_t lineNumber = 0;  // 1-based, counting blank lines too: the first out of order
  std::string line;              // that line as it came
  bool sawUtf8Letters = false;   // with settings.lookForUtf8Letters, in the lines read
};

// Reads the input and tells whether it is in the order of the settings: every line sorts
// after the one before it or with it. In the merging modes two lines that would be one entry
// are out of order, and so, for UniqueFirst with a delimiter, is a line whose key repeats the
// one before. Stops at the first line out of order; holds only the line before, so it runs in
// constant memory. With the settings' column the merging modes take no column, as sorting.
CheckOutcome checkInput(int inputFd, const RunSettings& settings);

}  // namespace zumedo
