// SPDX-License-Identifier: MIT
// Sorting the entries: an in-place radix sort on the first sixteen bytes of their keys and on
// their input order, then the runs whose sixteen bytes agree, by longer keys and at last by the
// comparison itself.
//
// The order is that of compareEntries, with equal entries in input order. Entries hold the
// first chunk of their key; longer keys are built only for the runs that need them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "collation/sortkey.h"

namespace zumedo {

// A text of 2^32 - 1 bytes or more, which an entry reaches through this record.
struct LongText {
  const char* data;
  std::uint64_t size;
};
constexpr std::uint32_t kLongTextSize = 0xFFFFFFFFu;

// One line, or in the merging modes one group of equal lines shown by its first line, with
// the part of its sort key that the next sorting step looks at. 32 bytes, so that the radix
// sort moves few; the rare text too long for a 32-bit size is reached through a LongText.
struct Entry {
  std::uint64_t key[2];  // sixteen bytes of the sort key, big-endian, inverted for reverse order
  const char* data;      // caret form, or a LongText when size is kLongTextSize
  std::uint32_t size;
  std::uint32_t index;   // input order: the last tie-break, and the slot of the count
  std::string_view text() const {
    if (size != kLongTextSize) [[likely]] return std::string_view(data, size);
    const auto* longText = reinterpret_cast<const LongText*>(data);
    return std::string_view(longText->data, longText->size);
  }
};

constexpr std::size_t kKeyChunkBytes = 16;
// A run of more entries than a tie run sorted at once is split by radix passes over the first
// five chunks of its keys, 80 bytes; entries whose keys agree that far are ordered by the
// comparison. Five rather than four: a million lines equal in their first 64 key bytes took
// 2.2 s with four and take 0.65 s, while lines that share a 1 KB start, which no number of
// chunks tells apart, pay one pass more (0.57 s to 0.62 s for 100,000 of them).
constexpr std::size_t kSortedKeyChunks = 5;

// Bytes [16 * chunk, 16 * chunk + 16) of the sort key of `text` into key[], inverted for
// reverse order; true when the key ends within them or before. `chunk` is below
// kSortedKeyChunks. The first chunk of a text of letters is built at once; fillKeyChunkOfKey
// builds any chunk from the key as the general builder writes it.
bool fillKeyChunkOfKey(const Collator& collator, std::string_view text, std::size_t chunk,
                       std::uint64_t (&key)[2]);
inline bool fillKeyChunk(const Collator& collator, std::string_view text, std::size_t chunk,
                         std::uint64_t (&key)[2]) {
  bool ended = false;
  if (chunk == 0 && letterKeyStart(collator, text, key, ended)) {
    if (collator.reverse) {
      key[0] = ~key[0];
      key[1] = ~key[1];
    }
    return ended;
  }
  return fillKeyChunkOfKey(collator, text, chunk, key);
}

// The first bytes of an entry's key, for ordering a run of entries whose first chunks agree.
constexpr std::size_t kTieKeyBytes = 64;
struct TieKey {
  unsigned char bytes[kTieKeyBytes];
  bool ended;
  std::uint32_t at;  // position in the run
};

// The counters of one level of the radix sort.
struct RadixCounters {
  std::size_t count[256];
  std::size_t next[256];
  std::size_t end[256];
};

// Work space that one sort reuses from range to range.
struct SortScratch {
  std::vector<TieKey> keys;
  std::vector<Entry> moved;
  std::vector<RadixCounters> radix;  // one a level of the radix sort
};

// Puts entries [first, first + n) in order. Each holds the first chunk of its key, and all
// agree in the first `sharedBytes` bytes of it (0, or 2 for the entries of one bucket).
// Throws std::bad_alloc when memory runs out.
//
// After it, every entry still holds the first chunk of its own key, whatever later chunks the
// sort looked at: the merge of runs orders its sources' heads by that chunk before their
// texts, and the output tells groups apart by it. The debug build checks this.
void sortEntryRange(Entry* first, std::size_t n, std::size_t sharedBytes,
                    const Collator& collator, SortScratch& scratch);

// Whether each of entries [first, first + n) holds the first chunk of its key.
bool keysHoldFirstChunk(const Entry* first, std::size_t n, const Collator& collator);

}  // namespace zumedo
