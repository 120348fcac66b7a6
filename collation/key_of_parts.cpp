// SPDX-License-Identifier: MIT
// Keys of short lines put together from the parts that each character gives alone, and the
// characters of Latin-3's bytes.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "collation/numbers.h"
#include "collation/unicode_order.h"
#include "collation/weights.h"
#include "unicode/unicode.h"

namespace zumedo {

namespace {

// Where the number code and weights of a digit run go: after what an array holds.
struct Appended {
  unsigned char* at;
  std::size_t& used;
  void push_back(unsigned char b) { at[used++] = b; }
};

// With kOptions false `options` are all off, and the code of the options is left out of the
// keys without them, which take it for every line of a word list beyond ASCII (12 % more
// instructions for Debian's French list with it in).
template <bool kOptions>
std::size_t putKeyOfPartsOf(const CharacterKeys& keys, SortMode mode, unsigned char delimiter,
                            std::string_view text, unsigned char* out, std::size_t limit,
                            CompareOptions options) {
  // Lines of up to this many bytes: the parts of the levels other than the letters wait in
  // arrays of their own on the stack.
  constexpr std::size_t kLongest = 64;
  // The body ends at a control byte; the levels end at a byte of the delimiter or DEL, which
  // may be one of a character's too, and such a line is left to the general builder.
  std::size_t bodyEnd = 0;
  const std::size_t most = std::min(text.size(), kLongest + 1);
  for (; bodyEnd < most; ++bodyEnd) {
    const auto b = static_cast<unsigned char>(text[bodyEnd]);
    if (b < 0x20) break;
    if (b == 0x7F || (delimiter != 0 && toUpperAscii(b) == delimiter)) return SIZE_MAX;
  }
  if (bodyEnd > kLongest) return SIZE_MAX;
  unsigned char letters[sizeof(CharacterKey::letters) * kLongest];
  unsigned char accents[sizeof(CharacterKey::accents) * kLongest];
  // A weight a byte, or with the options up to four for a lone digit (see numbers.h).
  unsigned char weights[4 * kLongest];
  unsigned char bytes[sizeof(CharacterKey::bytes) * kLongest];
  std::size_t nl = 0, na = 0, nw = 0, nb = 0;
  std::size_t marked = 0;  // the accents up to the last that is not the plain one
  for (std::size_t pos = 0; pos < bodyEnd;) {
    const auto b = static_cast<unsigned char>(text[pos]);
    if (kOptions && options.numeric && b >= '0' && b <= '9') {
      std::size_t end = pos;
      while (end < bodyEnd && text[end] >= '0' && text[end] <= '9') ++end;
      const auto digitAt = [&text, pos](std::size_t k) { return text[pos + k] - '0'; };
      Appended letterCode{letters, nl};
      putNumberLetter(end - pos, digitAt, letterCode);
      accents[na++] = 1;
      Appended weight{weights, nw};
      putNumberWeights(
          end - pos, digitAt,
          [&text, pos](std::size_t k) {
            return tieBreakWeights[static_cast<unsigned char>(text[pos + k])];
          },
          weight);
      pos = end;
      continue;
    }
    if (b < 0x80) {
      if (isSortLetter(b)) {
        letters[nl++] = toUpperAscii(b);
        accents[na++] = 1;
      }
      if (!kOptions) {
        weights[nw++] = tieBreakWeights[b];
      } else if (!options.ignorePunctuation || isSortLetter(b)) {
        const bool letter = (b | 0x20) >= 'a' && (b | 0x20) <= 'z';
        weights[nw++] = tieBreakWeights[options.ignoreCase && letter ? 'a' : b];
      }
      bytes[nb++] = b;
      ++pos;
      continue;
    }
    char32_t cp;
    if (mode == SortMode::Latin3) {
      cp = latin3CodePoint(b);
      ++pos;
    } else {
      const unicode::DecodedChar d = unicode::decodeUtf8(text.substr(0, bodyEnd), pos);
      if (!d.valid) return SIZE_MAX;
      cp = d.value;
    }
    if (cp >= kCharacterKeysEnd) return SIZE_MAX;  // also Latin-3's unassigned bytes
    const CharacterKey& k = keys.of[cp];
    if (!k.alone) return SIZE_MAX;
    // Each array has room for a whole part after every character before.
    std::memcpy(letters + nl, k.letters, sizeof k.letters);
    nl += k.letterCount;
    std::memcpy(accents + na, k.accents, sizeof k.accents);
    if (k.markedAccents > 0) marked = na + k.markedAccents;
    na += k.accentCount;
    if (kOptions && options.ignoreCase && unicode::isLetterOrNumber(cp)) {
      // As many weights of a as the character gives letter codes, each of which begins with
      // a byte below 0x80.
      for (unsigned char i = 0; i < k.letterCount; ++i)
        if (k.letters[i] < 0x80) weights[nw++] = tieBreakWeights['a'];
    } else if (!kOptions || !options.ignorePunctuation || unicode::isLetterOrNumber(cp)) {
      weights[nw++] = k.weight;
    }
    std::memcpy(bytes + nb, k.bytes, sizeof k.bytes);
    nb += k.byteCount;
  }
  na = kOptions && options.ignoreAccents ? 0 : marked;  // plain accents at the end are left out
  std::size_t used = 0;
  std::size_t total = 0;
  const auto put = [&](const unsigned char* from, std::size_t n) {
    const std::size_t take = std::min(n, limit - used);
    if (take > 0) std::memcpy(out + used, from, take);
    used += take;
    total += n;
  };
  const unsigned char zero = 0;
  const unsigned char accentsFollow = kAccentsFollow;
  put(letters, nl);
  put(&zero, 1);
  if (na > 0) {
    put(&accentsFollow, 1);
    put(accents, na);
    put(&zero, 1);
  }
  put(weights, nw);
  put(&zero, 1);
  if (kOptions) return total;  // no bytes with the options
  put(bytes, nb);
  put(&zero, 1);
  return total;
}

}  // namespace

std::size_t putKeyOfParts(const CharacterKeys& keys, SortMode mode, unsigned char delimiter,
                          std::string_view text, unsigned char* out, std::size_t limit) {
  return putKeyOfPartsOf<false>(keys, mode, delimiter, text, out, limit, CompareOptions{});
}

std::size_t putKeyOfParts(const CharacterKeys& keys, SortMode mode, unsigned char delimiter,
                          std::string_view text, unsigned char* out, std::size_t limit,
                          CompareOptions options) {
  return options.any() ? putKeyOfPartsOf<true>(keys, mode, delimiter, text, out, limit, options)
                       : putKeyOfPartsOf<false>(keys, mode, delimiter, text, out, limit, options);
}

char32_t latin3CodePoint(unsigned char byte) {
  // ISO-8859-3 from 0xA0 on; below, the byte's own code point. (A test holds it to iconv.)
  constexpr char32_t kNone = 0xFFFFFFFF;
  // clang-format off
  static constexpr std::array<char32_t, 96> kHigh = {{
    0x00A0, 0x0126, 0x02D8, 0x00A3, 0x00A4, kNone,  0x0124, 0x00A7,  // A0-A7
    0x00A8, 0x0130, 0x015E, 0x011E, 0x0134, 0x00AD, kNone,  0x017B,  // A8-AF
    0x00B0, 0x0127, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x0125, 0x00B7,  // B0-B7
    0x00B8, 0x0131, 0x015F, 0x011F, 0x0135, 0x00BD, kNone,  0x017C,  // B8-BF
    0x00C0, 0x00C1, 0x00C2, kNone,  0x00C4, 0x010A, 0x0108, 0x00C7,  // C0-C7
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,  // C8-CF
    kNone,  0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x0120, 0x00D6, 0x00D7,  // D0-D7
    0x011C, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x016C, 0x015C, 0x00DF,  // D8-DF
    0x00E0, 0x00E1, 0x00E2, kNone,  0x00E4, 0x010B, 0x0109, 0x00E7,  // E0-E7
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,  // E8-EF
    kNone,  0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x0121, 0x00F6, 0x00F7,  // F0-F7
    0x011D, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x016D, 0x015D, 0x02D9,  // F8-FF
  }};
  // clang-format on
  return byte < 0xA0 ? char32_t{byte} : kHigh[byte - 0xA0];
}

}  // namespace zumedo
