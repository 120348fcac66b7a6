// SPDX-License-Identifier: MIT
// The buckets of a store: entries go to one of 65,536 by the first two bytes of their keys, so
// that each bucket can be sorted on its own. Placing them is counted first, so that each
// bucket takes its memory once, and done on threads for many entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "store/entry_store.h"

namespace zumedo {

// Below this many entries, keying and sorting them takes a few milliseconds, less than
// starting threads pays back.
constexpr std::uint64_t kThreadedSortFrom = 1 << 17;

// The bucket of an entry from the first two bytes of its key. For a word of letters the first
// chunk of the key is made whole, in one step, where the general builder made two bytes in a
// fifth of the threads' time; for other texts the general builder makes those two bytes.
std::size_t bucketOfText(const Collator& collator, std::string_view text);

// Entries consecutive in input order, placed by one thread: without their keys (`first`) or
// with them (`keyed`), the entry at i has the index indexBase + first[i].index. `places` holds
// the share's count of entries in each bucket, then the place of its next one there.
struct ShareToPlace {
  const UnkeyedEntry* first;
  const Entry* keyed;
  std::size_t size;
  std::uint64_t indexBase;
  std::vector<std::size_t>* places;
};

// Puts the shares' entries in their buckets, with their keys made there when they have none,
// each share on a thread of its own, after the entries already there; every bucket keeps its
// entries in input order.
void placeShares(EntryStore& store, const std::vector<ShareToPlace>& shares);

// Gives the entries stored without keys their keys and puts them in their buckets.
void placeUnkeyedEntries(EntryStore& store);

// Puts many entries stored with their keys in their buckets, where several threads sort them.
void bucketFirstEntries(EntryStore& store);

}  // namespace zumedo
