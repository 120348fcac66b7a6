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

// Appends the records of the readers merged in order to `out`, counting them in `entries`,
// and their marks to `marks` when not null. False when a write to `out` failed. Throws
// TemporaryFailure (a record cut short, a failed read) and std::bad_alloc.
bool mergeReadersToRecords(std::vector<RunReader>& readers, const RunSettings& settings,
                           OutputBuffer& out, std::uint64_t& entries,
                           std::vector<std::uint64_t>* marks = nullptr);

// Writes the entries of the readers merged in order to `out` in the output mode of `settings`,
// each text back in the notation of the input. `startsOutput`: the bytes begin the output,
// after a byte-order mark when `byteOrderMark` (startOutput); else they continue an output
// begun elsewhere. False when a write to `out` failed. Throws TemporaryFailure and
// std::bad_alloc.
bool mergeReadersToOutput(std::vector<RunReader>& readers, const RunSettings& settings,
                          bool byteOrderMark, bool startsOutput, OutputBuffer& out);

// Entries [from, to) of the sorted walk of a store, as the last source of a merge.
struct SortedRange {
  const EntryStore* store = nullptr;
  std::uint64_t from = 0;
  std::uint64_t to = 0;
};

// Writes the entries of the readers and then those of `entries` (none when its store is
// null) merged in order to `out`, as mergeReadersToOutput does, under the collator of the
// settings.
bool mergeSourcesToOutput(std::vector<RunReader>& readers, SortedRange entries,
                          const RunSettings& settings, const Collator& collator, bool byteOrderMark,
                          bool startsOutput, OutputBuffer& out);

// Whether mergeToOutput merges ranges of keys on the store's threads; then
// mergeToOutputOnThreads does the merge.
bool mergesOnThreads(const RunContext& context, const std::vector<SpilledRun>& runs,
                     const EntryStore& store);
// mergeToOutput with each of many ranges of keys merged on a thread into a buffer of its own,
// from the places where it starts in each run (found from the runs' marks) and in the store,
// and the buffers written in order. A range holds about `rangeBytes` bytes of records (0: as
// many as the budget and the threads allow).
bool mergeToOutputOnThreads(const RunContext& context, std::vector<SpilledRun>& runs,
                            const EntryStore& store, bool byteOrderMark, OutputBuffer& out,
                            std::uint64_t rangeBytes = 0);

// Writes the runs and then the sorted entries of `store`, which came after them, merged in
// order to `out` in the output mode, after a byte-order mark when `byteOrderMark`. False when
// a write to `out` failed (out.error holds the OS error). Throws TemporaryFailure and
// std::bad_alloc.
bool mergeToOutput(const RunContext& context, std::vector<SpilledRun>& runs,
                   const EntryStore& store, bool byteOrderMark, OutputBuffer& out);

}  // namespace zumedo
