// SPDX-License-Identifier: MIT
// Texts turned around letter by letter for the a tergo order.
#include "collation/reversed_letters.h"

#include <cstdint>
#include <cstring>

#include "base/swar.h"
#include "collation/weights.h"
#include "unicode/unicode.h"

namespace zumedo {

namespace {

bool takesSupersign(unsigned char b) {
  switch (b | 0x20) {
    case 'c':
    case 'g':
    case 'h':
    case 'j':
    case 's':
    case 'u': return true;
    default: return false;
  }
}

bool isDigitByte(unsigned char b) { return b >= '0' && b <= '9'; }

// FOX and Latin-3 are sets of one-byte characters; the others read UTF-8.
bool oneByteCharacters(SortMode mode) { return mode == SortMode::Fox || mode == SortMode::Latin3; }

// The length of the letter that starts at `at` in text[0, end).
std::size_t letterLength(SortMode mode, bool wholeNumbers, std::string_view text, std::size_t at,
                         std::size_t end) {
  const auto b = static_cast<unsigned char>(text[at]);
  std::size_t next = at + 1;
  if (b < 0x80) {
    if (mode != SortMode::Bytes && takesSupersign(b) && next < end &&
        (text[next] == '^' || (text[next] == '~' && (b | 0x20) == 'u')))
      return 2;
    if (wholeNumbers && isDigitByte(b)) {
      while (next < end && isDigitByte(static_cast<unsigned char>(text[next]))) ++next;
      return next - at;
    }
  } else if (oneByteCharacters(mode)) {
    return 1;
  } else {
    std::size_t pos = at;
    unicode::decodeUtf8(text.substr(0, end), pos);
    next = pos;
  }
  if (oneByteCharacters(mode)) return next - at;
  // The combining marks after it belong to it.
  while (next < end && static_cast<unsigned char>(text[next]) >= 0x80) {
    std::size_t pos = next;
    const unicode::DecodedChar mark = unicode::decodeUtf8(text.substr(0, end), pos);
    if (!mark.valid || !unicode::isMark(mark.value)) break;
    next = pos;
  }
  return next - at;
}

// Whether the byte may join the one before it into a letter: a supersign, a byte of a
// character beyond ASCII (a combining mark), with `wholeNumbers` a digit.
inline bool mayJoin(unsigned char b, bool wholeNumbers) {
  return b == '^' || b == '~' || b >= 0x80 || (wholeNumbers && isDigitByte(b));
}

// Whether any of eight bytes below 0x80 is a digit.
inline bool holdsDigit(std::uint64_t x) {
  const std::uint64_t fromZero = x + (0x80 - '0') * swar::kOnes;
  const std::uint64_t fromColon = x + (0x80 - ':') * swar::kOnes;
  return (fromZero & ~fromColon & swar::kHighBits) != 0;
}

// Writes text[from, end) to `out` with its letters in reverse order. Eight ASCII bytes at a
// time where none of them, nor the byte after them, may join another: each is a letter, and
// the eight are turned around at once. (A letter at a time took 30 % of an a tergo sort of the
// shuffled word list.)
void writeReversed(SortMode mode, bool wholeNumbers, std::string_view text, std::size_t from,
                   std::size_t end, char* out) {
  const char* const data = text.data();
  char* back = out + (end - from);
  std::size_t at = from;
  while (at < end) {
    while (at + 8 <= end) {
      const std::uint64_t x = swar::load8(data + at);
      if ((x & swar::kHighBits) != 0 || swar::holdsByte(x, '^') || swar::holdsByte(x, '~') ||
          (wholeNumbers && holdsDigit(x)) ||
          (at + 8 < end && mayJoin(static_cast<unsigned char>(data[at + 8]), wholeNumbers)))
        break;
      const std::uint64_t turned = __builtin_bswap64(x);
      back -= 8;
      std::memcpy(back, &turned, 8);
      at += 8;
    }
    if (at == end) break;
    const auto b = static_cast<unsigned char>(data[at]);
    if (b < 0x80 && !(wholeNumbers && isDigitByte(b)) &&
        (at + 1 == end || !mayJoin(static_cast<unsigned char>(data[at + 1]), wholeNumbers))) {
      *--back = static_cast<char>(b);
      ++at;
      continue;
    }
    const std::size_t length = letterLength(mode, wholeNumbers, text, at, end);
    back -= length;
    std::memcpy(back, data + at, length);
    at += length;
  }
}

}  // namespace

std::size_t writeLettersReversed(SortMode mode, unsigned char delimiter, bool wholeNumbers,
                                 std::string_view text, char* out) {
  std::size_t body = 0;
  while (body + 8 <= text.size() && !swar::holdsByteBelow(swar::load8(text.data() + body), 0x20))
    body += 8;
  while (body < text.size() && static_cast<unsigned char>(text[body]) >= 0x20) ++body;
  std::size_t key = body;
  if (delimiter != 0) {
    // The byte that ends the key, as the comparison of the mode finds it.
    for (key = 0; key < body; ++key) {
      const auto b = static_cast<unsigned char>(text[key]);
      if (b == delimiter || (mode != SortMode::Bytes && toUpperAscii(b) == delimiter)) break;
    }
  }
  writeReversed(mode, wholeNumbers, text, 0, key, out);
  if (key < body) {
    out[key] = text[key];
    writeReversed(mode, wholeNumbers, text, key + 1, body, out + key + 1);
  }
  return body;
}

std::string_view lettersReversed(SortMode mode, unsigned char delimiter, bool wholeNumbers,
                                 std::string_view text, char (&room)[kReversedRoom],
                                 std::string& longer) {
  char* out = room;
  if (text.size() > kReversedRoom) {
    longer.resize(text.size());
    out = longer.data();
  }
  return std::string_view(out, writeLettersReversed(mode, delimiter, wholeNumbers, text, out));
}

}  // namespace zumedo
