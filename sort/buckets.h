// SPDX-License-Identifier: MIT
// The buckets of a store being sorted: entries go to one of 65,536 by the first two bytes of their
// keys, so that each bucket can be sorted on its own. They lie one after the other in one array, in
// bucket order: the entries are counted by bucket first, on threads, and then each thread
// puts its consecutive part of them in the places the counts give it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "store/entry_store.h"

namespace zumedo {

// Below this many entries, keying and sorting them takes a few milliseconds, less than
// handing them to threads pays back.
constexpr std::uint64_t kThreadedSortFrom = 1 << 17;
static_assert(kThreadedSortFrom >= kBucketingStart, "entries sorted on threads are bucketed");

// The bucket of an entry from the first two bytes of its key. For a word of letters the first
// chunk of the key is made whole, in one step, where the general builder made two bytes in a
// fifth of the threads' time; for other texts the general builder makes those two bytes.
std::size_t bucketOfText(const Collator& collator, std::string_view text);

// Puts every entry of a store (the first entries, the shares keyed on threads, the entries
// stored without keys, which get theirs) in its bucket in `entries.bucketed`, on `threads`
// threads.
void bucketEntries(const RunContext& context, StoredEntries& entries, unsigned threads);

// Puts the entries of the shares and those stored without keys, with their keys, after the
// first entries, where one array holds them all.
void gatherFirstEntries(const Collator& collator, StoredEntries& entries);

}  // namespace zumedo
