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

#include "base/fd.h"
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

// A run marks where every kRunMarkEvery-th record begins (record k * kRunMarkEvery at offset
// marks[k] of its file): the merge on threads finds the places where its ranges of keys meet
// from these, a few records read each rather than a run. About 3 MB of marks for the 385
// million records of 5 GB of words, and at most that many records read past a mark to find
// where a range starts.
constexpr std::uint64_t kRunMarkEvery = 1024;

// A run on disk: a temporary file of `bytes` bytes, read from its start or from a mark.
struct SpilledRun {
  FileDescriptor fd;  // the file has no name: it goes from the disk when this closes it
  std::uint64_t entries = 0;
  std::uint64_t bytes = 0;
  unsigned level = 0;                // 0: written from memory; n + 1: merged from runs of level n
  std::vector<std::uint64_t> marks;  // the offsets of every kRunMarkEvery-th record
};

// Appends the offset of the record `index`, which starts there, when it is one that is marked.
inline void markRecord(std::vector<std::uint64_t>& marks, std::uint64_t index,
                       std::uint64_t offset) {
  if (index % kRunMarkEvery == 0) marks.push_back(offset);
}

// Writes the sorted entries of `store` to a new run in `folder`. Throws TemporaryFailure, and
// std::bad_alloc when its buffer cannot be had.
SpilledRun writeRun(const RunContext& context, const EntryStore& store, const std::string& folder);

// Appends one entry to a run as a record, with its count when `merging`; false when a write
// failed.
bool appendRecord(OutputBuffer& out, const WrittenEntry& entry, bool merging);

// A run read back through a buffer of its own, or from records held in memory (`memory` not
// null), which it only views. `entry` views the buffer until the next read, or the records.
// A file is read at its own offsets, so that readers of one run on several threads do not
// share a file position.
struct RunReader {
  int fd = -1;
  bool merging = false;
  const char* memory = nullptr;
  InputBlock buffer;
  std::size_t capacity = 0;
  std::size_t start = 0;     // the first byte not yet taken
  std::size_t end = 0;       // the bytes read into the buffer
  std::uint64_t offset = 0;  // in the file, of the next byte to read
  std::uint64_t left = 0;    // bytes of the file still to read
  bool atEnd = false;
  WrittenEntry entry;
};

// A reader of the run from its start. Throws TemporaryFailure and std::bad_alloc.
RunReader openRun(const SpilledRun& run, bool merging);
// A reader of the records in bytes [from, to) of the run, which begin and end at records,
// through a buffer of `capacity` bytes to begin with. Throws std::bad_alloc.
RunReader openRunRange(const SpilledRun& run, bool merging, std::uint64_t from, std::uint64_t to,
                       std::size_t capacity);

// A reader of records in memory, which must outlive it.
RunReader openRecords(std::string_view records, bool merging);

// Reads the next record of the run into reader.entry; false at its end. Throws
// TemporaryFailure when the file cannot be read or ends inside a record.
bool readRecord(RunReader& r);

}  // namespace zumedo
