// SPDX-License-Identifier: MIT
// Filling shares on their threads and storing them.
#include "store/shares.h"

#include <algorithm>

#include "collation/key_chunk.h"

namespace zumedo {

// Turns lines into sort entries share by share, then joins the shares to one store. addShareEntry
// touches only its own share and numbers entries from 0 there; storeShares then takes the shares
// in order, giving each the store's running entry total as its index base, so indices follow input
// order. Texts are viewed, not copied, so their bytes must outlive the entries.
void addShareEntry(const Collator& collator, EntryShare& share, std::string_view text,
                   std::string_view asRead) {
  Entry entry{{0, 0},
              text.data(),
              static_cast<std::uint32_t>(text.size()),
              static_cast<std::uint32_t>(share.entries.size())};
  if (share.entries.size() >= kMostEntries) throw TooManyEntries();
  // A size equal to the marker must take this path too, or text() would read its bytes as a
  // LongText.
  if (text.size() >= kLongTextSize) {
    share.longTexts.push_back(std::make_unique<LongText>(LongText{text.data(), text.size()}));
    entry.data = reinterpret_cast<const char*>(share.longTexts.back().get());
    entry.size = kLongTextSize;
  }
  fillKeyChunk(collator, text, 0, entry.key);
  share.entries.push_back(entry);
  if (!asRead.empty()) share.linesAsRead.emplace_back(entry.index, asRead);
  share.longestText = std::max(share.longestText, text.size());
}

void storeShares(EntryStore& store, std::vector<EntryShare>& shares) {
  // Summed over all shares first, so the limit is checked before the store changes.
  std::uint64_t total = stateOf(store).entryTotal;
  for (const EntryShare& share : shares) total += share.entries.size();
  if (total >= kMostEntries) throw TooManyEntries();
  for (EntryShare& share : shares) {
    // Read before the entries may be moved away; the totals below still need it.
    const std::size_t size = share.entries.size();
    const std::uint64_t indexBase = stateOf(store).entryTotal;
    if (storedEntries(store).keyedShares.empty() && total < kBucketingStart) {
      // Few entries: copied after the first entries.
      for (Entry entry : share.entries) {
        // With 100 entries stored before, the share's entry 3 becomes 103.
        entry.index = static_cast<std::uint32_t>(indexBase + entry.index);
        storedEntries(store).firstEntries.push_back(entry);
      }
    } else if (size > 0) {
      storedEntries(store).keyedShares.push_back(KeyedShare{std::move(share.entries), indexBase});
    }
    // An x-convention line kept as it came is found by its entry's index in the store.
    for (const auto& [index, asRead] : share.linesAsRead) {
      const std::uint64_t entry = indexBase + index;
      if (stateOf(store).linesAsRead.size() <= entry) stateOf(store).linesAsRead.resize(entry + 1);
      stateOf(store).linesAsRead[entry] = asRead;
    }
    stateOf(store).entryTotal += size;
    stateOf(store).lineTotal += size;
    stateOf(store).longestText = std::max(stateOf(store).longestText, share.longestText);
    // Only the owning pointer moves; the record keeps its address, which entry.data holds.
    for (std::unique_ptr<LongText>& text : share.longTexts)
      stateOf(store).longTexts.push_back(std::move(text));
    // The share's caret forms live on in the store, behind its current chunk.
    for (std::unique_ptr<char[]>& chunk : share.texts.chunks)
      stateOf(store).arena.chunks.push_back(std::move(chunk));
    stateOf(store).arena.held += share.texts.held;
    share = EntryShare{};
  }
}

}  // namespace zumedo
