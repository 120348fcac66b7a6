// SPDX-License-Identifier: MIT
// The a tergo order (--reverse-letters): a text compared by its letters read from its end. The
// text is turned around letter by letter and the turned text is ordered, keyed and grouped as
// any text is, at every level; the line itself is written as it came.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/settings.h"

namespace zumedo {

// The letters of a text as the a tergo order reads them, each kept whole: a base letter with
// the caret (or the tilde of u~) after it, a UTF-8 character with the combining marks after it
// (in FOX and Latin-3, a byte), with `wholeNumbers` a run of decimal digits; in byte order the
// caret is a letter of its own. Every other byte is a letter of its own.
//
// Writes the body of `text`, its bytes up to the first control byte, with its letters in
// reverse order to `out`, which holds text.size() bytes; returns the length. With a delimiter,
// the key before its first one and the rest after it are each turned around, the delimiter
// staying between them, so that the key is still read first.
std::size_t writeLettersReversed(SortMode mode, unsigned char delimiter, bool wholeNumbers,
                                 std::string_view text, char* out);

// The same into `room` when the text fits there, as nearly every line does (a text of up to
// 16 bytes of ASCII turned at once), else into `longer`; the turned text.
constexpr std::size_t kReversedRoom = 256;
std::string_view lettersReversed(SortMode mode, unsigned char delimiter, bool wholeNumbers,
                                 std::string_view text, char (&room)[kReversedRoom],
                                 std::string& longer);

}  // namespace zumedo
