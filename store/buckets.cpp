// SPDX-License-Identifier: MIT
// Putting entries in their buckets by the first two bytes of their keys, on threads.
#include "store/buckets.h"

#include <algorithm>

#include "base/memory.h"
#include "base/threads.h"
#include "collation/key_chunk.h"

namespace zumedo {

namespace {

// The bytes of entries that are placed in their buckets between two givings back of their
// memory: a megabyte. Without them the entries took their memory twice at the end of the
// placing (ten copies of the word list peaked at 645 MB instead of 476 MB).
constexpr std::size_t kReleasedBytes = 1 << 20;
constexpr std::size_t kReleasedEntries = kReleasedBytes / sizeof(UnkeyedEntry);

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

// Gives the shares' entries their keys and puts them in their buckets, each share on a thread
// of its own: the buckets grow once, and each share's entries go to the places its counts give
// it, after those of the shares before it, so that every bucket still holds its entries in
// input order. Which thread keyed what leaves no trace.
void placeShares(EntryStore& store, const std::vector<ShareToPlace>& shares) {
  if (store.buckets.empty()) {
    store.buckets.resize(kBucketCount);
    for (const Entry& e : store.firstEntries) store.buckets[bucketOf(e)].push_back(e);
    store.firstEntries = PodArray<Entry>();
  }
  for (std::size_t b = 0; b < kBucketCount; ++b) {
    std::size_t next = store.buckets[b].size();
    for (const ShareToPlace& share : shares) {
      std::size_t& place = (*share.places)[b];
      const std::size_t count = place;
      place = next;
      next += count;
    }
    store.buckets[b].resize(next);
  }
  runShares(store.workers.get(), shares.size(), [&store, &shares](std::size_t t) {
    const ShareToPlace& share = shares[t];
    std::vector<std::size_t>& place = *share.places;
    // Gives back the pages of the entries placed, a megabyte at a time.
    const auto placeAll = [&store, &place, &share](const auto* source, std::size_t perRelease,
                                                   const auto& entryAt) {
      std::size_t released = 0;
      for (std::size_t i = 0; i < share.size; ++i) {
        if (i - released == perRelease) {
          releasePagesWithin(source + released, source + i);
          released = i;
        }
        const Entry entry = entryAt(i);
        const std::size_t b = bucketOf(entry);
        store.buckets[b][place[b]++] = entry;
      }
    };
    if (share.keyed != nullptr) {
      placeAll(share.keyed, kReleasedBytes / sizeof(Entry), [&share](std::size_t i) {
        Entry entry = share.keyed[i];
        entry.index = static_cast<std::uint32_t>(share.indexBase + entry.index);
        return entry;
      });
    } else {
      placeAll(share.first, kReleasedEntries, [&store, &share](std::size_t i) {
        const UnkeyedEntry& u = share.first[i];
        Entry entry{{0, 0}, u.data, u.size, static_cast<std::uint32_t>(share.indexBase + u.index)};
        // The bucket counted, from the same key: the places counted hold exactly the share.
        fillKeyChunk(store.collator, entry.text(), 0, entry.key);
        return entry;
      });
    }
  });
}

// Gives the entries stored without keys their keys and puts them in their buckets: on one
// thread for a few, else in consecutive shares, each counted and then placed on a thread of
// its own.
void placeUnkeyedEntries(EntryStore& store) {
  PodArray<UnkeyedEntry> unkeyed = std::move(store.unkeyed);
  const std::size_t n = unkeyed.size();
  const unsigned threads = n < kThreadedSortFrom ? 1 : store.settings.threads;
  if (threads <= 1) {
    for (const UnkeyedEntry& u : unkeyed) {
      Entry entry{{0, 0}, u.data, u.size, u.index};
      fillKeyChunk(store.collator, entry.text(), 0, entry.key);
      placeEntry(store, entry);
    }
    return;
  }
  std::vector<std::vector<std::size_t>> places(threads, std::vector<std::size_t>(kBucketCount));
  std::vector<ShareToPlace> shares;
  for (unsigned t = 0; t < threads; ++t) {
    const std::size_t from = n / threads * t;
    const std::size_t to = t + 1 == threads ? n : n / threads * (t + 1);
    shares.push_back(ShareToPlace{unkeyed.data() + from, nullptr, to - from, 0, &places[t]});
  }
  runShares(store.workers.get(), threads, [&store, &shares](std::size_t t) {
    const ShareToPlace& share = shares[t];
    std::vector<std::size_t>& count = *share.places;
    for (std::size_t i = 0; i < share.size; ++i) {
      const UnkeyedEntry& u = share.first[i];
      ++count[bucketOfText(store.collator, Entry{{0, 0}, u.data, u.size, u.index}.text())];
    }
  });
  placeShares(store, shares);
}

// Puts the entries stored with their keys in their buckets, counted first, so that each bucket
// takes its memory once: pushing each entry to its bucket as it came cost a copy of most
// buckets at each doubling, and a tenth of the instructions of a run. Few entries, and those
// that one thread sorts, stay in their array and are sorted there: buckets would take their
// memory a second time, which doubled the system time of a run on the shuffled word list (34
// to 68 ms) for 3 % fewer instructions.
void bucketFirstEntries(EntryStore& store) {
  if (store.firstEntries.size() < kBucketingStart || !store.buckets.empty()) return;
  if (store.settings.threads <= 1) return;
  const PodArray<Entry> entries = std::move(store.firstEntries);
  std::vector<std::size_t> place(kBucketCount);
  for (const Entry& e : entries) ++place[bucketOf(e)];
  store.buckets.resize(kBucketCount);
  for (std::size_t b = 0; b < kBucketCount; ++b) {
    store.buckets[b].resize(place[b]);
    place[b] = 0;
  }
  constexpr std::size_t kReleasedAtOnce = kReleasedBytes / sizeof(Entry);
  std::size_t released = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i - released == kReleasedAtOnce) {
      releasePagesWithin(entries.data() + released, entries.data() + i);
      released = i;
    }
    const std::size_t b = bucketOf(entries[i]);
    store.buckets[b][place[b]++] = entries[i];
  }
}

}  // namespace zumedo
