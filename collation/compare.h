// SPDX-License-Identifier: MIT
// The comparisons that order two lines: letters, weights, bytes, and the two built from them.
//
// A text is a run of bytes; each comparison reads it up to its first byte below 0x20 (a NUL, a
// TAB, a carriage return) or to its end, whichever comes first, so nothing after a control byte
// ever decides an order. Every result is -1, 0 or +1.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/settings.h"
#include "collation/weights.h"

namespace zumedo {

using ComparisonResult = int;

// `delimiter` is the byte that ends the key of a line, 0 for none; the comparisons that take
// it stop their key there.

// Letters only, case folded, punctuation skipped, up to the delimiter; ties go to the weights.
ComparisonResult compareLetters(std::string_view a, std::string_view b, unsigned char delimiter);
// Byte weights over the whole text, up to the first byte of weight 0; ignores the delimiter.
ComparisonResult compareWeights(std::string_view a, std::string_view b);
// Raw bytes up to the delimiter or a control byte.
ComparisonResult compareBytesToKeyEnd(std::string_view a, std::string_view b,
                                      unsigned char delimiter);
// Raw bytes up to a control byte.
ComparisonResult compareBytesToLineEnd(std::string_view a, std::string_view b);
// The full order in which lines are stored: the key order, then the bytes.
ComparisonResult compareLines(SortMode mode, std::string_view a, std::string_view b,
                              unsigned char delimiter);
// The key order alone, as used to tell whether an entry repeats its predecessor.
ComparisonResult compareKeys(SortMode mode, std::string_view a, std::string_view b,
                             unsigned char delimiter);

// The letter comparison over texts read in order rather than held whole: a source's next()
// gives its next byte (0 past its end) and restart() takes it back to its first byte, for the
// weights after tied letters.
template <typename Source>
ComparisonResult compareLettersOf(Source& a, Source& b, unsigned char delimiter);

// A text held whole, as a source.
struct HeldBytes {
  std::string_view text;
  std::size_t at = 0;
  unsigned char next() {
    const unsigned char x = at < text.size() ? static_cast<unsigned char>(text[at]) : 0;
    ++at;
    return x;
  }
  void restart() { at = 0; }
};

namespace compare_detail {

// The next byte the letter comparison looks at, upper-cased; sets `ended` at the end of the key.
template <typename Source>
inline unsigned char nextLetter(Source& text, unsigned char delimiter, bool& ended) {
  for (;;) {
    const unsigned char x = toUpperAscii(text.next());
    if (x < 0x20 || x == delimiter) {
      ended = true;
      return x;
    }
    if (isSortLetter(x)) return x;
  }
}

template <typename Source>
ComparisonResult compareWeightsOf(Source& a, Source& b) {
  for (;;) {
    const unsigned wa = tieBreakWeights[a.next()];
    const unsigned wb = tieBreakWeights[b.next()];
    if (wa == wb && wa != 0) continue;
    if (wa == 0) return wb == 0 ? 0 : -1;
    if (wb == 0) return 1;
    return wa > wb ? 1 : -1;
  }
}

}  // namespace compare_detail

template <typename Source>
ComparisonResult compareLettersOf(Source& a, Source& b, unsigned char delimiter) {
  for (;;) {
    bool aEnded = false;
    bool bEnded = false;
    const unsigned char x = compare_detail::nextLetter(a, delimiter, aEnded);
    const unsigned char y = compare_detail::nextLetter(b, delimiter, bEnded);
    if (x == y && !aEnded && !bEnded) continue;
    if (aEnded && bEnded) {
      a.restart();
      b.restart();
      return compare_detail::compareWeightsOf(a, b);
    }
    if (aEnded) return -1;
    if (bEnded) return 1;
    return x > y ? 1 : -1;
  }
}

}  // namespace zumedo
