// SPDX-License-Identifier: MIT
// Comparing two lines under a collator: the start they share passed over at once, the rest
// compared level by level, and the keys of a table in turn.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "base/swar.h"
#include "collation/sortkey.h"
#include "collation/unicode_order.h"
#include "collation/weights.h"

namespace zumedo {

using swar::load8;

std::size_t sharedThroughCharacters(const Collator& c, std::string_view a, std::string_view b,
                                    std::size_t from) {
  const std::size_t shorter = std::min(a.size(), b.size());
  std::size_t i = from;
#ifdef __SSE2__
  // Sixteen bytes at a time: equal, and none below 0x20 but from 0x80 on (signed, both are
  // below 0x20), none DEL and none the delimiter in either case of a letter.
  const __m128i space = _mm_set1_epi8(0x20);
  const __m128i del = _mm_set1_epi8(0x7F);
  const __m128i delimiter = _mm_set1_epi8(static_cast<char>(c.delimiter != 0 ? c.delimiter : 0x7F));
  const __m128i lowerDelimiter =
      _mm_set1_epi8(static_cast<char>(c.delimiter != 0 ? toLowerAscii(c.delimiter) : 0x7F));
  for (; i + 16 <= shorter; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.data() + i));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.data() + i));
    const __m128i high = _mm_cmplt_epi8(x, _mm_setzero_si128());
    const __m128i ends = _mm_or_si128(
        _mm_or_si128(_mm_andnot_si128(high, _mm_cmplt_epi8(x, space)), _mm_cmpeq_epi8(x, del)),
        _mm_or_si128(_mm_cmpeq_epi8(x, delimiter), _mm_cmpeq_epi8(x, lowerDelimiter)));
    const __m128i stops =
        _mm_or_si128(ends, _mm_xor_si128(_mm_cmpeq_epi8(x, y), _mm_set1_epi8(-1)));
    if (const int mask = _mm_movemask_epi8(stops); mask != 0)
      return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
#endif
  for (; i < shorter && a[i] == b[i]; ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    if (x < 0x80 && c.endsAPass[x]) break;
  }
  return i;
}

namespace {

// In -e and -l, where the first `same` bytes that two texts share are followed by a byte of
// 0x80 or more in either, the last of them goes to the comparison as well: a combining mark
// after it belongs to it.
inline std::size_t beforeCharacters(const Collator& c, std::string_view a, std::string_view b,
                                    std::size_t same) {
  if (same == 0 || !readsCharacters(c.mode)) return same;
  const auto high = [same](std::string_view t) {
    return same < t.size() && static_cast<unsigned char>(t[same]) >= 0x80;
  };
  return high(a) || high(b) ? same - 1 : same;
}

// Whether none of eight bytes ends a pass: all printable ASCII (0x20 to 0x7E, none of weight
// 0) and none the delimiter, in either case of a letter. False may also mean "look closer".
inline bool plainWord(const Collator& c, std::uint64_t x) {
  if (swar::holdsByteBelow(x, 0x20) || swar::holdsByteAbove(x, 0x7E)) return false;
  if (c.delimiter == 0) return true;
  return !swar::holdsByte(x, c.delimiter) && !swar::holdsByte(x, toLowerAscii(c.delimiter));
}

// Shared bytes beyond ASCII shorter than this are decomposed with the rest: finding a place to
// cut them costs about as much.
constexpr std::size_t kLeastSharedCharacters = 32;

// In -e and -l, for two texts that agree in their first `same` bytes and go on alike: a later
// place up to which they are passed over, a character that no level reaches back across; else
// `same`. Long texts that share their start beyond ASCII were otherwise decomposed and keyed
// whole in each comparison (5,000 lines of 8 KB of Cyrillic with one start: 250 times the
// time of the same lines in ASCII).
std::size_t pastSharedCharacters(const Collator& c, std::string_view a, std::string_view b,
                                 std::size_t same) {
  const std::size_t end = sharedThroughCharacters(c, a, b, same);
  if (end - same < kLeastSharedCharacters) return same;
  const std::size_t before = characterCut(c.mode, a, same, end);
  if (before > same) return before;
  // Else where they differ, when both can be cut there: a run of marks that they share is one
  // cluster, in which no place before it can be cut (three lines of a letter and 640,000 marks
  // that differ in their last letter were decomposed and keyed whole in each comparison).
  const std::size_t at = characterStart(c.mode, b, same, characterStart(c.mode, a, same, end));
  if (at > same && cutsBefore(c.mode, c.delimiter, a, at) && cutsBefore(c.mode, c.delimiter, b, at))
    return at;
  return same;
}

// Room for the key of parts of a short text that the comparison makes on the stack: the keys
// of most words beyond ASCII fit, and a longer one is compared as compareLines compares it.
constexpr std::size_t kPartsKeyRoom = 512;
// The longest texts whose keys putKeyOfParts makes: longer ones are not looked at twice.
constexpr std::size_t kPartsLongest = 64;

// The order of two texts, or of what follows where they were cut. In -e and -l short texts
// beyond ASCII are compared by the keys put together from their characters' parts, as their
// first chunks are made: the general keys of two rests of 20 Cyrillic letters, after 4,000
// letters that 5,000 lines share, took 13,400 instructions each and most of their sort.
ComparisonResult compareRests(const Collator& c, std::string_view a, std::string_view b) {
  if (c.characters != nullptr && a.size() <= kPartsLongest && b.size() <= kPartsLongest &&
      (holdsByteBeyondAscii(a) || holdsByteBeyondAscii(b))) {
    unsigned char x[kPartsKeyRoom];
    unsigned char y[kPartsKeyRoom];
    const std::size_t m = putKeyOfParts(*c.characters, c.mode, c.delimiter, a, x, sizeof x);
    const std::size_t n = m <= sizeof x
                              ? putKeyOfParts(*c.characters, c.mode, c.delimiter, b, y, sizeof y)
                              : SIZE_MAX;
    if (n <= sizeof y) {
      // Keys are prefix-free: a shorter key that is the start of a longer one is equal to it.
      const int order = std::memcmp(x, y, std::min(m, n));
      if (order != 0) return order < 0 ? -1 : 1;
      return m == n ? 0 : (m < n ? -1 : 1);
    }
  }
  return compareLines(c.mode, a, b, c.delimiter);
}

}  // namespace

namespace {

// compareLinesOf of texts as they are compared: turned around already with reverseLetters.
ComparisonResult compareLinesAsCompared(const Collator& c, std::string_view a, std::string_view b) {
  const std::size_t shorter = std::min(a.size(), b.size());
  std::size_t same = 0;
  // Eight bytes at a time while they agree and none ends a pass, then byte by byte.
  for (; same + 8 <= shorter; same += 8) {
    const std::uint64_t x = load8(a.data() + same);
    const std::uint64_t y = load8(b.data() + same);
    if (x != y || !plainWord(c, x)) break;
  }
  while (same < shorter && a[same] == b[same] && !c.endsAPass[static_cast<unsigned char>(a[same])])
    ++same;
  if (readsCharacters(c.mode) && same < shorter && a[same] == b[same] &&
      static_cast<unsigned char>(a[same]) >= 0x80) {
    const std::size_t cut = pastSharedCharacters(c, a, b, same);
    if (cut > same) return compareRests(c, a.substr(cut), b.substr(cut));
  }
  same = beforeCharacters(c, a, b, same);
  return compareRests(c, a.substr(same), b.substr(same));
}

}  // namespace

ComparisonResult compareLinesOf(const Collator& c, std::string_view a, std::string_view b) {
  if (c.options.any()) return compareOptionKeys(c, a, b);
  if (!c.options.reverseLetters) return compareLinesAsCompared(c, a, b);
  char roomA[kReversedRoom];
  char roomB[kReversedRoom];
  std::string longerA;
  std::string longerB;
  return compareLinesAsCompared(c, textAsCompared(c, a, roomA, longerA),
                                textAsCompared(c, b, roomB, longerB));
}

std::size_t plainLength(const Collator& c, std::string_view text) {
  // A shared start decides nothing by itself under the options: digits before it are part of
  // a number that goes on after it. Nor does it a tergo, where the text is read from its end.
  if (c.options.any() || c.options.reverseLetters) return 0;
  std::size_t i = 0;
#ifdef __SSE2__
  // Sixteen bytes at a time: none below 0x20 or above 0x7E (signed, those are the bytes below
  // 0x20 and from 0x80 on, and DEL), and none the delimiter in either case of a letter.
  const __m128i space = _mm_set1_epi8(0x20);
  const __m128i del = _mm_set1_epi8(0x7F);
  const __m128i delimiter = _mm_set1_epi8(static_cast<char>(c.delimiter != 0 ? c.delimiter : 0x7F));
  const __m128i lowerDelimiter =
      _mm_set1_epi8(static_cast<char>(c.delimiter != 0 ? toLowerAscii(c.delimiter) : 0x7F));
  for (; i + 16 <= text.size(); i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    const __m128i ends =
        _mm_or_si128(_mm_or_si128(_mm_cmplt_epi8(x, space), _mm_cmpeq_epi8(x, del)),
                     _mm_or_si128(_mm_cmpeq_epi8(x, delimiter), _mm_cmpeq_epi8(x, lowerDelimiter)));
    if (_mm_movemask_epi8(ends) != 0) break;
  }
#endif
  for (; i + 8 <= text.size(); i += 8) {
    if (!plainWord(c, load8(text.data() + i))) break;
  }
  while (i < text.size() && !c.endsAPass[static_cast<unsigned char>(text[i])]) ++i;
  return beforeCharacters(c, text, text, i);
}

ComparisonResult compareFieldKeys(const Collator& c, std::string_view a, std::string_view b) {
  KeyTexts textsOfA(c.table, a);
  KeyTexts textsOfB(c.table, b);
  std::string_view x;
  std::string_view y;
  bool descending = false;
  while (textsOfA.next(x, descending) && textsOfB.next(y, descending)) {
    ComparisonResult r = compareLinesOf(c, x, y);
    if (r == 0) continue;
    if (descending) r = -r;
    return c.reverse ? -r : r;
  }
  return 0;
}

std::size_t commonStart(std::string_view a, std::string_view b, std::size_t limit) {
  limit = std::min({limit, a.size(), b.size()});
  std::size_t same = 0;
#ifdef __SSE2__
  // Sixteen bytes at a time.
  for (; same + 16 <= limit; same += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.data() + same));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.data() + same));
    const unsigned differ =
        ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y))) & 0xFFFFu;
    if (differ != 0) return same + static_cast<std::size_t>(__builtin_ctz(differ));
  }
#endif
  while (same < limit && a[same] == b[same]) ++same;
  return same;
}

ComparisonResult compareLinesWithin(const Collator& c, std::string_view a, std::string_view b,
                                    std::size_t plain) {
  if (c.options.any() || c.options.reverseLetters) return compareLinesOf(c, a, b);
  std::size_t same = commonStart(a, b, plain);
  if (same == plain && readsCharacters(c.mode)) same = pastSharedCharacters(c, a, b, same);
  return compareRests(c, a.substr(same), b.substr(same));
}

ComparisonResult compareKeysOf(const Collator& c, std::string_view a, std::string_view b) {
  if (c.options.any()) return compareOptionKeys(c, a, b);
  if (!c.options.reverseLetters) return compareKeys(c.mode, a, b, c.delimiter);
  char roomA[kReversedRoom];
  char roomB[kReversedRoom];
  std::string longerA;
  std::string longerB;
  return compareKeys(c.mode, textAsCompared(c, a, roomA, longerA),
                     textAsCompared(c, b, roomB, longerB), c.delimiter);
}

}  // namespace zumedo
