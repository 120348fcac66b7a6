// SPDX-License-Identifier: MIT
// The comparisons that order two lines: letters, weights, bytes, and the two built from them.
//
// A text is a run of bytes; each comparison reads it up to its first byte below 0x20 (a NUL, a
// TAB, a carriage return) or to its end, whichever comes first, so nothing after a control byte
// ever decides an order. Every result is -1, 0 or +1.
#pragma once

#include <string_view>

namespace zumedo {

// The ordering and notation of a run. Ascii orders by bytes; every other mode orders by
// Esperanto letters over the caret form of the line.
enum class SortMode { Caret = 1, Fox = 2, Ascii = 3, XConvention = 4, Utf8 = 5, Latin3 = 6 };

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

}  // namespace zumedo
