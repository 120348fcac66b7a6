// SPDX-License-Identifier: MIT
// The buckets of a store sorted on threads, a range of buckets each.
#include "sort/sort_entries.h"

#include <vector>

#include "base/threads.h"
#include "sort/entry_sort.h"
#include "store/buckets.h"

namespace zumedo {

void sortEntries(EntryStore& store) {
  store.groups = GroupIndex{};
  bucketFirstEntries(store);
  placeUnkeyedEntries(store);
  bucketFirstEntries(store);  // when those were few enough for one thread, they came last
  SortScratch scratch;
  sortEntryRange(store.firstEntries.data(), store.firstEntries.size(), 0, store.collator, scratch);
  // The entries of a bucket share the first two bytes of their keys. Each bucket is sorted on
  // its own, so threads that share nothing can take ranges of them.
  std::vector<PodArray<Entry>>& buckets = store.buckets;
  const unsigned threads = store.entryTotal < kThreadedSortFrom ? 1 : store.settings.threads;
  if (threads <= 1 || buckets.empty()) {
    for (PodArray<Entry>& bucket : buckets)
      sortEntryRange(bucket.data(), bucket.size(), 2, store.collator, scratch);
    return;
  }
  // Ranges of buckets with about as many entries each, in order.
  std::vector<std::size_t> bounds{0};
  const std::uint64_t share = store.entryTotal / threads + 1;
  std::uint64_t filled = 0;
  for (std::size_t b = 0; b < buckets.size(); ++b) {
    filled += buckets[b].size();
    if (filled >= share * bounds.size() && bounds.size() < threads) bounds.push_back(b + 1);
  }
  bounds.push_back(buckets.size());
  runShares(store.workers.get(), bounds.size() - 1, [&store, &buckets, &bounds](std::size_t t) {
    SortScratch own;
    for (std::size_t b = bounds[t]; b < bounds[t + 1]; ++b)
      sortEntryRange(buckets[b].data(), buckets[b].size(), 2, store.collator, own);
  });
}

}  // namespace zumedo
