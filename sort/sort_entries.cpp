// SPDX-License-Identifier: MIT
// The entries of a store sorted: in one array on one thread, else in their buckets, a range of
// buckets on each thread.
#include "sort/sort_entries.h"

#include <vector>

#include "base/threads.h"
#include "sort/buckets.h"
#include "sort/entry_sort.h"

namespace zumedo {

void sortEntries(const RunContext& context, EntryStore& store) {
  dropGroupIndex(store);
  StoredEntries& stored = storedEntries(store);
  const std::uint64_t total = entryTotal(store);
  // Buckets would take the entries' memory a second time, which doubled the system time of a
  // run on the shuffled word list on one thread (34 to 68 ms) for 3 % fewer instructions: one
  // thread, and few entries, sort in one array.
  if (context.settings.threads <= 1 || total < kBucketingStart) {
    gatherFirstEntries(context.collator, stored);
    SortScratch scratch;
    sortEntryRange(stored.firstEntries.data(), stored.firstEntries.size(), 0, context.collator,
                   scratch);
    return;
  }
  const unsigned threads = total < kThreadedSortFrom ? 1 : context.settings.threads;
  bucketEntries(context, stored, threads);
  // The entries of a bucket share the first two bytes of their keys. Each bucket is sorted on
  // its own, so threads that share nothing can take ranges of them.
  const std::vector<std::uint64_t>& starts = stored.bucketStarts;
  Entry* const entries = stored.bucketed.data();
  // Ranges of buckets with about as many entries each, in order.
  std::vector<std::size_t> bounds{0};
  const std::uint64_t share = total / threads + 1;
  for (std::size_t b = 0; b < kBucketCount; ++b)
    if (starts[b + 1] >= share * bounds.size() && bounds.size() < threads) bounds.push_back(b + 1);
  bounds.push_back(kBucketCount);
  runShares(context.workers.get(), bounds.size() - 1, [&](std::size_t t) {
    SortScratch own;
    for (std::size_t b = bounds[t]; b < bounds[t + 1]; ++b)
      sortEntryRange(entries + starts[b], static_cast<std::size_t>(starts[b + 1] - starts[b]), 2,
                     context.collator, own);
  });
}

}  // namespace zumedo
