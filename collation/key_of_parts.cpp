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
#include "notation/to_notation.h"
#include "unicode/unicode.h"

namespace zumedo {

namespace {

// Lines of up to this many bytes: the parts of the levels other than the letters wait in
// arrays of their own on the stack.
constexpr std::size_t kLongest = 64;

// The parts of the four levels of a short line, gathered character by character.
struct LineParts {
  unsigned char letters[sizeof(CharacterKey::letters) * kLongest];
  unsigned char accents[sizeof(CharacterKey::accents) * kLongest];
  // A weight a byte, or with the options up to four for a lone digit (see numbers.h).
  unsigned char weights[4 * kLongest];
  unsigned char bytes[sizeof(CharacterKey::bytes) * kLongest];
  std::size_t letterCount;
  std::size_t accentCount;  // up to the last accent that is not the plain one
  std::size_t weightCount;
  std::size_t byteCount;
  // Whether the line is ASCII whose weights each belong to one byte (weightTellsByte): its
  // key then leaves the bytes out.
  bool weightsTellBytes;
};

// Where the number code and weights of a digit run go: after what an array holds.
struct Appended {
  unsigned char* at;
  std::size_t& used;
  void push_back(unsigned char b) { at[used++] = b; }
};

// The end of the line's body, where every level ends, or SIZE_MAX for a line that the general
// builder takes: longer than kLongest, or with a level that ends sooner, at a byte of the
// delimiter or DEL, which may be one of a character's too.
[[gnu::always_inline]] inline std::size_t shortBodyEnd(std::string_view text,
                                                       unsigned char delimiter) {
  std::size_t bodyEnd = 0;
  const std::size_t most = std::min(text.size(), kLongest + 1);
  for (; bodyEnd < most; ++bodyEnd) {
    const auto b = static_cast<unsigned char>(text[bodyEnd]);
    if (b < 0x20) break;
    if (b == 0x7F || (delimiter != 0 && toUpperAscii(b) == delimiter)) return SIZE_MAX;
  }
  return bodyEnd > kLongest ? SIZE_MAX : bodyEnd;
}

// The parts of the character `cp` beyond ASCII at `pos` of `text` (a byte of Latin-3, else a
// UTF-8 sequence), `pos` moved past it; null when it has no parts of its own to take alone, or
// is no character.
const CharacterKey* characterKeyAt(const CharacterKeys& keys, SortMode mode, std::string_view text,
                                   std::size_t& pos, char32_t& cp) {
  if (mode == SortMode::Latin3) {
    cp = latin3Character(static_cast<unsigned char>(text[pos]));
    ++pos;
  } else {
    const unicode::DecodedChar d = unicode::decodeUtf8(text, pos);
    if (!d.valid) return nullptr;
    cp = d.value;
  }
  if (cp >= kCharacterKeysEnd) return nullptr;  // also Latin-3's unassigned bytes
  const CharacterKey& k = keys.of[cp];
  return k.alone ? &k : nullptr;
}

// The codes of the digit run at `pos` of `body` with --numeric: its number's letter code and
// weights; the position after it.
std::size_t putDigitRun(std::string_view body, std::size_t pos, LineParts& p, std::size_t& nl,
                        std::size_t& na, std::size_t& nw) {
  std::size_t end = pos;
  while (end < body.size() && body[end] >= '0' && body[end] <= '9') ++end;
  const auto digitAt = [&body, pos](std::size_t k) { return body[pos + k] - '0'; };
  Appended letterCode{p.letters, nl};
  putNumberLetter(end - pos, digitAt, letterCode);
  p.accents[na++] = 1;
  Appended weight{p.weights, nw};
  putNumberWeights(
      end - pos, digitAt,
      [&body, pos](std::size_t k) {
        return tieBreakWeights[static_cast<unsigned char>(body[pos + k])];
      },
      weight);
  return end;
}

// Gathers the parts of every character of `body`; false for a character whose parts depend on
// its neighbours (a contraction, an expansion, a mark that reorders), or a byte that is none.
// With kOptions false `options` are all off, and the code of the options is left out of the
// keys without them, which take it for every line of a word list beyond ASCII (12 % more
// instructions for Debian's French list with it in).
template <bool kOptions>
[[gnu::always_inline]] inline bool gatherParts(const CharacterKeys& keys, SortMode mode,
                                               std::string_view body, CompareOptions options,
                                               LineParts& p) {
  // The counts stay in locals: a write to a byte array may alias any member of `p`, which
  // kept them in memory and cost 3 % of the French word list's instructions.
  std::size_t nl = 0, na = 0, nw = 0, nb = 0;
  std::size_t marked = 0;  // the accents up to the last that is not the plain one
  bool told = true;
  for (std::size_t pos = 0; pos < body.size();) {
    const auto b = static_cast<unsigned char>(body[pos]);
    if (kOptions && options.numeric && b >= '0' && b <= '9') {
      pos = putDigitRun(body, pos, p, nl, na, nw);
      continue;
    }
    if (b < 0x80) {
      if (isSortLetter(b)) {
        p.letters[nl++] = toUpperAscii(b);
        p.accents[na++] = 1;
      }
      if (!kOptions) {
        p.weights[nw++] = tieBreakWeights[b];
      } else if (!options.ignorePunctuation || isSortLetter(b)) {
        const bool letter = (b | 0x20) >= 'a' && (b | 0x20) <= 'z';
        p.weights[nw++] = tieBreakWeights[options.ignoreCase && letter ? 'a' : b];
      }
      told &= weightTellsByte[b];
      p.bytes[nb++] = b;
      ++pos;
      continue;
    }
    // No character that stands alone decomposes into ASCII whose weights tell its bytes
    // (makeCharacterKeys).
    told = false;
    char32_t cp = 0;
    const CharacterKey* const found = characterKeyAt(keys, mode, body, pos, cp);
    if (found == nullptr) return false;
    const CharacterKey& k = *found;
    // Each array has room for a whole part after every character before.
    std::memcpy(p.letters + nl, k.letters, sizeof k.letters);
    nl += k.letterCount;
    std::memcpy(p.accents + na, k.accents, sizeof k.accents);
    if (k.markedAccents > 0) marked = na + k.markedAccents;
    na += k.accentCount;
    if (kOptions && options.ignoreCase && unicode::isLetterOrNumber(cp)) {
      // As many weights of a as the character gives letter codes, each of which begins with
      // a byte below 0x80.
      for (unsigned char i = 0; i < k.letterCount; ++i)
        if (k.letters[i] < 0x80) p.weights[nw++] = tieBreakWeights['a'];
    } else if (!kOptions || !options.ignorePunctuation || unicode::isLetterOrNumber(cp)) {
      p.weights[nw++] = k.weight;
    }
    std::memcpy(p.bytes + nb, k.bytes, sizeof k.bytes);
    nb += k.byteCount;
  }
  p.letterCount = nl;
  // Plain accents at the end are left out, and all of them with --ignore-accents.
  p.accentCount = kOptions && options.ignoreAccents ? 0 : marked;
  p.weightCount = nw;
  p.byteCount = nb;
  p.weightsTellBytes = told;
  return true;
}

// Writes the key of the parts into out[0, limit) and returns its whole length (some length
// above `limit` once it passes it, which is all that the callers ask then): the letters,
// the accents when any is not the plain one, the weights (without the options after their
// mark, and none when they are the letters') and, without the options, the bytes (none when
// the weights tell them), each level ended by 0.
template <bool kOptions>
[[gnu::always_inline]] inline std::size_t putParts(const LineParts& p, unsigned char* out,
                                                   std::size_t limit) {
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
  put(p.letters, p.letterCount);
  put(&zero, 1);
  if (p.accentCount > 0) {
    put(&accentsFollow, 1);
    put(p.accents, p.accentCount);
    put(&zero, 1);
  }
  if (kOptions) {
    put(p.weights, p.weightCount);
    put(&zero, 1);
    return total;  // no bytes with the options
  }
  // The room is full and a level is left: the key is longer than the room, whatever its mark,
  // which the first chunks of the French word list then do not look for (41 instructions of
  // 1,041 a line, callgrind, one thread).
  if (used == limit) return limit + 1;
  // The mark of the weights against the letters, and the weights unless they are the letters'.
  const unsigned char mark = weightsMark(p.letters, p.letterCount, p.weights, p.weightCount);
  put(&mark, 1);
  if (mark != kWeightsOfLetters) put(p.weights, p.weightCount);
  put(&zero, 1);
  if (!p.weightsTellBytes) put(p.bytes, p.byteCount);
  put(&zero, 1);
  return total;
}

template <bool kOptions>
std::size_t putKeyOfPartsOf(const CharacterKeys& keys, SortMode mode, unsigned char delimiter,
                            std::string_view text, unsigned char* out, std::size_t limit,
                            CompareOptions options) {
  const std::size_t bodyEnd = shortBodyEnd(text, delimiter);
  if (bodyEnd == SIZE_MAX) return SIZE_MAX;
  LineParts parts;
  if (!gatherParts<kOptions>(keys, mode, text.substr(0, bodyEnd), options, parts)) return SIZE_MAX;
  return putParts<kOptions>(parts, out, limit);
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

std::size_t putLettersOfParts(const CharacterKeys& keys, SortMode mode, unsigned char delimiter,
                              std::string_view text, unsigned char* out, std::size_t enough,
                              std::size_t& end) {
  // A delimiter beyond ASCII ends the letters at a byte of a character.
  if (delimiter >= 0x80) return SIZE_MAX;
  std::size_t count = 0;
  std::size_t pos = 0;
  while (count < enough) {
    if (pos == text.size()) return SIZE_MAX;
    const auto b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) {
      if (b < 0x20 || (delimiter != 0 && toUpperAscii(b) == delimiter)) return SIZE_MAX;
      if (isSortLetter(b)) out[count++] = toUpperAscii(b);
      ++pos;
      continue;
    }
    char32_t cp = 0;
    const CharacterKey* const found = characterKeyAt(keys, mode, text, pos, cp);
    if (found == nullptr) return SIZE_MAX;
    const CharacterKey& k = *found;
    std::memcpy(out + count, k.letters, k.letterCount);
    count += k.letterCount;
  }
  end = pos;
  return count;
}

}  // namespace zumedo
