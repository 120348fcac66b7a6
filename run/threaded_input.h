// SPDX-License-Identifier: MIT
// The ways a sort reads its input, and the ones that read, convert and store lines on threads:
// a regular file whole, a pipe in rounds, and the rest of a regular file grouped in rounds.
#pragma once

#include <cstdint>
#include <vector>

#include "base/memory.h"
#include "read/line_reader.h"
#include "read/line_step.h"
#include "run/spilled.h"
#include "store/entry_store.h"

namespace zumedo {

// How a sort reads its input: chosen once, before the first read.
enum class ReadingPath {
  // A regular file of the default mode within the budget: read whole on threads, its lines
  // found, converted and stored on them, a consecutive share each.
  WholeFileOnThreads,
  // A pipe of the default mode, or a regular file of it too large to be read whole, with the
  // address space unlimited: read in rounds, each round's lines found, converted and stored
  // on threads, the store spilled to runs when the budget says.
  RoundsOnThreads,
  // A regular file of a merging mode: read on one thread until the store has decided whether
  // grouping pays, then, when it does, the rest grouped on threads in rounds.
  LinesThenGroupsOnThreads,
  // Everything else: line by line on one thread.
  Lines,
};

struct ReadingPlan {
  ReadingPath path = ReadingPath::Lines;
  // A regular file of a merging mode whose first lines are mostly distinct: read whole on
  // threads by a store that does not group.
  bool ungrouped = false;
  std::uint64_t offset = 0;  // of a regular file read on threads: where its bytes start,
  std::uint64_t size = 0;    // and how many there are
};

ReadingPlan planReading(const RunContext& context, int fd, const EntryStore& store);

// Reads `size` bytes of a regular file from `offset` whole on threads, and finds, converts and
// stores its lines on them; the block they lie in goes to `blocks`. `inputStart`: the bytes
// start the input, whose byte-order mark `facts` then takes. The OS error of a failed read,
// or 0.
int storeFileOnThreads(const RunContext& context, int fd, std::uint64_t offset, std::uint64_t size,
                       EntryStore& store, std::vector<InputBlock>& blocks, LineFacts& facts,
                       bool inputStart);

// Stores the rest of a regular file of a merging mode on threads, as storeFileOnThreads
// stores a file of the default mode, for a store that has decided not to group: each line an
// entry, whose equal neighbours the writer merges once they are sorted. The OS error of a
// failed read, or 0.
int storeRestOnThreads(const RunContext& context, int fd, EntryStore& store,
                       std::vector<InputBlock>& blocks, LineFacts& facts);

// Groups the rest of a regular file in the merging modes on threads, a round of the file at a
// time, for a store that has decided to group. The OS error of a failed read, or 0.
int groupFileOnThreads(const RunContext& context, int fd, EntryStore& store, LineFacts& facts);

// Reads the input as it comes, in rounds, whose complete lines are found, converted and stored
// on threads; the blocks go to `blocks`. Under a budget the store goes to a run when the next
// round might pass it. The OS error of a failed read, or 0.
int storeRoundsOnThreads(const RunContext& context, int fd, EntryStore& store,
                         std::vector<InputBlock>& blocks, LineFacts& facts, Spilled& spilled,
                         const ReadLimits& limits);

}  // namespace zumedo
