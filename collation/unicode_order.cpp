// SPDX-License-Identifier: MIT
// Keys of the order beyond ASCII, built level by level from the text's characters, their
// canonical decomposition and their DUCET elements.
#include "collation/unicode_order.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstddef>
#include <cstring>
#include <string>

#include "base/swar.h"
#include "collation/numbers.h"
#include "collation/weights.h"
#include "unicode/unicode.h"

namespace zumedo {

namespace {

using unicode::CollationElement;

// A byte that is no valid character stands in the sequence of characters as this plus its
// value: above every code point, so that no table is asked about it.
constexpr char32_t kInvalidByte = 0x110000;
constexpr bool isInvalidByte(char32_t c) { return c >= kInvalidByte; }

// The DUCET primary weights of the ASCII digits and letters, in their order: 0 to 9, then a to
// z. A primary equal to one of them is written as that ASCII letter's code; another is written
// after the code of the last ASCII letter below it. (A test holds them to the table.)
// clang-format off
constexpr std::array<std::uint16_t, 36> kAsciiPrimaries = {{
  0x20A9, 0x20AA, 0x20AB, 0x20AC, 0x20AD, 0x20AE, 0x20AF, 0x20B0, 0x20B1, 0x20B2,  // 0-9
  0x20B3, 0x20CD, 0x20E7, 0x20FD, 0x211A, 0x2155, 0x2164, 0x218B, 0x21A6, 0x21C2,  // a-j
  0x21DB, 0x21EF, 0x2228, 0x2237, 0x225E, 0x228E, 0x22A3, 0x22B6, 0x22F8, 0x2322,  // k-t
  0x2345, 0x2375, 0x2387, 0x2391, 0x239D, 0x23B3,                                  // u-z
}};
// clang-format on
constexpr unsigned char asciiCodeAt(std::size_t i) {
  return static_cast<unsigned char>(i < 10 ? '0' + i : 'A' + (i - 10));
}

// Codes of the letter segment besides the ASCII letters' own: before the first digit, the
// byte that comes before a letter whose primary is below every ASCII letter's; after the
// tilde, bytes that are no character, each followed by its value.
constexpr unsigned char kBelowDigits = 0x2F;
constexpr unsigned char kInvalidCode = 0x7F;
// The first continuation byte of an implicit primary (a CJK ideograph, an unassigned code
// point): above that of every primary of the table, which is 0x80 or 0x81.
constexpr unsigned char kImplicitLead = 0xC0;
constexpr std::uint16_t kImplicitBase = 0xFB00;  // the first weight of every implicit pair

using Key = std::pmr::vector<unsigned char>;

// Per primary from the lowest ASCII letter's to the highest's: the ASCII code it is written
// after (or as, with kEqualsAscii).
constexpr std::uint16_t kLowestAscii = kAsciiPrimaries.front();
constexpr std::uint16_t kHighestAscii = kAsciiPrimaries.back();
constexpr unsigned char kEqualsAscii = 0x80;
constexpr auto kAsciiFloors = [] {
  std::array<unsigned char, kHighestAscii - kLowestAscii + 1> floors{};
  std::size_t k = 0;
  for (std::size_t p = kLowestAscii; p <= kHighestAscii; ++p) {
    while (k + 1 < kAsciiPrimaries.size() && kAsciiPrimaries[k + 1] <= p) ++k;
    floors[p - kLowestAscii] =
        static_cast<unsigned char>(asciiCodeAt(k) | (kAsciiPrimaries[k] == p ? kEqualsAscii : 0));
  }
  return floors;
}();

void putPrimary(std::uint16_t primary, Key& out) {
  unsigned char floor = 'Z';
  if (primary < kLowestAscii) {
    floor = kBelowDigits;
  } else if (primary <= kHighestAscii) {
    floor = kAsciiFloors[primary - kLowestAscii];
    if (floor & kEqualsAscii) {
      out.push_back(floor & 0x7F);
      return;
    }
  }
  const unsigned v = primary >= 0x0200 ? primary - 0x0200u : 0u;  // below 2^15
  const unsigned char bytes[4] = {floor, static_cast<unsigned char>(0x80 | (v >> 14)),
                                  static_cast<unsigned char>(0x80 | ((v >> 7) & 0x7F)),
                                  static_cast<unsigned char>(0x80 | (v & 0x7F))};
  out.insert(out.end(), bytes, bytes + 4);
}

// The two weights of an implicit primary as one letter after Z.
void putImplicit(std::uint16_t lead, std::uint16_t trail, Key& out) {
  const std::uint32_t v = (std::uint32_t{lead} - kImplicitBase) * 0x8000u + (trail & 0x7FFFu);
  out.push_back('Z');
  out.push_back(static_cast<unsigned char>(kImplicitLead | (v >> 21)));
  out.push_back(static_cast<unsigned char>(0x80 | ((v >> 14) & 0x7F)));
  out.push_back(static_cast<unsigned char>(0x80 | ((v >> 7) & 0x7F)));
  out.push_back(static_cast<unsigned char>(0x80 | (v & 0x7F)));
}

void putSecondary(std::uint16_t secondary, Key& out) {
  const unsigned v = secondary - 0x1Fu;  // 1 for the plain weight
  if (v <= 0xFD) {
    out.push_back(static_cast<unsigned char>(v));
  } else {
    out.push_back(0xFE);
    out.push_back(static_cast<unsigned char>(v - 0xFD));
  }
}

// The characters of text[0, end), as -e or -l reads them.
void decode(SortMode mode, std::string_view text, std::pmr::u32string& out) {
  out.resize(text.size());  // a character takes a byte at least
  char32_t* to = out.data();
  if (mode == SortMode::Latin3) {
    for (const char c : text) {
      const auto b = static_cast<unsigned char>(c);
      const char32_t cp = latin3CodePoint(b);
      *to++ = cp == 0xFFFFFFFF ? kInvalidByte + b : cp;
    }
  } else {
    for (std::size_t pos = 0; pos < text.size();) {
      const unicode::DecodedChar d = unicode::decodeUtf8(text, pos);
      *to++ = d.valid ? d.value : kInvalidByte + d.value;
    }
  }
  out.resize(static_cast<std::size_t>(to - out.data()));
}

// The canonical decomposition, the bytes that are no character kept where they stand.
void decompose(std::u32string_view chars, std::pmr::u32string& out, std::pmr::u32string& run) {
  if (std::none_of(chars.begin(), chars.end(), isInvalidByte)) {
    unicode::toNfd(chars, out);
    return;
  }
  out.clear();
  for (std::size_t i = 0; i < chars.size();) {
    std::size_t j = i;
    while (j < chars.size() && !isInvalidByte(chars[j])) ++j;
    if (j > i) {
      unicode::toNfd(chars.substr(i, j - i), run);
      out += run;
    }
    if (j < chars.size()) out.push_back(chars[j++]);
    i = j;
  }
}

// The elements of a decomposed text, each with the index of its character in it.
void elementsOf(std::u32string_view nfd, std::pmr::vector<CollationElement>& out) {
  out.clear();
  out.reserve(2 * nfd.size() + 8);  // most characters have one element, few more than two
  for (std::size_t i = 0; i < nfd.size();) {
    std::size_t j = i;
    while (j < nfd.size() && !isInvalidByte(nfd[j])) ++j;
    const std::size_t first = out.size();
    if (j > i) unicode::appendCollationElements(nfd.substr(i, j - i), out);
    for (std::size_t k = first; k < out.size(); ++k) out[k].source += static_cast<std::uint32_t>(i);
    i = j + 1;  // past the byte that is no character, which has no element
  }
}

bool isLetter(char32_t c) {
  if (c < 0x80) return isSortLetter(static_cast<unsigned char>(c));
  return isInvalidByte(c) || unicode::isLetterOrNumber(c);
}

// The combining marks begin at U+0300.
bool isMarkChar(char32_t c) { return c >= 0x300 && !isInvalidByte(c) && unicode::isMark(c); }

// The value of a decimal digit (ASCII, or of category Nd: its primary is that of the ASCII
// digit of its value); -1 for any other character.
int digitValue(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9' ? static_cast<int>(c - '0') : -1;
  if (isInvalidByte(c) || unicode::generalCategory(c) != unicode::GeneralCategory::Nd) return -1;
  std::array<std::byte, 256> bytes;
  std::pmr::monotonic_buffer_resource arena(bytes.data(), bytes.size());
  std::pmr::vector<CollationElement> elements(&arena);
  unicode::appendCollationElements(std::u32string_view(&c, 1), elements);
  if (elements.size() != 1) return -1;
  for (int d = 0; d < 10; ++d)
    if (elements[0].primary == kAsciiPrimaries[static_cast<std::size_t>(d)]) return d;
  return -1;
}

// The end of the run of decimal digits at nfd[from]: a digit followed by a combining mark is
// no part of a number. The values go to `digits`.
std::size_t numberEnd(std::u32string_view nfd, std::size_t from,
                      std::pmr::vector<unsigned char>& digits) {
  digits.clear();
  std::size_t to = from;
  for (; to < nfd.size(); ++to) {
    const int d = digitValue(nfd[to]);
    if (d < 0 || (to + 1 < nfd.size() && isMarkChar(nfd[to + 1]))) break;
    digits.push_back(static_cast<unsigned char>(d));
  }
  return to;
}

// The work space of one key: on the stack for the texts of a word list, growing on the heap
// for longer ones. Each array is given its room before it fills, once, since the arena does
// not take back what a growing array leaves.
struct Work {
  std::array<std::byte, 8192> bytes;
  std::pmr::monotonic_buffer_resource arena{bytes.data(), bytes.size()};
  std::pmr::u32string chars{&arena};
  std::pmr::u32string nfd{&arena};
  std::pmr::u32string run{&arena};
  std::pmr::vector<CollationElement> elements{&arena};
  Key accents{&arena};
  Key digits{&arena};
};

// The canonical decomposition of text, in w.nfd.
void decomposeText(SortMode mode, std::string_view text, Work& w) {
  decode(mode, text, w.chars);
  decompose(w.chars, w.nfd, w.run);
}

// Whether the ASCII character at nfd[i] makes its letter alone: no combining mark follows it,
// and it starts no contraction of the table (only l and L do, with a middle dot).
bool asciiAlone(std::u32string_view nfd, std::size_t i) {
  if (nfd[i] >= 0x80) return false;
  if (i + 1 == nfd.size()) return true;
  const char32_t next = nfd[i + 1];
  if ((nfd[i] | 0x20) == 'l' && (next == 0x00B7 || next == 0x0387)) return false;
  return !isMarkChar(next);
}

// The letters and accents of nfd[from, to), a run of clusters, through the table's elements.
void putClusters(Work& w, std::size_t from, std::size_t to, Key& out) {
  const std::u32string_view nfd = std::u32string_view(w.nfd).substr(from, to - from);
  elementsOf(nfd, w.elements);
  std::size_t e = 0;  // the next element; they come in the order of their characters
  const std::size_t count = w.elements.size();
  for (std::size_t s = 0; s < nfd.size();) {
    // A cluster: a character and the combining marks after it.
    std::size_t end = s + 1;
    while (end < nfd.size() && isMarkChar(nfd[end])) ++end;
    const char32_t base = nfd[s];
    const bool letter = !isMarkChar(base) && isLetter(base);
    std::size_t first = e;
    while (e < count && w.elements[e].source < end) ++e;
    if (letter) {
      if (isInvalidByte(base)) {
        out.push_back(kInvalidCode);
        out.push_back(static_cast<unsigned char>(base - kInvalidByte));
        w.accents.push_back(1);
      } else if (base == '^' || base == '~') {
        out.push_back(static_cast<unsigned char>(base));
        w.accents.push_back(1);
        while (first < e && w.elements[first].source == s) ++first;  // it is a letter here
      }
      for (std::size_t k = first; k < e; ++k) {
        // Every element of a letter counts, those the table marks variable too: modifier
        // letters (Lm) such as U+02C8 are letters, compared by their primary weights.
        const CollationElement& x = w.elements[k];
        if (x.primary >= kImplicitBase && x.primary < kImplicitBase + 0x100 && k + 1 < e) {
          putImplicit(x.primary, w.elements[k + 1].primary, out);
          putSecondary(x.secondary, w.accents);
          ++k;
          continue;
        }
        if (x.primary != 0) putPrimary(x.primary, out);
        if (x.secondary != 0) putSecondary(x.secondary, w.accents);
      }
    }
    s = end;
  }
}

// The letter segment and the accents of the decomposed characters before the key's end; when
// the letters alone make `enough` bytes, only those. An ASCII letter alone is its own code with
// a plain accent, as the table has it; the other characters go to the table a run at a time.
void putLetters(Work& w, Key& out, std::size_t enough, CompareOptions options) {
  const std::size_t first = out.size();
  const std::u32string_view nfd = w.nfd;
  w.accents.clear();
  // Room for five bytes of a letter and two of an accent for each element of each character
  // (mostly one, rarely more than two): the arrays grow seldom.
  out.reserve(out.size() + 10 * nfd.size() + 8);
  w.accents.reserve(4 * nfd.size() + 2);
  for (std::size_t i = 0; i < nfd.size();) {
    if (options.numeric && digitValue(nfd[i]) >= 0) {
      const std::size_t end = numberEnd(nfd, i, w.digits);
      if (end > i) {
        putNumberLetter(
            end - i, [&w](std::size_t k) { return w.digits[k]; }, out);
        w.accents.push_back(1);
        i = end;
        if (out.size() - first >= enough) return;
        continue;
      }
    }
    if (asciiAlone(nfd, i)) {
      const auto c = static_cast<unsigned char>(nfd[i++]);
      if (isSortLetter(c)) {
        out.push_back(toUpperAscii(c));
        w.accents.push_back(1);
      }
    } else {
      std::size_t j = i + 1;
      while (j < nfd.size() && !asciiAlone(nfd, j)) ++j;
      putClusters(w, i, j, out);
      i = j;
    }
    if (out.size() - first >= enough) return;
  }
  out.push_back(0);
  if (options.ignoreAccents) return;
  // Plain accents at the end are no accents: a text without any has no accent segment.
  while (!w.accents.empty() && w.accents.back() == kPlainSecondary - 0x1F) w.accents.pop_back();
  if (!w.accents.empty()) {
    out.push_back(kAccentsFollow);
    out.insert(out.end(), w.accents.begin(), w.accents.end());
    out.push_back(0);
  }
}

// The letters that --ignore-case weighs alike: ASCII letters, and every character beyond ASCII
// that the letters segment takes (categories L and N), not a byte that is no character.
bool isCasedOrOtherLetter(char32_t c) {
  if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
  return !isInvalidByte(c) && isLetter(c);
}

// The number of letter codes that a cluster of the canonical decomposition gives.
std::size_t letterCodesOf(std::u32string_view cluster) {
  std::array<std::byte, 512> bytes;
  std::pmr::monotonic_buffer_resource arena(bytes.data(), bytes.size());
  std::pmr::vector<CollationElement> elements(&arena);
  unicode::appendCollationElements(cluster, elements);
  std::size_t codes = 0;
  for (std::size_t k = 0; k < elements.size(); ++k) {
    const CollationElement& x = elements[k];
    if (x.variable || x.primary == 0) continue;
    ++codes;
    if (x.primary >= kImplicitBase && x.primary < kImplicitBase + 0x100) ++k;  // one pair, one code
  }
  return codes;
}

unsigned char weightOf(char32_t c) {
  if (c < 0x80) return tieBreakWeights[c];
  if (isInvalidByte(c)) return 99;
  switch (unicode::classOf(c)) {
    case unicode::CharClass::LowerLetter: return tieBreakWeights['a'];
    case unicode::CharClass::UpperLetter: return tieBreakWeights['A'];
    case unicode::CharClass::Space: return tieBreakWeights[' '];
    default: return 99;
  }
}

void putWeights(Work& w, Key& out, CompareOptions options = {}) {
  out.reserve(out.size() + w.nfd.size() + 1);
  const std::u32string_view nfd = w.nfd;
  for (std::size_t i = 0; i < nfd.size();) {
    const char32_t c = nfd[i];
    if (options.numeric && digitValue(c) >= 0) {
      const std::size_t end = numberEnd(nfd, i, w.digits);
      if (end > i) {
        putNumberWeights(
            end - i, [&w](std::size_t k) { return w.digits[k]; },
            [&](std::size_t k) { return weightOf(nfd[i + k]); }, out);
        i = end;
        continue;
      }
    }
    ++i;
    if (isMarkChar(c)) continue;
    unsigned char weight = weightOf(c);
    if (weight == 0) break;
    if (options.ignorePunctuation && !isLetter(c)) continue;
    if (options.ignoreCase && isCasedOrOtherLetter(c)) {
      // Every letter weighs as a lower-case a, as many times as it gives letter codes: the
      // weights keep where letters stand against punctuation and no more, so that ß and ss,
      // which the letters make equal, are equal here too.
      std::size_t end = i;
      while (end < nfd.size() && isMarkChar(nfd[end])) ++end;
      const std::size_t codes = c < 0x80 ? 1 : letterCodesOf(nfd.substr(i - 1, end - (i - 1)));
      out.insert(out.end(), codes, tieBreakWeights['a']);
      continue;
    }
    out.push_back(weight);
  }
  out.push_back(0);
}

void putBody(const Work& w, Key& out) {
  out.reserve(out.size() + 4 * w.nfd.size());
  for (const char32_t c : w.nfd) {
    if (isInvalidByte(c)) {
      out.push_back(static_cast<unsigned char>(c - kInvalidByte));
      continue;
    }
    char utf8[4];
    const std::size_t n = unicode::encodeUtf8(c, utf8);
    out.insert(out.end(), utf8, utf8 + n);
  }
}

void putBytes(const Work& w, Key& out) {
  putBody(w, out);
  out.push_back(0);
}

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
  putLetters(w, out, enough, CompareOptions{});
  if (out.size() - first >= enough) return true;
  out.resize(first);
  return false;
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
  const std::size_t bodyEnd = lineBody(text).size();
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
  putWeights(w, out, options);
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
    cp = latin3CodePoint(static_cast<unsigned char>(text[at]));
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
  if (x < 0x20 || x == 0x7F || (delimiter != 0 && toUpperAscii(x) == delimiter)) return false;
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
    if (letters.size() > sizeof k.letters || w.accents.size() > sizeof k.accents ||
        weights.size() != 1 || bytes.size() > sizeof k.bytes)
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
