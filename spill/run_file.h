// SPDX-License-Identifier: MIT
// Sorted runs on disk, for input larger than the memory budget: the entries stored so far, in
// order, written to a temporary file and read back by the merge.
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
#include <string_view>
#include <vector>

#include "base/memory.h"
#include "spill/temporary_file.h"
#include "store/entry_store.h"
#include "write/entry_writer.h"

namespace zumedo {

// The write buffer of a run: large writes, and a small part of any budget worth spilling for.
constexpr std::size_t kRunWriteBytes = 1 << 20;
// The read buffer of each run in a merge. Reads of 128 KiB already stream a file at the disk's
// pace; a larger buffer would only narrow the merge.
constexpr std::size_t kRunReadBytes = 128 << 10;

// A run on disk: a temporary file read from its start when merged.
struct SpilledRun {
  int fd = -1;
  std::uint64_t entries = 0;
  unsigned level = 0;  // 0: written from memory; n + 1: merged from runs of level n
};

// Writes the sorted entries of `store` to a new run in `folder`. Throws TemporaryFailure, and
// std::bad_alloc when its buffer cannot be had.
SpilledRun writeRun(const EntryStore& store, const std::string& folder);

// Closes the runs' files, which removes them.
void closeRuns(std::vector<SpilledRun>& runs);

// Appends one entry to a run as a record, with its count when `merging`; false when a write
// failed.
bool appendRecord(OutputBuffer& out, const WrittenEntry& entry, bool merging);

// A run read back through a buffer of its own, or from records held in memory (`memory` not
// null), which it only views. `entry` views the buffer until the next read, or the records.
struct RunReader {
  int fd = -1;
  bool merging = false;
  const char* memory = nullptr;
  InputBlock buffer;
  std::size_t capacity = 0;
  std::size_t start = 0;  // the first byte not yet taken
  std::size_t end = 0;    // the bytes read into the buffer
  bool atEnd = false;
  WrittenEntry entry;
};

// A reader of the run from its start. Throws TemporaryFailure and std::bad_alloc.
RunReader openRun(const SpilledRun& run, bool merging);

// A reader of records in memory, which must outlive it.
RunReader openRecords(std::string_view records, bool merging);

// Reads the next record of the run into reader.entry; false at its end. Throws
// TemporaryFailure when the file cannot be read or ends inside a record.
bool readRecord(RunReader& r);

}  // namespace zumedo
