// SPDX-License-Identifier: MIT
// Shares: the entries of lines found on several threads at once, one consecutive share of the
// input each, which go to the store in input order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "store/entry_store.h"

namespace zumedo {

// The entries of lines found on several threads at once, one share of the input each: their
// keys made there, their indices counted from 0 within the share.
struct EntryShare {
  PodArray<Entry> entries;
  TextArena texts;  // caret forms longer than their lines, which go to the store with them
  // The x-convention lines kept as they came, by the index of their entry in the share.
  std::vector<std::pair<std::uint32_t, std::string_view>> linesAsRead;
  std::vector<std::unique_ptr<LongText>> longTexts;
  std::size_t longestText = 0;
};

// Adds the entry of a line to a share, with the first chunk of its key; touches no store, so
// each thread may fill its own.
// Throws TooManyEntries past the limit.
void addShareEntry(const Collator& collator, EntryShare& share, std::string_view text,
                   std::string_view asRead = {});
// Stores the shares' entries, in the shares' order after the entries stored before, as lines
// of the default mode: put in their buckets on a thread per share. Empties them.
void storeShares(EntryStore& store, std::vector<EntryShare>& shares);

}  // namespace zumedo
