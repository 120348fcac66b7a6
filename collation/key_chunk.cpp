// SPDX-License-Identifier: MIT
// Key chunks from the key as the general builder writes it.
#include "collation/key_chunk.h"

#include <cassert>
#include <cstring>

namespace zumedo {

bool fillKeyChunkOfKey(const Collator& collator, std::string_view text, std::size_t chunk,
                       std::uint64_t (&key)[2]) {
  assert(chunk < kSortedKeyChunks);
  if (chunk == 0 && collator.plainFieldKey) {
    KeyTexts texts(collator.table, text);
    std::string_view field;
    bool descending = false;
    bool ended = false;
    if (texts.next(field, descending) && letterKeyStartOf<false>(collator, field, key, ended)) {
      if (collator.reverse) {
        key[0] = ~key[0];
        key[1] = ~key[1];
      }
      return ended;
    }
  }
  unsigned char bytes[kSortedKeyChunks * kKeyChunkBytes];
  const std::size_t limit = (chunk + 1) * kKeyChunkBytes;
  const bool ended = sortKeyBytes(collator, text, bytes, limit);
  for (std::size_t half = 0; half < 2; ++half) {
    std::uint64_t value;
    std::memcpy(&value, bytes + chunk * kKeyChunkBytes + 8 * half, 8);
    value = __builtin_bswap64(value);  // big-endian: the first key byte is the most significant
    key[half] = collator.reverse ? ~value : value;
  }
  return ended;
}

}  // namespace zumedo
