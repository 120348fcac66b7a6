// SPDX-License-Identifier: MIT
// Sorted runs on disk, for input larger than the memory budget: the entries stored so far, in
// order, written to a temporary file, and the merge of such runs (with the entries still in
// memory) into the output.
//
// A run is a sequence of records, each an entry in caret form:
//   varint(text size * 2 + has-line-as-read)  [varint(line-as-read size)]  [varint(count)]
//   text  [line as read]
// with the count only in the merging modes. Runs are merged in input order among equal
// entries, so that equal lines keep their input order and a group that spans runs is shown by
// its first line, with the counts of all its parts summed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "store/entries.h"
#include "store/output.h"

namespace zumedo {

// Where the runs go: the settings' folder, else $TMPDIR when set and not empty, else /tmp.
std::string temporaryFolderOf(const RunSettings& settings);

// A new temporary file in `folder`, created with O_EXCL and mode 0600 and removed from the
// folder at once, so that it goes when it is closed, however the process ends; -1 with errno
// set when it cannot be made.
int createTemporaryFile(const std::string& folder);

// A run on disk: a temporary file read from its start when merged.
struct SpilledRun {
  int fd = -1;
  std::uint64_t entries = 0;
  unsigned level = 0;  // 0: written from memory; n + 1: merged from runs of level n
};

// What went wrong with a temporary file, and its OS error.
enum class TemporaryStep { Create, Write, Read };
struct TemporaryFailure {
  TemporaryStep step;
  int error;
};

// Writes the sorted entries of `store` to a new run in `folder`. Throws TemporaryFailure, and
// std::bad_alloc when its buffer cannot be had.
SpilledRun writeRun(const EntryStore& store, const std::string& folder);

// Closes the runs' files, which removes them.
void closeRuns(std::vector<SpilledRun>& runs);

// How many runs a merge reads at once, under a memory budget (0: none) and the process's
// limit of open files.
std::size_t mergeFanIn(std::uint64_t memoryBudget);

// Merges runs [first, last) of `runs`, in input order, into one new run in `folder` that
// takes their place, a level above the highest of them; the files of the runs merged are
// closed. Throws TemporaryFailure and std::bad_alloc.
void mergeRunsToRun(std::vector<SpilledRun>& runs, std::size_t first, std::size_t last,
                    const RunSettings& settings, const std::string& folder);

// Writes the runs and then the sorted entries of `store`, which came after them, merged in
// order to `out` in the output mode, after a byte-order mark when `byteOrderMark`. False when
// a write to `out` failed (out.error holds the OS error). Throws TemporaryFailure and
// std::bad_alloc.
bool mergeToOutput(std::vector<SpilledRun>& runs, const EntryStore& store, bool byteOrderMark,
                   OutputBuffer& out);

}  // namespace zumedo
