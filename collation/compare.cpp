// SPDX-License-Identifier: MIT
// The comparisons over byte strings; a position past the end of a text reads as NUL.
#include "collation/compare.h"

#include "collation/unicode_order.h"

#include <cstddef>

namespace zumedo {

namespace {

// The 0 past the end is itself below 0x20, so callers need one test for both a control byte and
// the end of the text. Bytes are unsigned, which puts 0xC3 after 'z'.
inline unsigned char byteAt(std::string_view text, std::size_t i) {
  return i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
}

// The loop needs no bound, since byteAt gives 0 past the end and that ends a text. "ab" against
// "abc" gives -1 at position 2, and "ab" against "ab\tz" gives 0.
ComparisonResult compareBytes(std::string_view a, std::string_view b, unsigned char delimiter) {
  for (std::size_t i = 0;; ++i) {
    const unsigned char x = byteAt(a, i);
    const unsigned char y = byteAt(b, i);
    const bool aEnded = x < 0x20 || (delimiter != 0 && x == delimiter);
    const bool bEnded = y < 0x20 || (delimiter != 0 && y == delimiter);
    // The ends are tested before the bytes. With ',' as delimiter, "a," sorts before "a b" because
    // its key has ended, although ',' is greater than a space.
    if (aEnded) return bEnded ? 0 : -1;
    if (bEnded) return 1;
    if (x != y) return x > y ? 1 : -1;
  }
}

}  // namespace

// Each HeldBytes keeps its own reading position, which is taken back to the start when the letters
// tie and the weights decide.
ComparisonResult compareLetters(std::string_view a, std::string_view b, unsigned char delimiter) {
  HeldBytes x{a};
  HeldBytes y{b};
  return compareLettersOf(x, y, delimiter);
}

ComparisonResult compareWeights(std::string_view a, std::string_view b) {
  HeldBytes x{a};
  HeldBytes y{b};
  return compare_detail::compareWeightsOf(x, y);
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
  // One text beyond ASCII is enough to send both through compareUnicode.
  if (readsCharacters(mode) && (holdsByteBeyondAscii(a) || holdsByteBeyondAscii(b)))
    return compareUnicode(mode, a, b, delimiter, UnicodeLevels::Line);
  const ComparisonResult r = mode == SortMode::Bytes ? compareBytesToKeyEnd(a, b, delimiter)
                                                     : compareLetters(a, b, delimiter);
  if (r != 0) return r;
  // Without a delimiter the first comparison already ran to the line's end, so a second would find
  // the same tie. With ',' the lines "b,2" and "b,1" tie on "b", and the bytes then give 1.
  if (mode == SortMode::Bytes && delimiter == 0) return 0;
  return compareBytesToLineEnd(a, b);
}

// Leaves out the last step of compareLines, so "b,2" and "b,1" are equal here under ','.
ComparisonResult compareKeys(SortMode mode, std::string_view a, std::string_view b,
                             unsigned char delimiter) {
  if (readsCharacters(mode) && (holdsByteBeyondAscii(a) || holdsByteBeyondAscii(b)))
    return compareUnicode(mode, a, b, delimiter, UnicodeLevels::Key);
  return mode == SortMode::Bytes ? compareBytesToKeyEnd(a, b, delimiter)
                                 : compareLetters(a, b, delimiter);
}

}  // namespace zumedo
