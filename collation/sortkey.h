// SPDX-License-Identifier: MIT
// Binary sort keys: byte strings whose memcmp order is the order of compareLines, and the
// collator that builds them and compares lines with one run's settings.
//
// A key is a fixed number of segments, each ended by a 0 byte that sorts below every byte a
// segment holds. In the letter modes: the upper-cased sort letters up to the key's end, the
// mark of the weights against the letters' (weightsMark) and the weights up to the first byte
// of weight 0 unless they are the letters', the bytes up to the first control byte (empty when
// the weights tell them: each is one byte's alone, and they end at a control byte or the end). In
// the Byte order (-a): the bytes up to the key's end, and, when a delimiter is set, the bytes up to
// the first control byte. With a column key, the key of the column comes first and the key of the
// whole line after it. Keys are prefix-free, so a key cut short and padded with zeros never
// orders two lines against their full keys. docs/sort-key.md gives the format to callers of
// the library, who may keep keys: any change of the bytes written here changes its version.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "base/settings.h"
#include "base/swar.h"
#include "collation/compare.h"
#include "collation/fields.h"
#include "collation/reversed_letters.h"
#include "collation/unicode_order.h"
#include "collation/weights.h"

namespace zumedo {

// The version of the key format that writeSortKey writes.
constexpr int kSortKeyVersion = 4;

// Everything that orders the lines of one run, with the letter table of its delimiter: per
// byte, its upper-case form when the letter comparison looks at it, kLetterSkipped when it is
// skipped, kLetterEnds when it ends the key. Built once and only read afterwards.
constexpr unsigned char kLetterSkipped = 0;
constexpr unsigned char kLetterEnds = 0xFF;  // never a sort letter
struct Collator {
  SortMode mode = SortMode::Caret;
  unsigned char delimiter = 0;  // the byte that ends a line's key; 0: none
  long long columnOffset = 0;   // 0-based byte position of the column key; 0 or less: none
  bool reverse = false;
  // What the comparison leaves out or reads otherwise; with any of them on, every key and
  // comparison goes through appendOptionKey. With reverseLetters, every key, comparison and
  // option key is that of the text turned around (lettersReversed), the column's and the
  // line's each.
  CompareOptions options;
  std::array<unsigned char, 256> letterCodes{};
  // Per byte, whether it ends any pass of the comparison (a control byte, the delimiter, in the
  // letter modes also a byte of weight 0): two texts are compared from the end of the bytes
  // they share up to the first such byte.
  std::array<bool, 256> endsAPass{};
  // Whether every ASCII letter's code is its upper-case form: the delimiter is no letter.
  bool plainAsciiLetters = true;
  // Whether a text of ASCII letters and carets has a key that letterKeyStart can build: a
  // letter mode, no column key, and the delimiter neither a letter nor the caret.
  bool plainLetterKeys = false;
  // The same with the comparison's options on, whose keys of such texts are the letters, the
  // weights (each letter's that of a with ignoreCase) and no bytes.
  bool plainOptionKeys = false;
  // Either of them for the texts turned around, with reverseLetters (the two are then false).
  bool plainReversedKeys = false;
  // In -e and -l, the parts of the key that the characters below U+0500 give, shared by the
  // copies of the collator and only read.
  std::shared_ptr<const CharacterKeys> characters;
  // The fields whose keys order the lines; without keys, the whole line (and the column).
  TableLayout table;
  // One ascending key of one field, in a letter mode of plain letters: the key of the field is
  // that of a text of its own, whose first chunk letterKeyStartOf<false> builds.
  bool plainFieldKey = false;
};

Collator makeCollator(SortMode mode, unsigned char delimiter, long long columnOffset, bool reverse,
                      CompareOptions options = {});

// The collator with the keys of a table: no key of plain letters, which is that of a whole text.
void setTableLayout(Collator& collator, const TableLayout& table);

inline Collator collatorFor(const RunSettings& s) {
  Collator c = makeCollator(s.sortMode, s.keyDelimiter, s.columnOffset, s.reverse, s.compare);
  if (hasFieldKeys(s.table)) setTableLayout(c, s.table);
  return c;
}

// The text as the collator's levels read it: turned around with reverseLetters (into `room`
// or `longer`), else the text itself.
std::string_view textAsCompared(const Collator& c, std::string_view text,
                                char (&room)[kReversedRoom], std::string& longer);

// The key of a text without its column key under the collator's options, appended to `out`:
// the letters (digit runs as numbers with `numeric`), in -e and -l the accents unless
// `ignoreAccents`, the weights (every letter as an a with `ignoreCase`, letters alone with
// `ignorePunctuation`), and no bytes. In byte order, the bytes (ASCII letters upper-cased
// with `ignoreCase`, other ASCII than letters and digits left out with `ignorePunctuation`).
// Two texts compare as these keys do, and are one group when they are equal.
void appendOptionKey(const Collator& c, std::string_view text,
                     std::pmr::vector<unsigned char>& out);
// The first `limit` bytes of the key of appendOptionKey, into `out`: its length, or SIZE_MAX
// when it is longer than `limit`.
std::size_t putOptionKey(const Collator& c, std::string_view text, unsigned char* out,
                         std::size_t limit);
// The order of two texts by their option keys.
ComparisonResult compareOptionKeys(const Collator& c, std::string_view a, std::string_view b);

// compareKeys under the collator: the key order alone, that tells whether an entry repeats its
// predecessor in -u with a delimiter.
ComparisonResult compareKeysOf(const Collator& c, std::string_view a, std::string_view b);

// The bytes from the 0-based column on; empty when the line is shorter, the line itself when
// `columnOffset` is 0 or less.
inline std::string_view columnText(std::string_view line, long long columnOffset) {
  if (columnOffset <= 0) return line;
  const auto offset = static_cast<unsigned long long>(columnOffset);
  return offset >= line.size() ? std::string_view() : line.substr(offset);
}

// The length of the full key of a line: column key first, then that of the whole line; with
// the keys of a table, those of its keys in turn (a descending key's bytes complemented).
std::size_t sortKeySize(const Collator& collator, std::string_view line);

// Writes the full key of a line to `out` when it fits in `capacity` bytes, every byte
// complemented for reverse order; returns its length either way.
std::size_t writeSortKey(const Collator& collator, std::string_view line, unsigned char* out,
                         std::size_t capacity);

// Writes the first `limit` bytes of the full key of a line, not complemented, to `out`,
// zero-padded; true when the key ends within them.
bool sortKeyBytes(const Collator& collator, std::string_view line, unsigned char* out,
                  std::size_t limit);

// The first 16 bytes of the key of a text whose first 16 bytes, or all of it when shorter, are
// ASCII letters and carets, as two big-endian words, not complemented, when the collator has
// plainLetterKeys; `ended` tells whether the key ends within them. False for any other text,
// whose key the general builder makes. Inline: it is the key of nearly every word, once a line.
template <bool kOptions>
inline bool letterKeyStartOf(const Collator& c, std::string_view text, std::uint64_t (&key)[2],
                             bool& ended) {
#ifdef __SSE2__
  const std::size_t size = text.size();
  std::uint64_t low;
  std::uint64_t high;
  swar::loadUpTo16(text.data(), size, low, high);
  const __m128i x = _mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low));
  // Letters, in either case, and carets: the bytes whose letter code is their upper-case form,
  // which clearing bit 5 gives, and whose weight follows from their bits.
  const __m128i folded = _mm_or_si128(x, _mm_set1_epi8(0x20));
  const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(folded, _mm_set1_epi8('a' - 1)),
                                       _mm_cmpgt_epi8(_mm_set1_epi8('z' + 1), folded));
  const __m128i caret = _mm_cmpeq_epi8(x, _mm_set1_epi8('^'));
  const unsigned window = size >= 16 ? 0xFFFFu : (1u << size) - 1;
  if ((static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(letter, caret))) & window) != window)
    return false;
  // 2n - 1 for the n-th lower-case letter, 2n for the upper-case one; the caret's own weight.
  const __m128i n = _mm_and_si128(x, _mm_set1_epi8(0x1F));
  const __m128i lower = _mm_and_si128(_mm_srli_epi16(x, 5), _mm_set1_epi8(1));
  // With ignoreCase every letter weighs as a lower-case a.
  const __m128i letterWeight =
      kOptions && c.options.ignoreCase
          ? _mm_and_si128(letter, _mm_set1_epi8(static_cast<char>(tieBreakWeights['a'])))
          : _mm_sub_epi8(_mm_add_epi8(n, n), lower);
  const __m128i weight =
      _mm_or_si128(_mm_andnot_si128(caret, letterWeight),
                   _mm_and_si128(caret, _mm_set1_epi8(static_cast<char>(tieBreakWeights['^']))));
  const __m128i upper = _mm_andnot_si128(_mm_set1_epi8(0x20), x);
  const std::size_t length = size < 16 ? size : 16;
  alignas(16) unsigned char bytes[48];
  _mm_store_si128(reinterpret_cast<__m128i*>(bytes), upper);
  if (kOptions) {
    // The letters, a 0, the weights, a 0: both the text's length, and bytes past the text are
    // 0 in both, so the weights are stored over the zeros after the letters and their own
    // zeros end the key.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + length + 1), weight);
    ended = 2 * size + 2 < 16;
  } else {
    // The letters, a 0, the mark of the weights, the weights unless they are those of the
    // letters (no letter is upper-case), a 0, and the bytes left out, since each weight is one
    // byte's alone: a 0.
    const __m128i upperCase = _mm_andnot_si128(
        _mm_cmpeq_epi8(_mm_and_si128(x, _mm_set1_epi8(0x20)), _mm_set1_epi8(0x20)), letter);
    const bool ofLetters = (static_cast<unsigned>(_mm_movemask_epi8(upperCase)) & window) == 0;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + length + 2),
                     ofLetters ? _mm_setzero_si128() : weight);
    bytes[length + 1] = ofLetters ? kWeightsOfLetters : kWeightsAboveLetters;
    ended = (ofLetters ? size + 4 : 2 * size + 4) < 16;
  }
  std::memcpy(&low, bytes, 8);
  std::memcpy(&high, bytes + 8, 8);
  key[0] = __builtin_bswap64(low);
  key[1] = __builtin_bswap64(high);
  return true;
#else
  (void)c;
  (void)text;
  (void)key;
  (void)ended;
  return false;
#endif
}

// letterKeyStart of the text turned around, for the a tergo order.
bool reversedLetterKeyStart(const Collator& c, std::string_view text, std::uint64_t (&key)[2],
                            bool& ended);

inline bool letterKeyStart(const Collator& c, std::string_view text, std::uint64_t (&key)[2],
                           bool& ended) {
  if (c.plainLetterKeys) return letterKeyStartOf<false>(c, text, key, ended);
  if (c.plainOptionKeys) return letterKeyStartOf<true>(c, text, key, ended);
  if (c.plainReversedKeys) [[unlikely]]
    return reversedLetterKeyStart(c, text, key, ended);
  return false;
}

// compareLines under the collator's mode and delimiter. The bytes that the two texts share at
// their start, up to the first byte that ends a pass, give the same letters, weights and bytes
// to both: they are passed over at once.
ComparisonResult compareLinesOf(const Collator& c, std::string_view a, std::string_view b);
// The length of the start of `text` in which no byte ends a pass of the comparison.
std::size_t plainLength(const Collator& c, std::string_view text);
// The length of the start that two texts share, up to `limit` bytes.
std::size_t commonStart(std::string_view a, std::string_view b, std::size_t limit);
// The first place at or after `from` where two texts differ or a byte below 0x80 ends a pass:
// in -e and -l the bytes that they share, characters beyond ASCII included.
std::size_t sharedThroughCharacters(const Collator& c, std::string_view a, std::string_view b,
                                    std::size_t from);
// compareLinesOf for texts whose first `plain` bytes each (or fewer) hold no byte that ends
// a pass, as plainLength measures: only where they differ is looked for there.
ComparisonResult compareLinesWithin(const Collator& c, std::string_view a, std::string_view b,
                                    std::size_t plain);

// The order of two lines under the keys of a table, each key's texts compared as whole lines
// are, and the reverse flag; 0 when the lines are equal under every key.
ComparisonResult compareFieldKeys(const Collator& c, std::string_view a, std::string_view b);

// The order of two lines with the collator's column key, keys of a table and reverse flag; 0
// only when the lines are one entry.
inline ComparisonResult compareEntries(const Collator& c, std::string_view a, std::string_view b) {
  if (hasFieldKeys(c.table)) [[unlikely]]
    return compareFieldKeys(c, a, b);
  ComparisonResult r = 0;
  if (c.columnOffset > 0)
    r = compareLinesOf(c, columnText(a, c.columnOffset), columnText(b, c.columnOffset));
  if (r == 0) r = compareLinesOf(c, a, b);
  return c.reverse ? -r : r;
}

}  // namespace zumedo
