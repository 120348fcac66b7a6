// SPDX-License-Identifier: MIT
// Texts turned around letter by letter for the a tergo order.
#include "collation/reversed_letters.h"

#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "base/swar.h"
#include "collation/weights.h"
#include "unicode/unicode.h"

namespace zumedo {

namespace {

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

// A text of up to 16 bytes with no control byte, no delimiter, no character of more than one
// byte and, with `wholeNumbers`, no digit, turned around at once into the 16 bytes at `out`:
// its bytes reversed, then each supersign put back after the letter that it now comes before.
// False for any other text. Most words are such texts: a letter at a time took 250 of the 1,190
// million instructions of an a tergo sort of the shuffled word list on one thread, for 750
// million forward.
bool turnedShort(SortMode mode, unsigned char delimiter, bool wholeNumbers, std::string_view text,
                 char* out) {
#ifdef __SSE2__
  const std::size_t n = text.size();
  if (n == 0 || n > 16 || delimiter != 0) return false;
  std::uint64_t low;
  std::uint64_t high;
  swar::loadUpTo16(text.data(), n, low, high);
  const __m128i x = _mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low));
  const unsigned window = n == 16 ? 0xFFFFu : (1u << n) - 1;
  // Signed, the bytes from 0x80 on are below zero.
  const __m128i beyondAscii = _mm_cmplt_epi8(x, _mm_setzero_si128());
  const __m128i control = _mm_andnot_si128(beyondAscii, _mm_cmplt_epi8(x, _mm_set1_epi8(0x20)));
  __m128i stops = control;
  if (!oneByteCharacters(mode)) stops = _mm_or_si128(stops, beyondAscii);
  if (wholeNumbers)
    stops = _mm_or_si128(stops, _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8('0' - 1)),
                                              _mm_cmplt_epi8(x, _mm_set1_epi8('9' + 1))));
  if ((static_cast<unsigned>(_mm_movemask_epi8(stops)) & window) != 0) return false;
  // The sixteen bytes reversed put the text's last byte at the top, 16 - n bytes above the
  // bottom, where a shift of the two words down brings it.
  const std::uint64_t top = __builtin_bswap64(low);
  std::uint64_t bottom = __builtin_bswap64(high);
  std::uint64_t upper = top;
  const std::size_t shift = 8 * (16 - n);
  if (shift >= 64) {
    bottom = top >> (shift - 64);
    upper = 0;
  } else if (shift != 0) {
    bottom = bottom >> shift | top << (64 - shift);
    upper = top >> shift;
  }
  std::memcpy(out, &bottom, 8);
  std::memcpy(out + 8, &upper, 8);
  const __m128i signs =
      _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('^')), _mm_cmpeq_epi8(x, _mm_set1_epi8('~')));
  if (mode == SortMode::Bytes || (static_cast<unsigned>(_mm_movemask_epi8(signs)) & window) == 0)
    return true;
  // A supersign now stands before the letter of its pair.
  for (std::size_t i = 0; i + 1 < n;) {
    const auto sign = static_cast<unsigned char>(out[i]);
    const auto letter = static_cast<unsigned char>(out[i + 1]);
    if ((sign == '^' && takesSupersign(letter)) || (sign == '~' && (letter | 0x20) == 'u')) {
      out[i] = static_cast<char>(letter);
      out[i + 1] = static_cast<char>(sign);
      i += 2;
    } else {
      ++i;
    }
  }
  return true;
#else
  (void)mode;
  (void)delimiter;
  (void)wholeNumbers;
  (void)text;
  (void)out;
  return false;
#endif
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
  static_assert(kReversedRoom >= 16, "a short text is turned in 16 bytes of the room");
  if (turnedShort(mode, delimiter, wholeNumbers, text, room))
    return std::string_view(room, text.size());
  char* out = room;
  if (text.size() > kReversedRoom) {
    longer.resize(text.size());
    out = longer.data();
  }
  return std::string_view(out, writeLettersReversed(mode, delimiter, wholeNumbers, text, out));
}

}  // namespace zumedo
