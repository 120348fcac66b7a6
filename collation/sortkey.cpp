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

// `tellsBytes` is set when the weights end where the bytes do, at a control byte or the text's
// end, and each weight is that of one byte alone (weightTellsByte): the weights then give the
// bytes, and the byte segment is left empty.
bool weightSegment(std::string_view text, KeyWriter& w, bool& tellsBytes) {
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
  bool told = true;
  for (; i < n; ++i) {
    const unsigned char x = static_cast<unsigned char>(text[i]);
    const unsigned char weight = tieBreakWeights[x];
    if (weight == 0) break;
    told &= weightTellsByte[x];
    out[i] = weight;
  }
  out += i;
  if (i == room) {
    w.used = w.limit;
    return false;
  }
  tellsBytes = told && (i == text.size() || static_cast<unsigned char>(text[i]) < 0x20);
  *out++ = 0;
  w.used = static_cast<std::size_t>(out - w.out);
  return out != limit;
}

// One byte: a segment's 0, or the mark of the weights.
bool putByte(KeyWriter& w, unsigned char byte) {
  w.out[w.used++] = byte;
  return w.used != w.limit;
}

// The mark of the weights of `text` against its letters (weightsMark of the segments that
// weightSegment and letterSegment write), without writing either; `tellsBytes` is set as
// weightSegment sets it when the weights are those of the letters.
unsigned char weightsMarkOf(const Collator& c, std::string_view text, bool& tellsBytes) {
  std::size_t i = 0;
  // ASCII letters, with codes of their own, weigh as their letters lower-cased unless one is
  // upper-case: its weight is one more. So do carets, when they are letters of their own. A
  // word's carets stopped the eight bytes at a time, and the loop below took 7 % of the time
  // of sort_key on the word list.
  if (c.plainAsciiLetters) {
    for (; i + 8 <= text.size(); i += 8) {
      const std::uint64_t x = load8(text.data() + i);
      if (!allAsciiLetters(x)) break;
      if ((~x & (0x20 * kOnes)) != 0) return kWeightsAboveLetters;
    }
    const bool caretsAreLetters = c.letterCodes['^'] == '^';
    for (; i < text.size(); ++i) {
      const auto x = static_cast<unsigned char>(text[i]);
      if ((x >= 'a' && x <= 'z') || (x == '^' && caretsAreLetters)) continue;
      if (x >= 'A' && x <= 'Z') return kWeightsAboveLetters;
      break;
    }
  }
  std::size_t next = i;  // where the next letter is looked for
  bool lettersEnded = false;
  bool told = true;
  for (;; ++i) {
    unsigned char code = kLetterSkipped;
    while (code == kLetterSkipped && !lettersEnded) {
      if (next == text.size()) {
        lettersEnded = true;
        break;
      }
      code = c.letterCodes[static_cast<unsigned char>(text[next++])];
      if (code == kLetterEnds) {
        code = kLetterSkipped;
        lettersEnded = true;
      }
    }
    const unsigned char of = code == kLetterSkipped ? 0 : tieBreakWeights[toLowerAscii(code)];
    if (of == 0) lettersEnded = true;  // the letters' weights end at the first 0
    const unsigned char x = i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
    const unsigned char weight = i < text.size() ? tieBreakWeights[x] : 0;
    if (weight != of) return weight < of ? kWeightsBelowLetters : kWeightsAboveLetters;
    if (weight == 0) {
      tellsBytes = told && (i == text.size() || x < 0x20);
      return kWeightsOfLetters;
    }
    told = told && weightTellsByte[x];
  }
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
  if (!letterSegment(text, w, c.letterCodes, c.plainAsciiLetters)) return false;
  bool tellsBytes = false;
  const unsigned char mark = weightsMarkOf(c, text, tellsBytes);
  if (!putByte(w, mark)) return false;
  if (mark == kWeightsOfLetters ? !putByte(w, 0) : !weightSegment(text, w, tellsBytes))
    return false;
  return tellsBytes ? putByte(w, 0) : byteSegment(text, 0, w);
}

// The key of a text turned around, with reverseLetters.
[[gnu::noinline]] bool reversedKeySegments(const Collator& c, std::string_view text, KeyWriter& w) {
  char room[kReversedRoom];
  std::string longer;
  return keySegmentsAsCompared(c, textAsCompared(c, text, room, longer), w);
}

// Inlined, as writeKey is, into the writers of keys: the calls of the two, each of a check or
// two, took 2 instructions a line of the plain sort of the shuffled list.
[[gnu::always_inline]] inline bool keySegments(const Collator& c, std::string_view text,
                                               KeyWriter& w) {
  if (w.used >= w.limit) return false;
  // The option keys turn the text around themselves.
  if (c.options.any()) return optionSegments(c, text, w);
  if (c.options.reverseLetters) return reversedKeySegments(c, text, w);
  return keySegmentsAsCompared(c, text, w);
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
[[gnu::always_inline]] inline bool writeKey(const Collator& c, std::string_view line,
                                            KeyWriter& w) {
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
  bool told = true;
  for (; weights < text.size(); ++weights) {
    const unsigned char x = static_cast<unsigned char>(text[weights]);
    if (tieBreakWeights[x] == 0) break;
    told &= weightTellsByte[x];
  }
  // The weights give the bytes when they end where the bytes do: weightSegment.
  if (told && weights == bytes) bytes = 0;
  bool unused = false;
  if (weightsMarkOf(c, text, unused) == kWeightsOfLetters) weights = 0;
  return letters + 1 + 1 + weights + 1 + bytes + 1;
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

void setTableLayout(Collator& c, const TableLayout& table) {
  c.table = table;
  c.plainFieldKey = c.plainLetterKeys && !c.options.reverseLetters && table.keyCount == 1 &&
                    table.keys[0].first == table.keys[0].last && !table.keys[0].descending;
  // Every first chunk of a whole text's key is off: the key is the fields'.
  c.plainLetterKeys = false;
  c.plainOptionKeys = false;
  c.plainReversedKeys = false;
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
