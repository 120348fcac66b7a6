// SPDX-License-Identifier: MIT
// Putting entries in their buckets by the first two bytes of their keys, on threads.
#include "sort/buckets.h"

#include <algorithm>
#include <cstring>

#include "base/memory.h"
#include "base/threads.h"
#include "collation/key_chunk.h"

namespace zumedo {

namespace {

// The bytes of entries that are placed in their buckets between two givings back of their
// memory: a megabyte. Without them the entries took their memory twice at the end of the
// placing (ten copies of the word list peaked at 645 MB instead of 476 MB).
constexpr std::size_t kReleasedBytes = 1 << 20;

// Consecutive entries in input order: with their keys (`keyed`) or without (`unkeyed`); the
// entry at i has the index indexBase + its own.
struct EntrySource {
  const Entry* keyed = nullptr;
  const UnkeyedEntry* unkeyed = nullptr;
  std::size_t size = 0;
  std::uint64_t indexBase = 0;
};

// The store's entries, in arrays of consecutive lines; `earlier`, those it had put in their
// buckets before. Their order does not matter: the sort orders equal keys by their indices.
std::vector<EntrySource> sourcesOf(const StoredEntries& entries, const PodArray<Entry>& earlier) {
  std::vector<EntrySource> sources;
  if (earlier.size() > 0)
    sources.push_back(EntrySource{earlier.data(), nullptr, earlier.size(), 0});
  if (entries.firstEntries.size() > 0)
    sources.push_back(
        EntrySource{entries.firstEntries.data(), nullptr, entries.firstEntries.size(), 0});
  for (const KeyedShare& share : entries.keyedShares)
    sources.push_back(
        EntrySource{share.entries.data(), nullptr, share.entries.size(), share.indexBase});
  if (entries.unkeyed.size() > 0)
    sources.push_back(EntrySource{nullptr, entries.unkeyed.data(), entries.unkeyed.size(), 0});
  return sources;
}

// Calls visit(source, from, to) for the parts of the sources that positions [first, last) of
// all their entries, one after the other, cover.
template <typename Visit>
void forEachPart(const std::vector<EntrySource>& sources, std::uint64_t first, std::uint64_t last,
                 const Visit& visit) {
  std::uint64_t start = 0;  // of the source in the positions
  for (const EntrySource& source : sources) {
    const std::uint64_t end = start + source.size;
    if (end > first && start < last) {
      visit(source, static_cast<std::size_t>(std::max(first, start) - start),
            static_cast<std::size_t>(std::min(last, end) - start));
    }
    if (end >= last) return;
    start = end;
  }
}

// The bucket of the source's entry at i: of its key, or of its text's for one without.
inline std::size_t bucketAt(const Collator& collator, const EntrySource& source, std::size_t i) {
  if (source.keyed != nullptr) return bucketOf(source.keyed[i]);
  const UnkeyedEntry& u = source.unkeyed[i];
  return bucketOfText(collator, Entry{{0, 0}, u.data, u.size, u.index}.text());
}

// The source's entry at i with its key and its index in the store.
inline Entry entryAt(const Collator& collator, const EntrySource& source, std::size_t i) {
  if (source.keyed != nullptr) {
    Entry entry = source.keyed[i];
    entry.index = static_cast<std::uint32_t>(source.indexBase + entry.index);
    return entry;
  }
  const UnkeyedEntry& u = source.unkeyed[i];
  Entry entry{{0, 0}, u.data, u.size, static_cast<std::uint32_t>(source.indexBase + u.index)};
  // The bucket counted, from the same key: the places counted hold exactly the part.
  fillKeyChunk(collator, entry.text(), 0, entry.key);
  return entry;
}

void releaseSources(StoredEntries& entries) {
  entries.firstEntries = PodArray<Entry>();
  entries.keyedShares.clear();
  entries.unkeyed = PodArray<UnkeyedEntry>();
}

}  // namespace

std::size_t bucketOfText(const Collator& collator, std::string_view text) {
  std::uint64_t key[2];
  bool ended = false;
  if (letterKeyStart(collator, text, key, ended))
    return (collator.reverse ? ~key[0] : key[0]) >> 48;
  // Two bytes of the key are all a bucket takes: the general builder stops there.
  unsigned char bytes[2];
  sortKeyBytes(collator, text, bytes, 2);
  const std::size_t bucket = std::size_t{bytes[0]} << 8 | bytes[1];
  return collator.reverse ? bucket ^ 0xFFFF : bucket;
}

void bucketEntries(const RunContext& context, StoredEntries& entries, unsigned threads) {
  const PodArray<Entry> earlier = std::move(entries.bucketed);
  const std::vector<EntrySource> sources = sourcesOf(entries, earlier);
  std::uint64_t total = 0;
  for (const EntrySource& source : sources) total += source.size;
  const std::size_t parts = std::max(1u, threads);
  const auto partStart = [total, parts](std::size_t t) { return total * t / parts; };
  // Per part, the count of its entries in each bucket, and then the place of its next one
  // there. Positions stay below kMostEntries.
  PodArray<std::uint32_t> places;
  places.resize(parts * kBucketCount);
  WorkerPool* const workers = context.workers.get();
  const Collator& collator = context.collator;
  runShares(workers, parts, [&](std::size_t t) {
    std::uint32_t* const count = places.data() + t * kBucketCount;
    std::memset(count, 0, kBucketCount * sizeof(std::uint32_t));
    forEachPart(sources, partStart(t), partStart(t + 1),
                [&](const EntrySource& source, std::size_t from, std::size_t to) {
                  for (std::size_t i = from; i < to; ++i) ++count[bucketAt(collator, source, i)];
                });
  });
  // Each bucket's start, and within it the place of each part's first entry, after those of
  // the parts before it: a range of buckets on each thread.
  std::vector<std::uint64_t>& starts = entries.bucketStarts;
  starts.assign(kBucketCount + 1, 0);
  const auto bucketRange = [parts](std::size_t t) { return kBucketCount * t / parts; };
  runShares(workers, parts, [&](std::size_t t) {
    for (std::size_t b = bucketRange(t); b < bucketRange(t + 1); ++b) {
      std::uint64_t size = 0;
      for (std::size_t p = 0; p < parts; ++p) size += places[p * kBucketCount + b];
      starts[b + 1] = size;
    }
  });
  for (std::size_t b = 0; b < kBucketCount; ++b) starts[b + 1] += starts[b];
  runShares(workers, parts, [&](std::size_t t) {
    for (std::size_t b = bucketRange(t); b < bucketRange(t + 1); ++b) {
      std::uint64_t next = starts[b];
      for (std::size_t p = 0; p < parts; ++p) {
        std::uint32_t& place = places[p * kBucketCount + b];
        const std::uint32_t count = place;
        place = static_cast<std::uint32_t>(next);
        next += count;
      }
    }
  });
  entries.bucketed.resizeForScatter(static_cast<std::size_t>(total));
  Entry* const bucketed = entries.bucketed.data();
  runShares(workers, parts, [&](std::size_t t) {
    std::uint32_t* const place = places.data() + t * kBucketCount;
    forEachPart(sources, partStart(t), partStart(t + 1),
                [&](const EntrySource& source, std::size_t from, std::size_t to) {
                  // Gives back the pages of the entries placed, a megabyte at a time.
                  const std::size_t perRelease =
                      kReleasedBytes /
                      (source.keyed != nullptr ? sizeof(Entry) : sizeof(UnkeyedEntry));
                  std::size_t released = from;
                  for (std::size_t i = from; i < to; ++i) {
                    if (i - released == perRelease) {
                      if (source.keyed != nullptr)
                        releasePagesWithin(source.keyed + released, source.keyed + i);
                      else
                        releasePagesWithin(source.unkeyed + released, source.unkeyed + i);
                      released = i;
                    }
                    const Entry entry = entryAt(collator, source, i);
                    bucketed[place[bucketOf(entry)]++] = entry;
                  }
                });
  });
  releaseSources(entries);
}

void gatherFirstEntries(const Collator& collator, StoredEntries& entries) {
  if (entries.keyedShares.empty() && entries.unkeyed.size() == 0 && entries.bucketed.size() == 0)
    return;
  const PodArray<Entry> earlier = std::move(entries.bucketed);
  const std::vector<EntrySource> sources = sourcesOf(entries, earlier);
  std::size_t total = 0;
  for (const EntrySource& source : sources) total += source.size;
  PodArray<Entry> all;
  all.reserve(total);
  for (const EntrySource& source : sources)
    for (std::size_t i = 0; i < source.size; ++i) all.push_back(entryAt(collator, source, i));
  releaseSources(entries);
  entries.firstEntries = std::move(all);
}

}  // namespace zumedo
