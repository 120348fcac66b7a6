// SPDX-License-Identifier: MIT
// Builds sort keys segment by segment, stopping as soon as the caller's limit is reached.
#include "collation/sortkey.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory_resource>
#include <string>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "base/swar.h"
#include "collation/unicode_order.h"
#include "collation/weights.h"

namespace zumedo {

namespace {

// Where key bytes go: out[0, limit), of which `used` are written; a key longer than `limit` is
// cut short there.
struct KeyWriter {
  unsigned char* out;
  std::size_t used;
  std::size_t limit;
};

// Eight bytes at a time where they allow it: most words are plain ASCII letters, whose letter
// codes are their upper-case forms and whose weights follow from their bits. (A byte loop took
// about 240 instructions for the first 16 key bytes of a word of the word list.)
using swar::kHighBits;
using swar::kOnes;
using swar::load8;

// Whether all eight bytes are ASCII letters, a-z or A-Z. Each byte of `folded` is below 0x80,
// so adding 0x1F (0x80 - 'a') or 5 (0x7F - 'z') carries into no other byte.
inline bool allAsciiLetters(std::uint64_t x) {
  const std::uint64_t folded = x | (0x20 * kOnes);
  return (x & kHighBits) == 0 && ((folded + 0x1F * kOnes) & kHighBits) == kHighBits &&
         ((folded + 0x05 * kOnes) & kHighBits) == 0;
}

// The weights of eight ASCII letters: 2n - 1 for the n-th lower-case letter, 2n for the
// upper-case one. No byte borrows from another: 2n is 2 or more.
inline std::uint64_t letterWeights(std::uint64_t x) {
  const std::uint64_t n = x & (0x1F * kOnes);
  const std::uint64_t lower = (x >> 5) & kOnes;
  return (n << 1) - lower;
}

// Whether any of the eight bytes is below 0x20 or is `delimiter`.
inline bool anyByteEnds(std::uint64_t x, unsigned char delimiter) {
  return swar::holdsByteBelow(x, 0x20) || swar::holdsByte(x, delimiter);
}

// Each segment returns false once the writer is full. They work on local copies of the
// writer's position: a store through the byte pointer could otherwise alias it.
bool letterSegment(std::string_view text, KeyWriter& w, const std::array<unsigned char, 256>& codes,
                   bool plainLetters) {
  unsigned char* out = w.out + w.used;
  unsigned char* const limit = w.out + w.limit;
  if (plainLetters) {
    while (text.size() >= 8 && limit - out >= 8) {
      const std::uint64_t x = load8(text.data());
      if (!allAsciiLetters(x)) break;
      const std::uint64_t upper = x & ~(0x20 * kOnes);
      std::memcpy(out, &upper, 8);
      out += 8;
      text.remove_prefix(8);
    }
    if (out == limit) {
      w.used = w.limit;
      return false;
    }
  }
  // No byte gives more than one code: when the text is shorter than the room, the loop needs
  // no check of the room.
  if (text.size() < static_cast<std::size_t>(limit - out)) {
    for (const char c : text) {
      const unsigned char code = codes[static_cast<unsigned char>(c)];
      if (code == kLetterEnds) break;
      *out = code;
      out += code != kLetterSkipped;
    }
  } else {
    for (const char c : text) {
      const unsigned char code = codes[static_cast<unsigned char>(c)];
      if (code == kLetterEnds) break;
      if (code == kLetterSkipped) continue;
      *out++ = code;
      if (out == limit) {
        w.used = w.limit;
        return false;
      }
    }
  }
  *out++ = 0;
  w.used = static_cast<std::size_t>(out - w.out);
  return out != limit;
}

bool weightSegment(std::string_view text, KeyWriter& w) {
  unsigned char* out = w.out + w.used;
  unsigned char* const limit = w.out + w.limit;
  while (text.size() >= 8 && limit - out >= 8) {
    const std::uint64_t x = load8(text.data());
    if (!allAsciiLetters(x)) break;
    const std::uint64_t weights = letterWeights(x);
    std::memcpy(out, &weights, 8);
    out += 8;
    text.remove_prefix(8);
  }
  if (out == limit) {
    w.used = w.limit;
    return false;
  }
  // A weight a byte, up to the room.
  const std::size_t room = static_cast<std::size_t>(limit - out);
  const std::size_t n = std::min(text.size(), room);
  std::size_t i = 0;
  for (; i < n; ++i) {
    const unsigned char weight = tieBreakWeights[static_cast<unsigned char>(text[i])];
    if (weight == 0) break;
    out[i] = weight;
  }
  out += i;
  if (i == room) {
    w.used = w.limit;
    return false;
  }
  *out++ = 0;
  w.used = static_cast<std::size_t>(out - w.out);
  return out != limit;
}

bool byteSegment(std::string_view text, unsigned char delimiter, KeyWriter& w) {
  unsigned char* out = w.out + w.used;
  unsigned char* const limit = w.out + w.limit;
  while (text.size() >= 8 && limit - out >= 8) {
    const std::uint64_t x = load8(text.data());
    if (anyByteEnds(x, delimiter)) break;
    std::memcpy(out, &x, 8);
    out += 8;
    text.remove_prefix(8);
  }
  if (out == limit) {
    w.used = w.limit;
    return false;
  }
  // A byte a byte, up to the room.
  const std::size_t room = static_cast<std::size_t>(limit - out);
  const std::size_t n = std::min(text.size(), room);
  std::size_t i = 0;
  for (; i < n; ++i) {
    const unsigned char x = static_cast<unsigned char>(text[i]);
    if (x < 0x20 || x == delimiter) break;  // no delimiter (0) is a control byte anyway
    out[i] = x;
  }
  out += i;
  if (i == room) {
    w.used = w.limit;
    return false;
  }
  *out++ = 0;
  w.used = static_cast<std::size_t>(out - w.out);
  return out != limit;
}

// The most key bytes that the letters of a start's parts are tried for: the first chunk and
// the 64 bytes of the tie sort.
constexpr std::size_t kLettersOfPartsRoom = 64;

// The key of a text of -e or -l that holds more than ASCII.
bool unicodeSegments(const Collator& c, std::string_view text, KeyWriter& w) {
  const std::size_t room = w.limit - w.used;
  if (c.characters != nullptr) {
    const std::size_t size =
        putKeyOfParts(*c.characters, c.mode, c.delimiter, text, w.out + w.used, room);
    if (size != SIZE_MAX) {
      if (size >= room) {
        w.used = w.limit;
        return false;
      }
      w.used += size;
      return true;
    }
  }
  if (c.characters != nullptr && room <= kLettersOfPartsRoom) {
    // The first bytes of a long text's key, from the letters of its start, when they make
    // them all: the general builder decomposed the start of each of 5,000 lines of 8 KB of
    // Cyrillic twice (53,000 instructions a line, 45 % of their sort).
    unsigned char letters[kLettersOfPartsRoom + sizeof(CharacterKey::letters)];
    std::size_t end = 0;
    const std::size_t count =
        putLettersOfParts(*c.characters, c.mode, c.delimiter, text, letters, room, end);
    if (count != SIZE_MAX && cutsBefore(c.mode, c.delimiter, text, end)) {
      std::memcpy(w.out + w.used, letters, room);
      w.used = w.limit;
      return false;
    }
  }
  std::array<std::byte, 1024> bytes;
  std::pmr::monotonic_buffer_resource arena(bytes.data(), bytes.size());
  std::pmr::vector<unsigned char> key(&arena);
  appendUnicodeKey(c.mode, c.delimiter, text, UnicodeLevels::Line, key, room);
  std::memcpy(w.out + w.used, key.data(), std::min(room, key.size()));
  if (key.size() >= room) {
    w.used = w.limit;
    return false;
  }
  w.used += key.size();
  return true;
}

// The key under the collator's options, as much of it as fits.
bool optionSegments(const Collator& c, std::string_view text, KeyWriter& w) {
  const std::size_t room = w.limit - w.used;
  const std::size_t size = putOptionKey(c, text, w.out + w.used, room);
  if (size >= room) {
    w.used = w.limit;
    return false;
  }
  w.used += size;
  return true;
}

// The key of a text as it is compared: turned around already with reverseLetters.
bool keySegmentsAsCompared(const Collator& c, std::string_view text, KeyWriter& w) {
  if (readsCharacters(c.mode) && holdsByteBeyondAscii(text)) return unicodeSegments(c, text, w);
  if (c.mode == SortMode::Bytes) {
    if (!byteSegment(text, c.delimiter, w)) return false;
    return c.delimiter == 0 || byteSegment(text, 0, w);
  }
  return letterSegment(text, w, c.letterCodes, c.plainAsciiLetters) && weightSegment(text, w) &&
         byteSegment(text, 0, w);
}

bool keySegments(const Collator& c, std::string_view text, KeyWriter& w) {
  if (w.used >= w.limit) return false;
  // The option keys turn the text around themselves.
  if (c.options.any()) return optionSegments(c, text, w);
  if (!c.options.reverseLetters) return keySegmentsAsCompared(c, text, w);
  char room[kReversedRoom];
  std::string longer;
  return keySegmentsAsCompared(c, textAsCompared(c, text, room, longer), w);
}

// The keys of a table in turn, a descending key's bytes complemented.
bool writeFieldKeys(const Collator& c, std::string_view line, KeyWriter& w) {
  KeyTexts texts(c.table, line);
  std::string_view text;
  bool descending = false;
  while (texts.next(text, descending)) {
    const std::size_t start = w.used;
    const bool more = keySegments(c, text, w);
    if (descending)
      for (std::size_t i = start; i < w.used; ++i) w.out[i] = static_cast<unsigned char>(~w.out[i]);
    if (!more) return false;
  }
  return true;
}

// Writes the first `limit` bytes of the key (column key first); true when the key ended
// before the limit was reached.
bool writeKey(const Collator& c, std::string_view line, KeyWriter& w) {
  if (hasFieldKeys(c.table)) return writeFieldKeys(c, line, w);
  if (c.columnOffset > 0 && !keySegments(c, columnText(line, c.columnOffset), w)) return false;
  return keySegments(c, line, w);
}

// The length of the key of a text without its column key.
std::size_t segmentsSize(const Collator& c, std::string_view text) {
  if (c.options.any()) {
    std::array<std::byte, 1024> room;
    std::pmr::monotonic_buffer_resource arena(room.data(), room.size());
    std::pmr::vector<unsigned char> key(&arena);
    appendOptionKey(c, text, key);
    return key.size();
  }
  char reversedRoom[kReversedRoom];
  std::string longer;
  if (c.options.reverseLetters) text = textAsCompared(c, text, reversedRoom, longer);
  if (readsCharacters(c.mode) && holdsByteBeyondAscii(text)) {
    std::array<std::byte, 1024> room;
    std::pmr::monotonic_buffer_resource arena(room.data(), room.size());
    std::pmr::vector<unsigned char> key(&arena);
    appendUnicodeKey(c.mode, c.delimiter, text, UnicodeLevels::Line, key, SIZE_MAX);
    return key.size();
  }
  std::size_t bytes = 0;
  while (bytes < text.size() && static_cast<unsigned char>(text[bytes]) >= 0x20) ++bytes;
  if (c.mode == SortMode::Bytes) {
    if (c.delimiter == 0) return bytes + 1;
    std::size_t key = 0;
    while (key < bytes && static_cast<unsigned char>(text[key]) != c.delimiter) ++key;
    return key + 1 + bytes + 1;
  }
  std::size_t letters = 0;
  for (const char ch : text) {
    const unsigned char code = c.letterCodes[static_cast<unsigned char>(ch)];
    if (code == kLetterEnds) break;
    if (code != kLetterSkipped) ++letters;
  }
  std::size_t weights = 0;
  while (weights < text.size() && tieBreakWeights[static_cast<unsigned char>(text[weights])] != 0)
    ++weights;
  return letters + 1 + weights + 1 + bytes + 1;
}

}  // namespace

std::string_view textAsCompared(const Collator& c, std::string_view text,
                                char (&room)[kReversedRoom], std::string& longer) {
  if (!c.options.reverseLetters) return text;
  return lettersReversed(c.mode, c.delimiter, c.options.numeric, text, room, longer);
}

bool reversedLetterKeyStart(const Collator& c, std::string_view text, std::uint64_t (&key)[2],
                            bool& ended) {
  if (text.size() > kReversedRoom) return false;
  char room[kReversedRoom];
  std::string unused;
  const std::string_view reversed = textAsCompared(c, text, room, unused);
  if (!c.options.any()) return letterKeyStartOf<false>(c, reversed, key, ended);
  return letterKeyStartOf<true>(c, reversed, key, ended);
}

Collator makeCollator(SortMode mode, unsigned char delimiter, long long columnOffset, bool reverse,
                      CompareOptions options) {
  Collator c;
  c.mode = mode;
  c.delimiter = delimiter;
  c.columnOffset = columnOffset;
  c.reverse = reverse;
  c.options = options;
  for (std::size_t b = 0; b < 256; ++b) {
    const unsigned char x = toUpperAscii(static_cast<unsigned char>(b));
    c.letterCodes[b] = x < 0x20 || x == delimiter ? kLetterEnds
                       : isSortLetter(x)          ? x
                                                  : kLetterSkipped;
    const bool endsKey = mode == SortMode::Bytes ? b < 0x20 || (delimiter != 0 && b == delimiter)
                                                 : c.letterCodes[b] == kLetterEnds;
    // In -e and -l a byte of 0x80 or more is part of a character, which the comparison
    // takes whole: it ends the bytes passed over at once.
    c.endsAPass[b] = endsKey || (mode != SortMode::Bytes && tieBreakWeights[b] == 0) ||
                     (readsCharacters(mode) && b >= 0x80);
  }
  c.plainAsciiLetters = true;
  for (std::size_t b = 'A'; b <= 'z'; ++b)
    if (((b >= 'A' && b <= 'Z') || b >= 'a') &&
        c.letterCodes[b] != toUpperAscii(static_cast<unsigned char>(b)))
      c.plainAsciiLetters = false;
  if (readsCharacters(mode)) c.characters = makeCharacterKeys();
  c.plainLetterKeys = mode != SortMode::Bytes && columnOffset <= 0 && c.plainAsciiLetters &&
                      c.letterCodes['^'] == '^' && !options.any();
  c.plainOptionKeys = mode != SortMode::Bytes && columnOffset <= 0 && c.plainAsciiLetters &&
                      c.letterCodes['^'] == '^' && options.any();
  if (options.reverseLetters) {
    c.plainReversedKeys = c.plainLetterKeys || c.plainOptionKeys;
    c.plainLetterKeys = false;
    c.plainOptionKeys = false;
  }
  return c;
}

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

void setTableLayout(Collator& c, const TableLayout& table) {
  c.table = table;
  c.plainFieldKey = c.plainLetterKeys && !c.options.reverseLetters && table.keyCount == 1 &&
                    table.keys[0].first == table.keys[0].last && !table.keys[0].descending;
  // Every first chunk of a whole text's key is off: the key is the fields'.
  c.plainLetterKeys = false;
  c.plainOptionKeys = false;
  c.plainReversedKeys = false;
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

std::size_t sortKeySize(const Collator& c, std::string_view line) {
  if (hasFieldKeys(c.table)) {
    KeyTexts texts(c.table, line);
    std::string_view text;
    bool descending = false;
    std::size_t size = 0;
    while (texts.next(text, descending)) size += segmentsSize(c, text);
    return size;
  }
  std::size_t size = segmentsSize(c, line);
  if (c.columnOffset > 0) size += segmentsSize(c, columnText(line, c.columnOffset));
  return size;
}

std::size_t writeSortKey(const Collator& c, std::string_view line, unsigned char* out,
                         std::size_t capacity) {
  // A key that ends within 256 bytes, as a word's or a dictionary line's does, is written once
  // into room of its own, which tells its size, and copied when it fits: measuring it first and
  // writing it after took two passes over the text, and the measuring pass was a third of a
  // key of the word list from the library.
  unsigned char room[256];
  KeyWriter first{room, 0, sizeof room};
  std::size_t size = 0;
  if (writeKey(c, line, first)) {
    size = first.used;
    if (size > capacity) return size;
    if (size != 0) std::memcpy(out, room, size);
  } else {
    size = sortKeySize(c, line);
    if (size > capacity) return size;
    KeyWriter w{out, 0, size};
    writeKey(c, line, w);
  }
  if (c.reverse)
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<unsigned char>(~out[i]);
  return size;
}

bool sortKeyBytes(const Collator& c, std::string_view line, unsigned char* out, std::size_t limit) {
  KeyWriter w{out, 0, limit};
  const bool ended = writeKey(c, line, w);
  std::memset(out + w.used, 0, limit - w.used);
  return ended;
}

}  // namespace zumedo
