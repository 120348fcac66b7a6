// SPDX-License-Identifier: MIT
// Sorting the entries: an in-place radix sort on the first sixteen bytes of their keys and on
// their input order, then the runs whose sixteen bytes agree, by longer keys and at last by the
// comparison itself.
//
// The order is that of compareEntries, with equal entries in input order. Entries hold the
// first chunk of their key; longer keys are built only for the runs that need them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "collation/key_chunk.h"
#include "store/entry.h"

namespace zumedo {

// The first bytes of an entry's key, for ordering a run of entries whose first chunks agree.
constexpr std::size_t kTieKeyBytes = 64;
struct TieKey {
  unsigned char bytes[kTieKeyBytes];
  bool ended;
  std::uint32_t at;  // position in the run
};

// The counters of one level of the radix sort.
struct RadixCounters {
  std::size_t count[256];
  std::size_t next[256];
  std::size_t end[256];
};

// Work space that one sort reuses from range to range.
struct SortScratch {
  std::vector<TieKey> keys;
  std::vector<Entry> moved;
  std::vector<RadixCounters> radix;  // one a level of the radix sort
  std::vector<std::uint32_t> wide;   // the counters of a level on two bytes at once
};

// Puts entries [first, first + n) in order. Each holds the first chunk of its key, and all
// agree in the first `sharedBytes` bytes of it (0, 2 for the entries of one bucket, more for
// a part of one).
// Throws std::bad_alloc when memory runs out.
//
// After it, every entry still holds the first chunk of its own key, whatever later chunks the
// sort looked at: the merge of runs orders its sources' heads by that chunk before their
// texts, and the output tells groups apart by it. The debug build checks this, and that the
// entries are in order.
void sortEntryRange(Entry* first, std::size_t n, std::size_t sharedBytes, const Collator& collator,
                    SortScratch& scratch);

// Permutes entries [first, first + n) in place into parts by byte `level` (below 16) of their
// key chunks, in the order of that byte; part d then runs from starts[d] to starts[d + 1]. A
// large bucket is cut so into ranges that threads sort apart.
void partByKeyByte(Entry* first, std::size_t n, int level, std::array<std::size_t, 257>& starts);

// Whether each of entries [first, first + n) holds the first chunk of its key.
bool keysHoldFirstChunk(const Entry* first, std::size_t n, const Collator& collator);
// Whether entries [first, first + n) are in the collator's order, equal ones in input order:
// what the debug build checks after every sort of a range.
bool entriesInOrder(const Entry* first, std::size_t n, const Collator& collator);

}  // namespace zumedo
