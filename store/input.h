// SPDX-License-Identifier: MIT
// A whole run over file descriptors: read every line, store it, write the store in order.
#pragma once

#include <cstdint>
#include <string>

#include "store/entries.h"
#include "store/output.h"
#include "store/runs.h"

namespace zumedo {

enum class RunFailure { None, Read, Write, Memory, TooManyEntries, Temporary };

// How a run ended, with what it had stored by then.
struct RunOutcome {
  RunFailure failure = RunFailure::None;
  int error = 0;                   // the OS error of a failed read or write
  std::uint64_t entriesStored = 0;  // one per line, or per group in the merging modes
  std::uint64_t linesStored = 0;
  bool sawUtf8Letters = false;  // with settings.lookForUtf8Letters
  std::uint64_t runsWritten = 0;  // sorted runs written to temporary files, merges included
  // With a Temporary failure: what failed, in which folder.
  TemporaryStep temporaryStep = TemporaryStep::Create;
  std::string temporaryFolder;
};

// Sorts the lines read from `inputFd` to `out`. Reports a failure instead of ending the
// process; after a failed read or lack of memory nothing has been written. Under a memory
// budget, the entries go to sorted runs in temporary files whenever the store would pass it,
// and the runs are merged at the end; the files are gone when the call returns. Closes
// nothing.
RunOutcome sortInput(int inputFd, const RunSettings& settings, OutputBuffer& out);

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
