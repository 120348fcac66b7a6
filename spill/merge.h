// SPDX-License-Identifier: MIT
// The merge of sorted runs, with the entries still in memory, into one run or into the output.
// Equal entries come out in input order, which is the order of the sources: equal lines keep
// their input order, and a group that spans runs is shown by its first line, with the counts
// of all its parts summed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "spill/run_file.h"

namespace zumedo {

// How many runs a merge reads at once, under a memory budget (0: none) and the process's
// limit of open files.
std::size_t mergeFanIn(std::uint64_t memoryBudget);

// Merges runs [first, last) of `runs`, in input order, into one new run in `folder` that
// takes their place, a level above the highest of them; the files of the runs merged are
// closed. Throws TemporaryFailure and std::bad_alloc.
void mergeRunsToRun(std::vector<SpilledRun>& runs, std::size_t first, std::size_t last,
                    const RunSettings& settings, const std::string& folder);

// Appends the records of the readers merged in order to `out`, counting them in `entries`.
// False when a write to `out` failed. Throws TemporaryFailure (a record cut short, a failed
// read) and std::bad_alloc.
bool mergeReadersToRecords(std::vector<RunReader>& readers, const RunSettings& settings,
                           OutputBuffer& out, std::uint64_t& entries);

// Writes the entries of the readers merged in order to `out` in the output mode of `settings`,
// each text back in the notation of the input. `startsOutput`: the bytes begin the output,
// after a byte-order mark when `byteOrderMark` (startOutput); else they continue an output
// begun elsewhere. False when a write to `out` failed. Throws TemporaryFailure and
// std::bad_alloc.
bool mergeReadersToOutput(std::vector<RunReader>& readers, const RunSettings& settings,
                          bool byteOrderMark, bool startsOutput, OutputBuffer& out);

// Writes the runs and then the sorted entries of `store`, which came after them, merged in
// order to `out` in the output mode, after a byte-order mark when `byteOrderMark`. False when
// a write to `out` failed (out.error holds the OS error). Throws TemporaryFailure and
// std::bad_alloc.
bool mergeToOutput(std::vector<SpilledRun>& runs, const EntryStore& store, bool byteOrderMark,
                   OutputBuffer& out);

}  // namespace zumedo
