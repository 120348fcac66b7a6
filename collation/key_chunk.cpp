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
    const TableLayout& table = collator.table;
    bool ended = false;
    const auto keyOfField = [&collator, &key, &ended](std::string_view field) {
      if (!letterKeyStartOf<false>(collator, field, key, ended)) return false;
      if (collator.reverse) {
        key[0] = ~key[0];
        key[1] = ~key[1];
      }
      return true;
    };
    // The field of a one-byte separator in one pass: cutting the line field by field took a
    // fifth of the instructions of a sort of the shuffled words as a table by its second field.
    if (!table.csv && table.separatorSize == 1) {
      if (keyOfField(separatedField(text, table.separator[0], table.keys[0].first))) return ended;
    } else {
      KeyTexts texts(table, text);  // the text of a quoted field of CSV may lie in its room
      std::string_view field;
      bool descending = false;
      if (texts.next(field, descending) && keyOfField(field)) return ended;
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
