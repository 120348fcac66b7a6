// SPDX-License-Identifier: MIT
// The levels of the key of a text beyond ASCII, each written from the text's characters, their
// canonical decomposition and their DUCET elements.
#include "collation/unicode_levels.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "base/swar.h"
#include "collation/numbers.h"
#include "collation/unicode_order.h"
#include "collation/weights.h"
#include "notation/to_notation.h"

namespace zumedo::levels {

namespace {

using unicode::CollationElement;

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

[[gnu::always_inline]] inline void putPrimary(std::uint16_t primary, Key& out) {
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

// The continuation bytes of text (10xxxxxx), which begin no character of valid UTF-8.
std::size_t continuationBytes(std::string_view text) {
  std::size_t count = 0;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    const std::uint64_t x = swar::load8(text.data() + i);
    // A 1 in each byte that is one, summed into the top byte.
    count +=
        static_cast<std::size_t>((((x & ~(x << 1) & swar::kHighBits) >> 7) * swar::kOnes) >> 56);
  }
  for (; i < text.size(); ++i) count += (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
  return count;
}

// Whether the bytes at `at` are a character of three bytes below U+10000: E0 and ED bound their
// second byte (no overlong form, no surrogate).
inline bool threeByteCharacterAt(const unsigned char* bytes, std::size_t size, std::size_t at) {
  const unsigned char first = bytes[at];
  return first >= 0xE0 && first <= 0xEF && at + 2 < size &&
         bytes[at + 1] >= (first == 0xE0 ? 0xA0 : 0x80) &&
         bytes[at + 1] <= (first == 0xED ? 0x9F : 0xBF) && (bytes[at + 2] & 0xC0) == 0x80;
}

// Reads the characters of three bytes from `pos`, where one begins, into `to`; where they end.
std::size_t readThreeByteCharacters(const unsigned char* bytes, std::size_t size, std::size_t pos,
                                    char32_t*& to) {
  const auto* text = reinterpret_cast<const char*>(bytes);
  do {
    *to++ = char32_t{bytes[pos] & 0x0Fu} << 12 | char32_t{bytes[pos + 1] & 0x3Fu} << 6 |
            (bytes[pos + 2] & 0x3Fu);
    pos += 3;
    // The same three bytes again are the same character (a run of one mark, where the checks
    // of a character's bytes took most of the 44 instructions a character of the reading):
    // eight at a time where the next 24 bytes are the 24 from three before, then one at a time.
    while (pos + 24 <= size && swar::load8(text + pos) == swar::load8(text + pos - 3) &&
           swar::load8(text + pos + 8) == swar::load8(text + pos + 5) &&
           swar::load8(text + pos + 16) == swar::load8(text + pos + 13)) {
      to = std::fill_n(to, 8, to[-1]);
      pos += 24;
    }
    while (pos + 2 < size && bytes[pos] == bytes[pos - 3] && bytes[pos + 1] == bytes[pos - 2] &&
           bytes[pos + 2] == bytes[pos - 1]) {
      *to = to[-1];
      ++to;
      pos += 3;
    }
  } while (pos < size && threeByteCharacterAt(bytes, size, pos));
  return pos;
}

// The characters of UTF-8 text into `out`, sized for one a lead byte. Two and three bytes below
// U+10000 are read here, where a line of a letter and 640,000 marks took 75 instructions a
// character in the general reader.
void decodeUtf8Text(std::string_view text, std::pmr::u32string& out) {
  char32_t* to = out.data();
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t pos = 0; pos < text.size();) {
    const unsigned char lead = bytes[pos];
    if (lead < 0x80) {
      *to++ = lead;
      ++pos;
      continue;
    }
    if (lead >= 0xC2 && lead <= 0xDF && pos + 1 < text.size() && (bytes[pos + 1] & 0xC0) == 0x80) {
      // And those of two bytes after it (a run of marks), in a loop of their own.
      do {
        *to++ = char32_t{bytes[pos] & 0x1Fu} << 6 | (bytes[pos + 1] & 0x3Fu);
        pos += 2;
      } while (pos + 1 < text.size() &&
               static_cast<unsigned char>(bytes[pos] - 0xC2) <= 0xDF - 0xC2 &&
               (bytes[pos + 1] & 0xC0) == 0x80);
      continue;
    }
    if (threeByteCharacterAt(bytes, text.size(), pos)) {
      pos = readThreeByteCharacters(bytes, text.size(), pos, to);
      continue;
    }
    const unicode::DecodedChar d = unicode::decodeUtf8(text, pos);
    if (!d.valid && out.size() < text.size()) {
      const auto written = static_cast<std::size_t>(to - out.data());
      out.resize(text.size());
      to = out.data() + written;
    }
    *to++ = d.valid ? d.value : kInvalidByte + d.value;
  }
  out.resize(static_cast<std::size_t>(to - out.data()));
}

// The characters of text[0, end), as -e or -l reads them.
void decode(SortMode mode, std::string_view text, std::pmr::u32string& out) {
  if (mode != SortMode::Latin3) {
    // A character for each byte that is no continuation byte, and room for a byte each once a
    // byte is no character (a continuation byte may then be one): sizing for a byte each wrote
    // 5 MB for a line of 640,000 marks, twice what it holds.
    out.resize(text.size() - continuationBytes(text));
    decodeUtf8Text(text, out);
    return;
  }
  out.resize(text.size());
  char32_t* to = out.data();
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    const char32_t cp = latin3Character(b);
    *to++ = cp == 0xFFFFFFFF ? kInvalidByte + b : cp;
  }
}

// The elements of a decomposed text, each with the index of its character in it; once `most`
// are there, no more matches are begun (the first of the text's elements). Whether they are
// all the text's.
bool elementsOf(std::u32string_view nfd, std::pmr::vector<CollationElement>& out,
                std::size_t most) {
  out.clear();
  // Most characters have one element, few more than two.
  out.reserve(std::min(2 * nfd.size(), most) + 8);
  for (std::size_t i = 0; i < nfd.size();) {
    std::size_t j = i;
    while (j < nfd.size() && !isInvalidByte(nfd[j])) ++j;
    const std::size_t first = out.size();
    if (j > i) unicode::appendCollationElements(nfd.substr(i, j - i), out, most);
    if (i > 0)
      for (std::size_t k = first; k < out.size(); ++k)
        out[k].source += static_cast<std::uint32_t>(i);
    if (out.size() >= most) return false;  // perhaps cut short
    i = j + 1;  // past the byte that is no character, which has no element
  }
  return true;
}

bool isLetter(char32_t c) {
  if (c < 0x80) return isSortLetter(static_cast<unsigned char>(c));
  return isInvalidByte(c) || unicode::isLetterOrNumber(c);
}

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

// Whether the ASCII character at nfd[i] makes its letter alone: no combining mark follows it,
// and it starts no contraction of the table (only l and L do, with a middle dot).
bool asciiAlone(std::u32string_view nfd, std::size_t i) {
  if (nfd[i] >= 0x80) return false;
  if (i + 1 == nfd.size()) return true;
  const char32_t next = nfd[i + 1];
  if ((nfd[i] | 0x20) == 'l' && (next == 0x00B7 || next == 0x0387)) return false;
  return !isMarkChar(next);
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

}  // namespace

bool isMarkChar(char32_t c) { return c >= 0x300 && !isInvalidByte(c) && unicode::isMark(c); }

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

void decomposeText(SortMode mode, std::string_view text, Work& w) {
  decode(mode, text, w.chars);
  // Mostly no character decomposes into more: the characters are then put in NFD where they
  // stand, and the arrays change places (a second array of 2.5 MB for a line of 640,000 marks).
  if (std::none_of(w.chars.begin(), w.chars.end(), isInvalidByte) &&
      unicode::toNfdInPlace(w.chars.size(), w.chars.data())) {
    w.nfd.swap(w.chars);
    return;
  }
  decompose(w.chars, w.nfd, w.run);
}

namespace {

// What the run of clusters asks about the code points it last met, by their lowest bits: whether
// each is a combining mark, and its element where it has one of its own (singleElementOf), or,
// once told that no contraction matches in the run, where it begins contractions and has one
// element standing alone (loneElementOfStarter). A long cluster mostly repeats a few marks,
// each of which was looked up in the tables twice, 48 instructions a mark of a cluster of
// 640,000.
class RecentCharacters {
 public:
  struct Facts {
    bool mark = false;
    bool single = false;  // it has an element of its own
    CollationElement element{};
  };

  RecentCharacters() {
    // Code point 0, which every slot holds at first, as the tables have it.
    for (Facts& f : facts_) f = factsOf(0);
  }

  // From here on, characters that begin contractions and have one element alone count as
  // characters of an element of their own.
  void takeStartersAlone() {
    startersAlone_ = true;
    codes_.fill(0);
    for (Facts& f : facts_) f = factsOf(0);
  }

  Facts of(char32_t c) {
    const std::size_t slot = c & (kSlots - 1);
    if (codes_[slot] != c) {
      codes_[slot] = c;
      facts_[slot] = factsOf(c);
    }
    return facts_[slot];
  }

 private:
  Facts factsOf(char32_t c) const {
    Facts f;
    f.mark = isMarkChar(c);
    f.single =
        !isInvalidByte(c) && (unicode::singleElementOf(c, f.element) ||
                              (startersAlone_ && unicode::loneElementOfStarter(c, f.element)));
    return f;
  }

  static constexpr std::size_t kSlots = 8;
  std::array<char32_t, kSlots> codes_{};
  std::array<Facts, kSlots> facts_{};
  bool startersAlone_ = false;
};

// Whether a character of nfd without an element of its own, c, has its element alone there
// (then `recent` takes such characters as characters of an element of their own, and none
// comes here again): it begins contractions, and no contraction matches in nfd
// (noContractionIn: a run of U+0F71 with no U+0F72, U+0F74 or U+0F80). Out of line, where the
// pass does not pay for it (a line of 640,000 marks took 1.9 million instructions more).
[[gnu::noinline]] bool takeStartersAlone(std::u32string_view nfd, char32_t c,
                                         RecentCharacters& recent) {
  unicode::CollationElement x{};
  if (isInvalidByte(c) || !unicode::loneElementOfStarter(c, x) || !unicode::noContractionIn(nfd))
    return false;
  recent.takeStartersAlone();
  return true;
}

// Runs of clusters longer than this are put in one pass where they can be (a word's cluster
// or two are not worth the pass that may find it cannot).
constexpr std::size_t kLongClusters = 64;

// The letters and accents of the clusters of nfd as putClusters puts them, when every
// character has an element of its own (singleElementOf), or begins contractions and has one
// element alone where none matches in nfd (takeStartersAlone): in one pass over the characters,
// with no array of elements (7.7 MB written for a line of a letter and 640,000 marks, whose
// pages took more time than the rest of its key). False, with nothing put, when one has not.
bool putClustersOfSingleElements(std::u32string_view nfd, Key& out, Key& accents) {
  const std::size_t letters = out.size();
  const std::size_t accentCount = accents.size();
  const auto cannot = [&] {
    out.resize(letters);
    accents.resize(accentCount);
    return false;
  };
  RecentCharacters recent;
  // The accents go to `accents` a block at a time (one at a time took 23 instructions each).
  std::array<unsigned char, 256> block;
  std::size_t blockSize = 0;
  const auto putAccent = [&](std::uint16_t secondary) {
    const unsigned v = secondary - 0x1Fu;
    if (v <= 0xFD) {
      block[blockSize++] = static_cast<unsigned char>(v);
    } else {
      block[blockSize++] = 0xFE;
      block[blockSize++] = static_cast<unsigned char>(v - 0xFD);
    }
    if (blockSize + 2 > block.size()) {
      accents.insert(accents.end(), block.data(), block.data() + blockSize);
      blockSize = 0;
    }
  };
  for (std::size_t s = 0; s < nfd.size();) {
    // A cluster: a character and the combining marks after it.
    const char32_t base = nfd[s];
    // A byte that is no character has no element, ^ and ~ are letters of their own.
    if (isInvalidByte(base) || base == '^' || base == '~') return cannot();
    RecentCharacters::Facts at = recent.of(base);
    if (!at.single) {
      if (!takeStartersAlone(nfd, base, recent)) return cannot();
      at = recent.of(base);
    }
    const bool letter = !at.mark && isLetter(base);
    std::size_t k = s;
    for (;;) {
      // nfd[k], of the cluster, with its facts in `at`.
      if (letter) {
        const CollationElement x = at.element;
        // An implicit primary pairs with the next element: the array does that (the table
        // gives no character with one element of its own such a primary).
        if (x.primary >= kImplicitBase && x.primary < kImplicitBase + 0x100) return cannot();
        if (x.primary != 0) putPrimary(x.primary, out);
        if (x.secondary != 0) putAccent(x.secondary);
      }
      if (++k >= nfd.size()) break;
      at = recent.of(nfd[k]);
      if (!at.mark) break;
      if (!at.single) {
        if (!takeStartersAlone(nfd, nfd[k], recent)) return cannot();
        at = recent.of(nfd[k]);
      }
    }
    s = k;
  }
  accents.insert(accents.end(), block.data(), block.data() + blockSize);
  return true;
}

}  // namespace

bool putClusters(Work& w, std::size_t from, std::size_t to, Key& out, std::size_t most) {
  const std::u32string_view nfd = std::u32string_view(w.nfd).substr(from, to - from);
  // Long runs of all their clusters in a pass; their first elements alone are made as below.
  if (most == SIZE_MAX && nfd.size() > kLongClusters &&
      putClustersOfSingleElements(nfd, out, w.accents))
    return true;
  const bool whole = elementsOf(nfd, w.elements, most);
  std::size_t e = 0;  // the next element; they come in the order of their characters
  const std::size_t count = w.elements.size();
  for (std::size_t s = 0; s < nfd.size();) {
    // Past the first elements, the clusters' letters are not known.
    if (!whole && e == count) return false;
    // A cluster: a character and the combining marks after it; of the first elements, no
    // further than the last of their characters (a run of 320,000 marks is one cluster).
    const std::size_t known = whole ? nfd.size() : std::size_t{w.elements[count - 1].source} + 1;
    std::size_t end = s + 1;
    while (end < nfd.size() && end <= known && isMarkChar(nfd[end])) ++end;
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
  return whole;
}

namespace {

// Fewer bytes of letters than this are wanted for the first bytes of a key (16 for an entry,
// 64 for the tie sort): a run of clusters longer than this has its elements made for those
// first.
constexpr std::size_t kFewLetterBytes = 256;

// The letters and accents of w.nfd[from, to) as putClusters puts them, of which only `wanted`
// bytes of letters may be needed: the elements of a long run are first made for those alone (a
// line of a letter and 320,000 marks that begin contractions, each of whose keys took 100
// million instructions in the elements), and all of them when those give fewer letters.
void putClustersFor(Work& w, std::size_t from, std::size_t to, Key& out, std::size_t wanted) {
  if (wanted < kFewLetterBytes && to - from > kFewLetterBytes) {
    const std::size_t letters = out.size();
    const std::size_t accents = w.accents.size();
    // Two elements for each byte wanted and a few more: mostly each element of a letter gives
    // one byte or four, and a cluster's marks give none.
    if (putClusters(w, from, to, out, 2 * wanted + 8) || out.size() - letters >= wanted) return;
    out.resize(letters);
    w.accents.resize(accents);
  }
  putClusters(w, from, to, out, SIZE_MAX);
}

}  // namespace

bool putLetters(Work& w, Key& out, std::size_t enough, CompareOptions options) {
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
        if (out.size() - first >= enough) return true;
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
      putClustersFor(w, i, j, out, enough - std::min(enough, out.size() - first));
      i = j;
    }
    if (out.size() - first >= enough) return true;
  }
  out.push_back(0);
  if (options.ignoreAccents) return false;
  // Plain accents at the end are no accents: a text without any has no accent segment.
  while (!w.accents.empty() && w.accents.back() == kPlainSecondary - 0x1F) w.accents.pop_back();
  if (!w.accents.empty()) {
    out.push_back(kAccentsFollow);
    out.insert(out.end(), w.accents.begin(), w.accents.end());
    out.push_back(0);
  }
  return false;
}

void putWeights(Work& w, Key& out, CompareOptions options) {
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
  // A decomposition of ASCII alone whose weights each belong to one byte: the weights tell
  // the bytes, as in the letter modes, and the segment is empty.
  const bool told = std::all_of(w.nfd.begin(), w.nfd.end(), [](char32_t c) {
    return c < 0x80 && weightTellsByte[static_cast<unsigned char>(c)];
  });
  if (!told) putBody(w, out);
  out.push_back(0);
}

}  // namespace zumedo::levels
