// SPDX-License-Identifier: MIT
// The entries of a store sorted: in one array on one thread, else in their buckets, a range of
// buckets on each thread.
#include "sort/sort_entries.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "base/threads.h"
#include "sort/buckets.h"
#include "sort/entry_sort.h"

namespace zumedo {

namespace {

// A range of bucketed entries that a thread sorts apart, whose keys share `sharedBytes` bytes.
struct Range {
  std::uint64_t start;
  std::uint64_t end;
  std::size_t sharedBytes;
};

// Cuts the range until no part has more than `most` entries, by their next key byte and the
// next, its parts in order into `into`.
void cutRange(Entry* entries, std::uint64_t most, Range whole, std::vector<Range>& into) {
  std::vector<Range> cut{whole};  // a range being cut, its parts in order
  while (!cut.empty()) {
    const Range range = cut.back();
    cut.pop_back();
    const std::uint64_t size = range.end - range.start;
    if (size <= most || range.sharedBytes >= kKeyChunkBytes) {
      into.push_back(range);
      continue;
    }
    std::array<std::size_t, 257> parts;
    partByKeyByte(entries + range.start, static_cast<std::size_t>(size),
                  static_cast<int>(range.sharedBytes), parts);
    // Last part first: the parts come off the back in order.
    for (std::size_t d = 256; d-- > 0;)
      if (parts[d + 1] > parts[d])
        cut.push_back({range.start + parts[d], range.start + parts[d + 1], range.sharedBytes + 1});
  }
}

// The ranges that threads sort apart: the buckets, and a range of more than `most` entries cut
// into its parts by its next key byte, and those again, so that no thread takes much more than
// its share. The buckets of the a tergo order are the last two letters of their words, and
// 18 % of the shuffled word list ends in "jn": that bucket, sorted whole on one of eight
// threads, took 1.43 times the forward sort's time.
std::vector<Range> rangesOf(const RunContext& context, StoredEntries& stored, unsigned threads,
                            std::uint64_t most) {
  const std::vector<std::uint64_t>& starts = stored.bucketStarts;
  Entry* const entries = stored.bucketed.data();
  // The buckets too large are cut on the threads, a bucket at a time, each into parts of its
  // own, which then take its place among the ranges: cut on this thread, they took 2 of the
  // 17 ms of the sort of the shuffled word list on eight threads, and 0.19 of the 1.5 s of the
  // first run of 90 shuffled copies.
  std::vector<std::size_t> large;
  for (std::size_t b = 0; b < kBucketCount; ++b)
    if (starts[b + 1] - starts[b] > most) large.push_back(b);
  std::vector<std::vector<Range>> partsOf(large.size());
  std::atomic<std::size_t> nextLarge{0};
  runShares(context.workers.get(), std::min<std::size_t>(threads, large.size()), [&](std::size_t) {
    for (std::size_t i = nextLarge.fetch_add(1, std::memory_order_relaxed); i < large.size();
         i = nextLarge.fetch_add(1, std::memory_order_relaxed))
      cutRange(entries, most, {starts[large[i]], starts[large[i] + 1], 2}, partsOf[i]);
  });
  std::vector<Range> ranges;
  ranges.reserve(kBucketCount);
  for (std::size_t b = 0, i = 0; b < kBucketCount; ++b) {
    if (starts[b + 1] == starts[b]) continue;
    if (i < large.size() && large[i] == b) {
      ranges.insert(ranges.end(), partsOf[i].begin(), partsOf[i].end());
      ++i;
    } else {
      ranges.push_back({starts[b], starts[b + 1], 2});
    }
  }
  return ranges;
}

}  // namespace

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
  // its own, so threads that share nothing can take ranges of them: a range of more than a
  // quarter of a share is cut.
  Entry* const entries = stored.bucketed.data();
  const std::uint64_t share = total / threads + 1;
  const std::uint64_t most = threads <= 1 ? UINT64_MAX : share / 4;
  const std::vector<Range> ranges = rangesOf(context, stored, threads, most);
  // Runs of ranges with about as many entries each, in order.
  std::vector<std::size_t> bounds{0};
  for (std::size_t r = 0; r < ranges.size(); ++r)
    if (ranges[r].end >= share * bounds.size() && bounds.size() < threads) bounds.push_back(r + 1);
  bounds.push_back(ranges.size());
  runShares(context.workers.get(), bounds.size() - 1, [&](std::size_t t) {
    SortScratch own;
    for (std::size_t r = bounds[t]; r < bounds[t + 1]; ++r)
      sortEntryRange(entries + ranges[r].start,
                     static_cast<std::size_t>(ranges[r].end - ranges[r].start),
                     ranges[r].sharedBytes, context.collator, own);
  });
}

}  // namespace zumedo
