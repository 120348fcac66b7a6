// SPDX-License-Identifier: MIT
// Keys of the order beyond ASCII, from the levels of unicode_levels.h: the key of a text and of
// its start, the comparison, the places where the keys of texts can be cut, and the parts of
// the characters below U+0500.
#include "collation/unicode_order.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstddef>
#include <cstring>
#include <string>

#include "base/swar.h"
#include "collation/unicode_levels.h"
#include "collation/weights.h"
#include "notation/to_notation.h"
#include "unicode/unicode.h"

namespace zumedo {

using levels::decompose;
using levels::decomposeText;
using levels::isMarkChar;
using levels::Key;
using levels::putBody;
using levels::putBytes;
using levels::putClusters;
using levels::putLetters;
using levels::putWeights;
using levels::Work;

namespace {

// For the first `enough` bytes of a key: the start of the text decomposed first, of this many
// bytes for each byte of letters wanted (UTF-8 takes two or three bytes for most letters
// beyond ASCII, and each gives two or three bytes of letters), and a margin for what gives no
// letter.
constexpr std::size_t kStartBytesALetterByte = 4;
constexpr std::size_t kStartMargin = 64;
constexpr std::size_t kLongestLetters = std::size_t{1} << 20;

}  // namespace

bool holdsByteBeyondAscii(std::string_view text) {
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8)
    if ((swar::load8(text.data() + i) & swar::kHighBits) != 0) return true;
  for (; i < text.size(); ++i)
    if (static_cast<unsigned char>(text[i]) >= 0x80) return true;
  return false;
}

namespace {

// For a long text whose first `enough` bytes of letters its start alone gives: those letters,
// from the start cut where no level reaches back, and true. Decomposing the whole text for each
// chunk of its key took most of the sort of long lines beyond ASCII that agree in their first
// chunks.
bool putLettersOfStart(SortMode mode, unsigned char delimiter, std::string_view text, Key& out,
                       std::size_t enough) {
  if (enough > kLongestLetters) return false;
  const std::size_t start = enough * kStartBytesALetterByte + kStartMargin;
  if (text.size() <= start) return false;
  std::size_t plain = 0;  // no byte that ends the letters
  while (plain < start) {
    const unsigned char x = static_cast<unsigned char>(text[plain]);
    if (x < 0x20 || (delimiter != 0 && toUpperAscii(x) == delimiter)) break;
    ++plain;
  }
  if (plain < start) return false;
  const std::size_t cut = characterCut(mode, text, 0, start);
  if (cut == 0) return false;
  const std::size_t first = out.size();
  Work w;
  decomposeText(mode, text.substr(0, cut), w);
  // Only letters that make the bytes are the start's: when they end first, the accents and
  // the levels after them are those of the start alone.
  if (putLetters(w, out, enough, CompareOptions{})) return true;
  out.resize(first);
  return false;
}

// The size of lineBody(text), eight bytes at a time: a line of 1.28 MB was looked at a byte at
// a time for each of its keys (a tenth of the instructions of a line of 320,000 marks).
std::size_t bodyEndOf(std::string_view text) {
  std::size_t i = 0;
  while (i + 8 <= text.size() && !swar::holdsByteBelow(swar::load8(text.data() + i), 0x20)) i += 8;
  return i + lineBody(text.substr(i)).size();
}

}  // namespace

void appendUnicodeKey(SortMode mode, unsigned char delimiter, std::string_view text,
                      UnicodeLevels levels, Key& out, std::size_t enough, CompareOptions options) {
  // With the options a digit run could be cut at the start's end: the whole text then.
  if (!options.any() && putLettersOfStart(mode, delimiter, text, out, enough)) return;
  // Each level ends where the letter modes end it, at a byte of the caret form: the letters
  // at a control byte or the delimiter (in either case of a letter), the weights also at
  // DEL, the bytes at a control byte. Mostly all three end at the end of the line, and the
  // characters are decomposed once.
  const std::size_t bodyEnd = bodyEndOf(text);
  std::size_t letterEnd = delimiter == 0 ? bodyEnd : 0;
  for (; letterEnd < bodyEnd; ++letterEnd) {
    const unsigned char x = toUpperAscii(static_cast<unsigned char>(text[letterEnd]));
    if (x == delimiter) break;
  }
  const std::size_t weightEnd = std::min(bodyEnd, text.substr(0, bodyEnd).find('\x7F'));
  const std::size_t first = out.size();
  Work w;
  decomposeText(mode, text.substr(0, letterEnd), w);
  putLetters(w, out, enough, options);
  if (out.size() - first >= enough) return;
  if (weightEnd != letterEnd) decomposeText(mode, text.substr(0, weightEnd), w);
  const std::size_t weights = out.size();
  putWeights(w, out, options);
  if (!options.any()) {
    // The mark of the weights against the letters, before them; without them when they are
    // the letters' own.
    const std::size_t letterCount =
        static_cast<std::size_t>(
            std::find(out.begin() + static_cast<std::ptrdiff_t>(first), out.end(), 0) -
            out.begin()) -
        first;
    const unsigned char mark = weightsMark(out.data() + first, letterCount, out.data() + weights,
                                           out.size() - 1 - weights);
    if (mark == kWeightsOfLetters) {
      out.resize(weights);
      out.push_back(0);
    }
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(weights), mark);
  }
  if (levels == UnicodeLevels::Key || options.any() || out.size() - first >= enough) return;
  if (bodyEnd != weightEnd) decomposeText(mode, text.substr(0, bodyEnd), w);
  putBytes(w, out);
}

ComparisonResult compareUnicode(SortMode mode, std::string_view a, std::string_view b,
                                unsigned char delimiter, UnicodeLevels levels) {
  std::array<std::byte, 2048> bytes;
  std::pmr::monotonic_buffer_resource arena(bytes.data(), bytes.size());
  Key x(&arena);
  Key y(&arena);
  appendUnicodeKey(mode, delimiter, a, levels, x, SIZE_MAX);
  appendUnicodeKey(mode, delimiter, b, levels, y, SIZE_MAX);
  // Keys are prefix-free: a shorter key that is the start of a longer one is equal to it.
  const std::size_t n = std::min(x.size(), y.size());
  const int order = n == 0 ? 0 : std::memcmp(x.data(), y.data(), n);
  if (order != 0) return order < 0 ? -1 : 1;
  return x.size() == y.size() ? 0 : (x.size() < y.size() ? -1 : 1);
}

namespace {

bool continuesCharacter(SortMode mode, unsigned char byte) {
  return mode == SortMode::Utf8 && byte >= 0x80 && byte < 0xC0;
}

// The character that begins at text[at], when it is one: a byte of Latin-3 that it assigns, or
// valid UTF-8.
bool characterAt(SortMode mode, std::string_view text, std::size_t at, char32_t& cp) {
  if (mode == SortMode::Latin3) {
    cp = latin3Character(static_cast<unsigned char>(text[at]));
    return cp != 0xFFFFFFFF;
  }
  std::size_t pos = at;
  const unicode::DecodedChar d = unicode::decodeUtf8(text, pos);
  cp = d.value;
  return d.valid;
}

// Whether the character `cp` at text[at] starts a unit that no level of what comes before
// reaches into: its decomposition starts with a starter that is no combining mark, and no
// contraction from the (decomposed) characters before it goes on with that starter.
bool startsUnit(SortMode mode, std::string_view text, std::size_t at, char32_t cp) {
  if (isMarkChar(cp)) return false;
  std::array<std::byte, 512> bytes;
  std::pmr::monotonic_buffer_resource arena(bytes.data(), bytes.size());
  std::pmr::u32string nfd(&arena);
  unicode::appendCanonicalDecomposition(cp, nfd);
  if (unicode::combiningClass(nfd[0]) != 0 || isMarkChar(nfd[0])) return false;
  // The decomposed characters just before it, which a contraction could begin with.
  std::pmr::u32string before(&arena);
  std::pmr::u32string one(&arena);
  std::size_t previous = at;
  for (int k = 0; k < 2 && previous > 0; ++k) {
    std::size_t first = previous - 1;
    while (first > 0 && continuesCharacter(mode, static_cast<unsigned char>(text[first]))) --first;
    char32_t p = 0;
    if (!characterAt(mode, text, first, p)) break;
    one.clear();
    unicode::appendCanonicalDecomposition(p, one);
    before.insert(0, one);
    previous = first;
  }
  return !unicode::contractionGoesOnWith(before, nfd[0]);
}

}  // namespace

std::size_t characterCut(SortMode mode, std::string_view text, std::size_t from, std::size_t end) {
  // The characters looked at, from the end: past a few, the texts share little enough that the
  // comparison decomposes it anyway.
  constexpr int kMostTried = 16;
  const std::string_view shared = text.substr(0, end);
  std::size_t at = end;
  for (int tried = 0; tried < kMostTried && at > from; ++tried) {
    // The character before `at`, whole when it ends by `end`.
    std::size_t start = at - 1;
    while (start > from && continuesCharacter(mode, static_cast<unsigned char>(text[start])))
      --start;
    char32_t cp = 0;
    const bool whole = characterAt(mode, shared, start, cp);
    at = start;
    if (whole && start != from && startsUnit(mode, text, start, cp)) return start;
  }
  return from;
}

std::size_t characterStart(SortMode mode, std::string_view text, std::size_t from, std::size_t at) {
  while (at > from && at < text.size() &&
         continuesCharacter(mode, static_cast<unsigned char>(text[at])))
    --at;
  return at;
}

bool cutsBefore(SortMode mode, unsigned char delimiter, std::string_view text, std::size_t at) {
  if (at >= text.size()) return true;
  const auto x = static_cast<unsigned char>(text[at]);
  // A delimiter beyond ASCII may end the letters at a byte of a character.
  if (x < 0x20 || x == 0x7F || delimiter >= 0x80 ||
      (delimiter != 0 && toUpperAscii(x) == delimiter))
    return false;
  if (continuesCharacter(mode, x)) return false;
  char32_t cp = 0;
  return characterAt(mode, text, at, cp) && startsUnit(mode, text, at, cp);
}

void appendCanonicalBody(SortMode mode, std::string_view text, Key& out) {
  Work w;
  decomposeText(mode, lineBody(text), w);
  putBody(w, out);
}

bool sameCanonicalBody(SortMode mode, std::string_view a, std::string_view b) {
  std::array<std::byte, 2048> bytes;
  std::pmr::monotonic_buffer_resource arena(bytes.data(), bytes.size());
  Key x(&arena);
  Key y(&arena);
  appendCanonicalBody(mode, a, x);
  appendCanonicalBody(mode, b, y);
  return x == y;
}

std::shared_ptr<const CharacterKeys> makeCharacterKeys() {
  // Not make_shared, whose type tag is a static object of its own.
  std::shared_ptr<CharacterKeys> keys(new CharacterKeys());
  Work w;
  Key letters(&w.arena);
  for (char32_t cp = 0x80; cp < kCharacterKeysEnd; ++cp) {
    CharacterKey& k = keys->of[cp];
    // A combining mark belongs to what comes before it; the middle dots complete a contraction
    // with an l before them.
    if (unicode::isMark(cp) || cp == 0x00B7 || cp == 0x0387) continue;
    w.chars.assign(1, cp);
    decompose(w.chars, w.nfd, w.run);
    letters.clear();
    w.accents.clear();
    if (!isMarkChar(w.nfd[0])) putClusters(w, 0, w.nfd.size(), letters);
    Key weights(&w.arena);
    putWeights(w, weights);
    weights.pop_back();  // the segment's 0
    Key bytes(&w.arena);
    putBody(w, bytes);
    // A decomposition into ASCII whose weights tell its bytes would leave its bytes out of a
    // key, which the parts of one character cannot tell: the general builder takes such a one.
    const bool weightsTellBytes = std::all_of(
        bytes.begin(), bytes.end(), [](unsigned char x) { return x < 0x80 && weightTellsByte[x]; });
    if (letters.size() > sizeof k.letters || w.accents.size() > sizeof k.accents ||
        weights.size() != 1 || bytes.size() > sizeof k.bytes || weightsTellBytes)
      continue;
    k.alone = true;
    k.letterCount = static_cast<unsigned char>(letters.size());
    std::copy(letters.begin(), letters.end(), k.letters);
    k.accentCount = static_cast<unsigned char>(w.accents.size());
    std::copy(w.accents.begin(), w.accents.end(), k.accents);
    for (unsigned char i = 0; i < k.accentCount; ++i)
      if (k.accents[i] != kPlainSecondary - 0x1F)
        k.markedAccents = static_cast<unsigned char>(i + 1);
    k.weight = weights[0];
    k.byteCount = static_cast<unsigned char>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), k.bytes);
  }
  return keys;
}

}  // namespace zumedo
