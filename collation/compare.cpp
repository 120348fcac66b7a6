// SPDX-License-Identifier: MIT
// The comparisons over byte strings; a position past the end of a text reads as NUL.
#include "collation/compare.h"

#include <cstddef>

#include "collation/weights.h"

namespace zumedo {

namespace {

inline unsigned char byteAt(std::string_view text, std::size_t i) {
  return i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
}

// The next byte the letter comparison looks at, upper-cased; sets `ended` at the end of the key.
inline unsigned char nextLetter(std::string_view text, std::size_t& pos, unsigned char delimiter,
                                bool& ended) {
  for (;;) {
    const unsigned char x = toUpperAscii(byteAt(text, pos));
    ++pos;
    if (x < 0x20 || x == delimiter) {
      ended = true;
      return x;
    }
    if (isSortLetter(x)) return x;
  }
}

ComparisonResult compareBytes(std::string_view a, std::string_view b, unsigned char delimiter) {
  for (std::size_t i = 0;; ++i) {
    const unsigned char x = byteAt(a, i);
    const unsigned char y = byteAt(b, i);
    const bool aEnded = x < 0x20 || (delimiter != 0 && x == delimiter);
    const bool bEnded = y < 0x20 || (delimiter != 0 && y == delimiter);
    if (aEnded) return bEnded ? 0 : -1;
    if (bEnded) return 1;
    if (x != y) return x > y ? 1 : -1;
  }
}

}  // namespace

ComparisonResult compareLetters(std::string_view a, std::string_view b, unsigned char delimiter) {
  std::size_t i = 0;
  std::size_t j = 0;
  for (;;) {
    bool aEnded = false;
    bool bEnded = false;
    const unsigned char x = nextLetter(a, i, delimiter, aEnded);
    const unsigned char y = nextLetter(b, j, delimiter, bEnded);
    if (x == y && !aEnded && !bEnded) continue;
    if (aEnded && bEnded) return compareWeights(a, b);
    if (aEnded) return -1;
    if (bEnded) return 1;
    return x > y ? 1 : -1;
  }
}

ComparisonResult compareWeights(std::string_view a, std::string_view b) {
  for (std::size_t i = 0;; ++i) {
    const unsigned wa = tieBreakWeights[byteAt(a, i)];
    const unsigned wb = tieBreakWeights[byteAt(b, i)];
    if (wa == wb && wa != 0) continue;
    if (wa == 0) return wb == 0 ? 0 : -1;
    if (wb == 0) return 1;
    return wa > wb ? 1 : -1;
  }
}

ComparisonResult compareBytesToKeyEnd(std::string_view a, std::string_view b,
                                      unsigned char delimiter) {
  return compareBytes(a, b, delimiter);
}

ComparisonResult compareBytesToLineEnd(std::string_view a, std::string_view b) {
  return compareBytes(a, b, 0);
}

ComparisonResult compareLines(SortMode mode, std::string_view a, std::string_view b,
                              unsigned char delimiter) {
  const ComparisonResult r = compareKeys(mode, a, b, delimiter);
  if (r != 0) return r;
  if (mode == SortMode::Ascii && delimiter == 0) return 0;
  return compareBytesToLineEnd(a, b);
}

ComparisonResult compareKeys(SortMode mode, std::string_view a, std::string_view b,
                             unsigned char delimiter) {
  return mode == SortMode::Ascii ? compareBytesToKeyEnd(a, b, delimiter)
                                 : compareLetters(a, b, delimiter);
}

}  // namespace zumedo
