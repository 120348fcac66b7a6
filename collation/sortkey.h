// Binary sort keys: byte strings whose memcmp order is the order of compareLines.
//
// A key is a fixed number of segments, each ended by a 0 byte that sorts below every byte a
// segment holds. In the letter modes: the upper-cased sort letters up to the key's end, the
// weights up to the first byte of weight 0, the bytes up to the first control byte. In the
// Ascii mode: the bytes up to the key's end, and, when a delimiter is set, the bytes up to the
// first control byte. With a column key, the key of the column comes first and the key of the
// whole line after it. Keys are prefix-free, so a key cut short and padded with zeros never
// orders two lines against their full keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "collation/compare.h"

namespace zumedo {

// Writes at most `limit` bytes of the key of `text` (no column) to `out`; returns how many.
std::size_t buildSortKey(SortMode mode, std::string_view text, unsigned char* out,
                         std::size_t limit);

// The bytes from the 0-based column on; empty when the line is shorter, the line itself when
// `columnOffset` is 0 or less.
inline std::string_view columnText(std::string_view line, long long columnOffset) {
  if (columnOffset <= 0) return line;
  const auto offset = static_cast<unsigned long long>(columnOffset);
  return offset >= line.size() ? std::string_view() : line.substr(offset);
}

// The first eight bytes of the full key of a line (column key first when there is one), read
// as a big-endian number: a smaller prefix always means an earlier line.
std::uint64_t sortKeyPrefix(SortMode mode, std::string_view line, long long columnOffset);

// Writes the first `limit` bytes of the full key of a line (column key first) to `out`,
// zero-padded; true when the key ends within them.
bool sortKeyBytes(SortMode mode, std::string_view line, long long columnOffset,
                  unsigned char* out, std::size_t limit);

// Bytes [8 * chunk, 8 * chunk + 8) of the same key, zero-padded; `ended` tells whether the key
// ends within them. Two lines whose keys agree up to a chunk in which they end are one entry.
std::uint64_t sortKeyChunk(SortMode mode, std::string_view line, long long columnOffset,
                           std::size_t chunk, bool& ended);

// The order of two lines with an optional column key and the reverse flag; 0 only when the
// lines are one entry.
inline ComparisonResult compareEntries(SortMode mode, std::string_view a, std::string_view b,
                                       long long columnOffset, bool reverse) {
  ComparisonResult r = 0;
  if (columnOffset > 0)
    r = compareLines(mode, columnText(a, columnOffset), columnText(b, columnOffset));
  if (r == 0) r = compareLines(mode, a, b);
  return reverse ? -r : r;
}

}  // namespace zumedo
