// SPDX-License-Identifier: MIT
// Chunks of sixteen bytes of a line's sort key as two big-endian words: what the sort and the
// merge compare before they look at the lines themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "collation/sortkey.h"

namespace zumedo {

constexpr std::size_t kKeyChunkBytes = 16;
// A run of more entries than a tie range sorted at once is split by radix passes over the first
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
[[gnu::always_inline]] inline bool fillKeyChunk(const Collator& collator, std::string_view text,
                                                std::size_t chunk, std::uint64_t (&key)[2]) {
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

}  // namespace zumedo
