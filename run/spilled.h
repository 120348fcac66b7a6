// SPDX-License-Identifier: MIT
// The runs a sort has written to disk so far, and the policy that writes and merges them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/memory.h"
#include "spill/merge.h"
#include "store/entry_store.h"

namespace zumedo {

// The runs written so far, and what the stores that they came from held.
struct Spilled {
  std::vector<SpilledRun> runs;
  std::string folder;
  std::uint64_t entries = 0;
  std::uint64_t lines = 0;
  std::uint64_t runsWritten = 0;
};

// Writes the store's entries as a sorted run and empties it, with the input blocks its texts
// lay in. Whenever the last runs are as many of one level as a merge reads, they are merged
// into one of the level above, so that the files open stay few and each entry is merged a few
// times at most.
void spill(const RunContext& context, EntryStore& store, std::vector<InputBlock>& blocks,
           Spilled& spilled);

// Merges runs in rounds until they are few enough to be merged with the store at once: each
// round merges consecutive runs, so that they stay in input order.
void mergeRounds(Spilled& spilled, const RunSettings& settings);

}  // namespace zumedo
