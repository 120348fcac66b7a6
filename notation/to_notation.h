// SPDX-License-Identifier: MIT
// The output of --to: a line read in one notation written in another, UTF-8 in NFC, or the
// finding that the other cannot hold it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/settings.h"

namespace zumedo {

// The notation of --to: its name (caret, x, fox, utf8, latin3) as the mode it writes; false
// for any other name.
bool notationNamed(std::string_view name, SortMode& mode);

// The name of the mode's notation, as --to takes it.
std::string_view notationName(SortMode mode);

// Writes the line whose caret form is `caret`, read in the notation `from`, in the notation
// `to` into `out` (replacing what it held). Esperanto's letters are written in the target's
// form, every other character of the line (UTF-8 in the caret notation, the x-convention and
// UTF-8; a Latin-3 byte in Latin-3) in the target's encoding: UTF-8 for the caret notation,
// the x-convention and UTF-8, in NFC. `asRead`: the line as it came, when it is an
// x-convention line whose upper-case X the caret form lost (else empty). A tilde after u stays
// as it is, as the order takes it: a letter of its own. False, with `out` unspecified, when
// `to` cannot hold a character of the line, or a byte of it is no character in `from`.
bool writeInNotation(SortMode from, SortMode to, std::string_view caret, std::string_view asRead,
                     std::string& out);

// Whether writeInNotation can write the line in `to`.
bool fitsNotation(SortMode from, SortMode to, std::string_view caret);

// The Unicode code point of a Latin-3 byte; 0xFFFFFFFF for the seven bytes that it leaves
// unassigned.
char32_t latin3Character(unsigned char byte);

}  // namespace zumedo
