// SPDX-License-Identifier: MIT
// A whole sort over file descriptors: read every line, store it, sort the store and write it in
// order, or spill it to runs on disk under a budget and merge them at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/settings.h"
#include "spill/temporary_file.h"
#include "write/output_buffer.h"

namespace zumedo {

// Unfit: the notation of --to cannot hold a line of the input. Disorder: an input of --merge is
// not in order. UnterminatedQuote: the input of CSV ends inside the quotes of a record.
enum class RunFailure {
  None,
  Read,
  Write,
  Memory,
  TooManyEntries,
  Temporary,
  Unfit,
  Disorder,
  UnterminatedQuote
};

// How a run ended, with what it had stored by then.
struct RunOutcome {
  RunFailure failure = RunFailure::None;
  int error = 0;                    // the OS error of a failed read or write
  std::uint64_t entriesStored = 0;  // one per line, or per group in the merging modes
  std::uint64_t linesStored = 0;
  bool sawUtf8Letters = false;    // with settings.lookForUtf8Letters
  std::uint64_t runsWritten = 0;  // sorted runs written to temporary files, merges included
  // With an Unfit or Disorder failure: the line's number, blank lines counted; of --merge,
  // its input and, out of order, the line as it came.
  std::uint64_t unfitLine = 0;
  std::size_t failedInput = 0;
  std::string disorderedLine;
  // With a Temporary failure: what failed, in which folder.
  TemporaryStep temporaryStep = TemporaryStep::Create;
  std::string temporaryFolder;
  std::uint64_t recordLine = 0;  // with UnterminatedQuote: the line where the record begins
};

// Sorts the lines read from `inputFd` to `out`. Reports a failure instead of ending the
// process; after a failed read or lack of memory nothing has been written. Under a memory
// budget, the entries go to sorted runs in temporary files whenever the store would pass it,
// and the runs are merged at the end; the files are gone when the call returns. Closes
// nothing.
RunOutcome sortInput(int inputFd, const RunSettings& settings, OutputBuffer& out);

// Sorts the lines of a buffer held in memory to `out`, as sortInput sorts them from a file: the
// lines are converted in place, cut at every line end (no CSV records, no header), and held in
// memory whatever the budget. After an Unfit failure or lack of memory nothing has been
// written.
RunOutcome sortBuffer(char* lines, std::size_t size, const RunSettings& settings,
                      OutputBuffer& out);

}  // namespace zumedo
