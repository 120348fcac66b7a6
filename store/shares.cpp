// SPDX-License-Identifier: MIT
// Filling shares on their threads and storing them.
#include "store/shares.h"

#include <algorithm>

#include "collation/key_chunk.h"
#include "store/buckets.h"

namespace zumedo {

void addShareEntry(const Collator& collator, EntryShare& share, std::string_view text,
                   std::string_view asRead) {
  Entry entry{{0, 0},
              text.data(),
              static_cast<std::uint32_t>(text.size()),
              static_cast<std::uint32_t>(share.entries.size())};
  if (share.entries.size() >= kMostEntries) throw TooManyEntries();
  if (text.size() >= kLongTextSize) {
    share.longTexts.push_back(std::make_unique<LongText>(LongText{text.data(), text.size()}));
    entry.data = reinterpret_cast<const char*>(share.longTexts.back().get());
    entry.size = kLongTextSize;
  }
  fillKeyChunk(collator, text, 0, entry.key);
  share.entries.push_back(entry);
  if (!asRead.empty()) share.linesAsRead.emplace_back(entry.index, asRead);
  ++share.bucketCounts[bucketOf(entry)];
  share.longestText = std::max(share.longestText, text.size());
}

void storeShares(EntryStore& store, std::vector<EntryShare>& shares) {
  std::uint64_t total = store.entryTotal;
  std::vector<ShareToPlace> toPlace;
  for (EntryShare& share : shares) {
    toPlace.push_back(ShareToPlace{nullptr, share.entries.data(), share.entries.size(), total,
                                   &share.bucketCounts});
    total += share.entries.size();
  }
  if (total >= kMostEntries) throw TooManyEntries();
  if (store.buckets.empty() && total < kBucketingStart) {
    // Few entries: after the first entries, without buckets.
    for (const ShareToPlace& share : toPlace) {
      for (std::size_t i = 0; i < share.size; ++i) {
        Entry entry = share.keyed[i];
        entry.index = static_cast<std::uint32_t>(share.indexBase + entry.index);
        store.firstEntries.push_back(entry);
      }
    }
  } else {
    placeShares(store, toPlace);
  }
  for (EntryShare& share : shares) {
    // An x-convention line kept as it came is found by its entry's index in the store.
    for (const auto& [index, asRead] : share.linesAsRead) {
      const std::uint64_t entry = store.entryTotal + index;
      if (store.linesAsRead.size() <= entry) store.linesAsRead.resize(entry + 1);
      store.linesAsRead[entry] = asRead;
    }
    store.entryTotal += share.entries.size();
    store.lineTotal += share.entries.size();
    store.longestText = std::max(store.longestText, share.longestText);
    for (std::unique_ptr<LongText>& text : share.longTexts)
      store.longTexts.push_back(std::move(text));
    // The share's caret forms live on in the store, behind its current chunk.
    for (std::unique_ptr<char[]>& chunk : share.texts.chunks)
      store.arena.chunks.push_back(std::move(chunk));
    store.arena.held += share.texts.held;
    share = EntryShare{};
  }
}

}  // namespace zumedo
