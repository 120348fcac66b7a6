// SPDX-License-Identifier: MIT
// Keys under the comparison's options: the levels the options leave, built level by level.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <memory_resource>
#include <string>

#include "collation/numbers.h"
#include "collation/sortkey.h"
#include "collation/unicode_order.h"
#include "collation/weights.h"

namespace zumedo {

namespace {

using Key = std::pmr::vector<unsigned char>;

// Where a key goes: a growing array, or a caller's room of `limit` bytes, past which it is cut
// short (`full`), and the builders stop.
struct GrowingKey {
  Key& key;
  void push_back(unsigned char b) { key.push_back(b); }
  bool full() const { return false; }
};
struct KeyRoom {
  unsigned char* at;
  unsigned char* end;
  bool cut = false;
  void push_back(unsigned char b) {
    if (at == end) {
      cut = true;
      return;
    }
    *at++ = b;
  }
  bool full() const { return cut; }
};

// A room known to hold the whole key.
struct AmpleRoom {
  unsigned char* at;
  void push_back(unsigned char b) { *at++ = b; }
  bool full() const { return false; }
};
// The most bytes the key of an ASCII text of n bytes takes: in the letters and in byte order
// two a byte (a digit alone is a number's length and its digit), in the weights four (a lone
// 0 is the number's weight, a count of one zero in two bytes, and the digit's weight), and the
// segments' ends.
constexpr std::size_t mostAsciiKeyBytes(std::size_t n) { return 6 * n + 4; }

constexpr bool isAsciiDigit(unsigned char b) { return b >= '0' && b <= '9'; }
constexpr bool isAsciiLetterOrDigit(unsigned char b) {
  return isAsciiDigit(b) || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
}

// The end of the run of ASCII digits at text[from], before any byte for which `ends` holds.
template <typename Ends>
std::size_t digitRunEnd(std::string_view text, std::size_t from, Ends ends) {
  std::size_t to = from;
  while (to < text.size() && isAsciiDigit(static_cast<unsigned char>(text[to])) &&
         !ends(static_cast<unsigned char>(text[to])))
    ++to;
  return to;
}

// The letters of a letter notation (or of a text of ASCII alone in -e and -l), up to the
// delimiter or a control byte.
template <typename Out>
void putLetters(const Collator& c, std::string_view text, Out& out) {
  const auto ends = [&c](unsigned char b) { return c.letterCodes[b] == kLetterEnds; };
  for (std::size_t i = 0; i < text.size() && !out.full();) {
    const auto b = static_cast<unsigned char>(text[i]);
    const unsigned char code = c.letterCodes[b];
    if (code == kLetterEnds) break;
    if (c.options.numeric && isAsciiDigit(b)) {
      const std::size_t end = digitRunEnd(text, i, ends);
      putNumberLetter(
          end - i, [&](std::size_t k) { return text[i + k] - '0'; }, out);
      i = end;
      continue;
    }
    if (code != kLetterSkipped) out.push_back(code);
    ++i;
  }
  out.push_back(0);
}

// The weights, up to the first byte of weight 0.
template <typename Out>
void putWeights(const Collator& c, std::string_view text, Out& out) {
  for (std::size_t i = 0; i < text.size() && !out.full();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (tieBreakWeights[b] == 0) break;
    if (c.options.numeric && isAsciiDigit(b)) {
      const std::size_t end = digitRunEnd(text, i, [](unsigned char) { return false; });
      putNumberWeights(
          end - i, [&](std::size_t k) { return text[i + k] - '0'; },
          [&](std::size_t k) { return tieBreakWeights[static_cast<unsigned char>(text[i + k])]; },
          out);
      i = end;
      continue;
    }
    ++i;
    if (c.options.ignorePunctuation && !isSortLetter(b)) continue;
    // With ignoreCase every letter weighs as a lower-case a, as beyond ASCII in -e and -l.
    const bool letter = (b | 0x20) >= 'a' && (b | 0x20) <= 'z';
    out.push_back(tieBreakWeights[c.options.ignoreCase && letter ? 'a' : b]);
  }
  out.push_back(0);
}

// Byte order: the bytes up to a control byte, or also the delimiter when `delimiter` is set.
template <typename Out>
void putBytes(const Collator& c, std::string_view text, unsigned char delimiter, Out& out) {
  const auto ends = [delimiter](unsigned char b) {
    return b < 0x20 || (delimiter != 0 && b == delimiter);
  };
  for (std::size_t i = 0; i < text.size() && !out.full();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (ends(b)) break;
    if (c.options.numeric && isAsciiDigit(b)) {
      const std::size_t end = digitRunEnd(text, i, ends);
      putNumberLetter(
          end - i, [&](std::size_t k) { return text[i + k] - '0'; }, out);
      i = end;
      continue;
    }
    ++i;
    if (c.options.ignorePunctuation && b < 0x80 && !isAsciiLetterOrDigit(b)) continue;
    out.push_back(c.options.ignoreCase ? toUpperAscii(b) : b);
  }
  out.push_back(0);
}

// The key of a text that the letter notations or byte order read, -e and -l those of ASCII.
template <typename Out>
void putAsciiKey(const Collator& c, std::string_view text, Out& out) {
  if (c.mode == SortMode::Bytes) {
    putBytes(c, text, c.delimiter, out);
    if (c.delimiter != 0) putBytes(c, text, 0, out);
    return;
  }
  putLetters(c, text, out);
  putWeights(c, text, out);
}

// The option keys of texts as they are compared: turned around already with reverseLetters.
void appendKeyAsCompared(const Collator& c, std::string_view text, Key& out) {
  if (readsCharacters(c.mode) && holdsByteBeyondAscii(text)) {
    appendUnicodeKey(c.mode, c.delimiter, text, UnicodeLevels::Key, out, SIZE_MAX, c.options);
    return;
  }
  GrowingKey growing{out};
  putAsciiKey(c, text, growing);
}

std::size_t putKeyAsCompared(const Collator& c, std::string_view text, unsigned char* out,
                             std::size_t limit) {
  if (readsCharacters(c.mode) && holdsByteBeyondAscii(text)) {
    // Short lines of characters below U+0500 from their characters' parts.
    if (c.characters != nullptr) {
      const std::size_t size =
          putKeyOfParts(*c.characters, c.mode, c.delimiter, text, out, limit, c.options);
      if (size != SIZE_MAX) return size > limit ? SIZE_MAX : size;
    }
    std::array<std::byte, 1024> bytes;
    std::pmr::monotonic_buffer_resource arena(bytes.data(), bytes.size());
    Key key(&arena);
    // The levels after one that fills the room are not made.
    appendUnicodeKey(c.mode, c.delimiter, text, UnicodeLevels::Key, key, limit, c.options);
    std::memcpy(out, key.data(), std::min(limit, key.size()));
    return key.size() > limit ? SIZE_MAX : key.size();
  }
  if (text.size() < limit / 6 && mostAsciiKeyBytes(text.size()) <= limit) {
    AmpleRoom room{out};
    putAsciiKey(c, text, room);
    return static_cast<std::size_t>(room.at - out);
  }
  KeyRoom room{out, out + limit};
  putAsciiKey(c, text, room);
  return room.cut ? SIZE_MAX : static_cast<std::size_t>(room.at - out);
}

ComparisonResult compareKeysAsCompared(const Collator& c, std::string_view a, std::string_view b) {
  // The keys of most lines fit on the stack; those of longer ones are made in arrays.
  unsigned char first[256];
  unsigned char second[256];
  const std::size_t firstSize = putKeyAsCompared(c, a, first, sizeof first);
  const std::size_t secondSize =
      firstSize == SIZE_MAX ? SIZE_MAX : putKeyAsCompared(c, b, second, sizeof second);
  if (secondSize != SIZE_MAX) {
    const int order = std::memcmp(first, second, std::min(firstSize, secondSize));
    if (order != 0) return order < 0 ? -1 : 1;
    return firstSize == secondSize ? 0 : (firstSize < secondSize ? -1 : 1);
  }
  std::array<std::byte, 2048> bytes;
  std::pmr::monotonic_buffer_resource arena(bytes.data(), bytes.size());
  Key x(&arena);
  Key y(&arena);
  appendKeyAsCompared(c, a, x);
  appendKeyAsCompared(c, b, y);
  const std::size_t n = std::min(x.size(), y.size());
  const int order = n == 0 ? 0 : std::memcmp(x.data(), y.data(), n);
  if (order != 0) return order < 0 ? -1 : 1;
  return x.size() == y.size() ? 0 : (x.size() < y.size() ? -1 : 1);
}

}  // namespace

void appendOptionKey(const Collator& c, std::string_view text, Key& out) {
  char room[kReversedRoom];
  std::string longer;
  appendKeyAsCompared(c, textAsCompared(c, text, room, longer), out);
}

std::size_t putOptionKey(const Collator& c, std::string_view text, unsigned char* out,
                         std::size_t limit) {
  char room[kReversedRoom];
  std::string longer;
  return putKeyAsCompared(c, textAsCompared(c, text, room, longer), out, limit);
}

ComparisonResult compareOptionKeys(const Collator& c, std::string_view a, std::string_view b) {
  char roomA[kReversedRoom];
  char roomB[kReversedRoom];
  std::string longerA;
  std::string longerB;
  return compareKeysAsCompared(c, textAsCompared(c, a, roomA, longerA),
                               textAsCompared(c, b, roomB, longerB));
}

}  // namespace zumedo
