// SPDX-License-Identifier: MIT
// The order of -e and -l beyond ASCII: the caret form read as UTF-8 (-e) or as the characters
// of Latin-3 (-l), so that a Latin-3 file sorts as its UTF-8 form. Four levels, each up to the
// first control byte, as for ASCII:
//
//   letters  characters of the categories L and N (and the ASCII letters, digits, ^ and ~), by
//            the primary weights of the Unicode Collation Algorithm's default table (DUCET):
//            case and accents ignored, é with e, ß as ss, þ after z, Greek and Cyrillic where
//            the table puts them; ^ is the last letter of all and ~ comes after it, then bytes
//            that are no valid character, by value. A combining mark belongs to the character
//            before it; everything else (punctuation, symbols, spaces, format characters) is
//            ignored. The letters end at the delimiter, a byte position of the caret form.
//   accents  the secondary weights of the letters' elements, in text order.
//   weights  per character of the canonical decomposition: ASCII by the weight table, other
//            letters by their case (lower as a, upper or title as A, none 99), spaces (Zs) as
//            the space, every other character 99; combining marks weigh nothing.
//   bytes    the bytes of the canonical decomposition (NFD) in UTF-8: canonically equivalent
//            texts are equal.
//
// A text whose bytes are all ASCII has exactly the key and the order it has in the letter
// modes: every byte of 0x80 or more gives a letter a code that no ASCII letter has, and an
// accent segment appears only when an accent does. See docs/sort-key.md for the bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <string_view>
#include <vector>

#include "base/settings.h"

namespace zumedo {

using ComparisonResult = int;

// Whether the mode reads the bytes of the caret form beyond ASCII as characters.
constexpr bool readsCharacters(SortMode mode) {
  return mode == SortMode::Utf8 || mode == SortMode::Latin3;
}

// Whether any byte of the text is 0x80 or more: only then does its order need this file.
bool holdsByteBeyondAscii(std::string_view text);

// How much of the key: the key order alone (letters, accents, weights), or the whole order of
// a line, with its bytes.
enum class UnicodeLevels { Key, Line };

// Appends the key of `text` (without a column key) to `out`: segments ended by a 0 byte, whose
// memcmp order is the order above. Once a level has made `enough` bytes, the later ones are
// left out: for the first bytes of a key. With `options`: a run of decimal digits (of any
// script, each by its value, none followed by a combining mark) is one letter and one weight
// of a number; `ignoreAccents` leaves out the accents; `ignoreCase` weighs every letter
// as a lower-case a, once for each letter code it gives (ß as ss); `ignorePunctuation` weighs the
// letters alone; and with any of them on, the bytes are left out.
void appendUnicodeKey(SortMode mode, unsigned char delimiter, std::string_view text,
                      UnicodeLevels levels, std::pmr::vector<unsigned char>& out,
                      std::size_t enough, CompareOptions options = {});

// The order of two texts by their keys.
ComparisonResult compareUnicode(SortMode mode, std::string_view a, std::string_view b,
                                unsigned char delimiter, UnicodeLevels levels);

// The last place in text(from, end] where the keys of the text and of any text that shares
// its first `end` bytes can be cut with no level reaching back across it: between characters,
// with a starter after it that is no combining mark and that no contraction from the
// characters before it goes on with. The levels of what comes before it are then those of both
// texts; `from` when none is found among the last few characters.
std::size_t characterCut(SortMode mode, std::string_view text, std::size_t from, std::size_t end);

// The start of the character that holds byte `at` of the text, no earlier than `from`: `at`
// itself at the text's end or where no character goes on across it. For texts that share
// their first `at` bytes, where one of them has a byte there that goes on with a character.
std::size_t characterStart(SortMode mode, std::string_view text, std::size_t from, std::size_t at);

// Whether the key of the text can be cut before text[at], a character's start, with no level
// reaching back across it: at the text's end, or before a starter that is no combining mark,
// that no contraction from the characters before it goes on with, and that ends no level (a
// control byte, DEL or the delimiter). Two texts that agree in their first `at` bytes and can
// both be cut there are in the order of what follows: lines that differ after a long run of
// marks are compared from where they differ.
bool cutsBefore(SortMode mode, unsigned char delimiter, std::string_view text, std::size_t at);

// The bytes of the canonical decomposition (in UTF-8) of the text up to its first control
// byte, appended to `out`: two lines of -e or -l are one entry exactly when these agree.
void appendCanonicalBody(SortMode mode, std::string_view text,
                         std::pmr::vector<unsigned char>& out);
bool sameCanonicalBody(SortMode mode, std::string_view a, std::string_view b);

// Accents: the marker that opens the accent segment, above every weight byte (at most 100)
// and the 0 of an empty weight segment; a secondary weight is written as itself less this.
constexpr unsigned char kAccentsFollow = 0xFF;
constexpr std::uint16_t kPlainSecondary = 0x0020;

// The parts of the key that each character below U+0500 gives alone, where no combining mark
// follows it: made once for a run from the table, so that the keys of the short lines of word
// lists in Latin, Greek and Cyrillic are put together from them.
struct CharacterKey {
  bool alone = false;  // a character whose parts do not depend on its neighbours
  unsigned char letterCount = 0;
  unsigned char accentCount = 0;
  unsigned char weight = 0;
  unsigned char byteCount = 0;
  unsigned char markedAccents = 0;  // the accents up to the last that is not the plain one
  // Whole arrays, so that the parts of a character are copied in a few wide moves whatever
  // their counts.
  unsigned char letters[16];
  unsigned char accents[8];
  unsigned char bytes[16];
};
constexpr char32_t kCharacterKeysEnd = 0x500;
struct CharacterKeys {
  std::array<CharacterKey, kCharacterKeysEnd> of;
};

// The keys of every character below kCharacterKeysEnd.
std::shared_ptr<const CharacterKeys> makeCharacterKeys();

// The key of a line as appendUnicodeKey makes it, put together from the characters' parts,
// into out[0, limit) (what fits of it); its whole length while that is at most `limit`, some
// length above `limit` when it is longer, or SIZE_MAX when the line is not one
// that this can make (a character from U+0500 on, a combining mark, invalid UTF-8, a delimiter or
// DEL in it, or longer than a word).
std::size_t putKeyOfParts(const CharacterKeys& keys, SortMode mode, unsigned char delimiter,
                          std::string_view text, unsigned char* out, std::size_t limit);
// With `options`, the key that appendUnicodeKey makes with them.
std::size_t putKeyOfParts(const CharacterKeys& keys, SortMode mode, unsigned char delimiter,
                          std::string_view text, unsigned char* out, std::size_t limit,
                          CompareOptions options);

// The letters of the start of a text put together from its characters' parts, into out[0,
// enough + 16), until they make `enough` bytes: their count, with the place where the
// characters taken end in `end`; SIZE_MAX when a character before is none whose parts stand
// alone (see putKeyOfParts) or a byte ends the letters first. They are the start of the text's
// letters when its key can be cut at `end` (cutsBefore).
std::size_t putLettersOfParts(const CharacterKeys& keys, SortMode mode, unsigned char delimiter,
                              std::string_view text, unsigned char* out, std::size_t enough,
                              std::size_t& end);

}  // namespace zumedo
