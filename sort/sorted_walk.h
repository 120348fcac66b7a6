// SPDX-License-Identifier: MIT
// The one walk over a sorted store: its first entries, or its buckets one after the other, in
// output order. Every reader of the sorted order (the output, the threaded output, the runs written
// to disk, the merge) walks through it.
//
// What an entry holds once sorted: its key is the first chunk of its own key (sortEntryRange
// keeps it so whatever later chunks it sorted a tie range by), so that entries whose keys differ
// are of different groups, and the merge may order the heads of its sources by their keys
// before their texts. Equal entries are in input order.
#pragma once

#include <cstddef>
#include <span>

#include "store/entry_store.h"

namespace zumedo {

// Where a walk over the sorted entries stands.
struct SortedCursor {
  const EntryStore* store = nullptr;
  std::size_t array = 0;  // 0: the first entries; 1: the buckets
  std::size_t at = 0;     // in that array
};

inline SortedCursor sortedStart(const EntryStore& store) { return SortedCursor{&store, 0, 0}; }

// The entries from the cursor to the end of the array it stands in, consecutive in memory and
// in output order, after moving past arrays that are done; empty once the walk is over.
inline std::span<const Entry> entriesAhead(SortedCursor& c) {
  const StoredEntries& stored = storedEntries(*c.store);
  for (;;) {
    const PodArray<Entry>* entries = nullptr;
    if (c.array == 0) {
      entries = &stored.firstEntries;
    } else if (c.array == 1) {
      entries = &stored.bucketed;
    } else {
      return {};
    }
    if (c.at < entries->size())
      return std::span<const Entry>(entries->data() + c.at, entries->size() - c.at);
    ++c.array;
    c.at = 0;
  }
}

// The number of entries of the walk, and the cursor at entry `index` of it.
inline std::uint64_t sortedTotal(const EntryStore& store) {
  const StoredEntries& stored = storedEntries(store);
  return stored.firstEntries.size() + stored.bucketed.size();
}
inline SortedCursor sortedAt(const EntryStore& store, std::uint64_t index) {
  const std::size_t first = storedEntries(store).firstEntries.size();
  if (index < first) return SortedCursor{&store, 0, static_cast<std::size_t>(index)};
  return SortedCursor{&store, 1, static_cast<std::size_t>(index - first)};
}
inline const Entry& sortedEntryAt(const EntryStore& store, std::uint64_t index) {
  const StoredEntries& stored = storedEntries(store);
  const std::size_t first = stored.firstEntries.size();
  return index < first ? stored.firstEntries.data()[index] : stored.bucketed.data()[index - first];
}

// The next entry of the walk, which moves past it; null once the walk is over.
inline const Entry* nextSorted(SortedCursor& c) {
  const std::span<const Entry> ahead = entriesAhead(c);
  if (ahead.empty()) return nullptr;
  ++c.at;
  return ahead.data();
}

// Calls visit(entry) for the entries in order (after sortEntries) until it returns false;
// false when it did.
template <typename Visit>
bool visitEntries(const EntryStore& store, Visit visit) {
  SortedCursor cursor = sortedStart(store);
  for (std::span<const Entry> ahead; !(ahead = entriesAhead(cursor)).empty();) {
    for (std::size_t i = 0; i < ahead.size(); ++i) {
      // The texts lie in input order: fetch ahead of the walk through them in output order.
      constexpr std::size_t kAhead = 16;
      if (i + kAhead < ahead.size()) __builtin_prefetch(ahead[i + kAhead].data);
      if (!visit(ahead[i])) return false;
    }
    cursor.at += ahead.size();
  }
  return true;
}

}  // namespace zumedo
