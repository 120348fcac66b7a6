// SPDX-License-Identifier: MIT
// Lookups in the generated tables, UTF-8, NFD and the DUCET's collation elements.
#include "unicode/unicode.h"

#include <algorithm>
#include <array>
#include <vector>

#include "unicode/unicode_tables.h"

namespace zumedo::unicode {
namespace {

// Classifies code points, converts them to and from UTF-8, and turns text into collation elements.
// Character data comes from staged tables whose packed entries are unpacked here, with values
// above kMaxCodePoint clamped so that they share its entry. For collation, text is first
// decomposed and its marks put in canonical order, then walked from left to right, where a
// character yields its own elements, a contraction's or a computed pair. The contraction matching
// relies on that mark order, so the input to the element step must already be NFD.
constexpr char32_t clampCodePoint(char32_t cp) { return cp > kMaxCodePoint ? kMaxCodePoint : cp; }

// An entry packs two values: the general category in the high byte and the canonical combining
// class in the low byte.
inline std::uint16_t propertyOf(char32_t cp) {
  return tables::lookup<tables::kPropertyLowShift, tables::kPropertyMiddleShift>(
      tables::propertyTop, tables::propertyMiddle, tables::propertyData, clampCodePoint(cp));
}

inline std::uint16_t decompositionOf(char32_t cp) {
  return tables::lookup<tables::kDecompositionLowShift, tables::kDecompositionMiddleShift>(
      tables::decompositionTop, tables::decompositionMiddle, tables::decompositionData,
      clampCodePoint(cp));
}

inline std::uint32_t elementReferenceOf(char32_t cp) {
  // Low code points skip the staged lookup, and the bound itself keeps the index in range, so no
  // clamp is needed.
  if (cp < tables::kElementDirectCount) return tables::elementDirect[cp];
  return tables::lookup<tables::kElementLowShift, tables::kElementMiddleShift>(
      tables::elementTop, tables::elementMiddle, tables::elementData, clampCodePoint(cp));
}

inline std::uint8_t cccOf(char32_t cp) {
  // Nothing below U+0300 combines.
  return cp < 0x300 ? 0 : static_cast<std::uint8_t>(propertyOf(cp) & 0xFF);
}

constexpr char32_t kHangulFirst = 0xAC00;
constexpr char32_t kHangulCount = 11172;
constexpr char32_t kJamoLFirst = 0x1100;
constexpr char32_t kJamoVFirst = 0x1161;
// One before the first trailing consonant, U+11A8, so that a trailing index of 0 can mean there is
// none.
constexpr char32_t kJamoTFirst = 0x11A7;
constexpr char32_t kJamoVCount = 21;
constexpr char32_t kJamoTCount = 28;

// Bits 0-15, 16-24 and 25-29 hold the three weights and bit 30 the flag. For example, 0x04201234
// unpacks to 0x1234, 0x20, 2 and false.
inline CollationElement unpackElement(std::uint32_t packed, std::uint32_t source) {
  return CollationElement{static_cast<std::uint16_t>(packed & 0xFFFF),
                          static_cast<std::uint16_t>((packed >> 16) & 0x1FF),
                          static_cast<std::uint8_t>((packed >> 25) & 0x1F),
                          ((packed >> 30) & 1) != 0, source};
}

// Appends the elements of a reference that is inline or an expansion (not 0, not a contraction).
inline void appendReference(std::uint32_t reference, std::uint32_t source,
                            std::pmr::vector<CollationElement>& out) {
  if (reference & tables::kInlineElement) {
    out.push_back(unpackElement(reference, source));
    return;
  }
  // The low 20 bits are an offset into the pool and the next eight a count: 0x00300010 means three
  // elements from offset 0x10. They share one source position.
  const std::uint32_t offset = reference & 0xFFFFF;
  const std::uint32_t count = (reference >> 20) & 0xFF;
  for (std::uint32_t k = 0; k < count; ++k) {
    out.push_back(unpackElement(tables::elementPool[offset + k], source));
  }
}

// A node's children lie next to each other in contractionNodes. They must be sorted by code point,
// since the binary search for more than eight children depends on it. Returns null when no child
// matches.
const tables::ContractionNode* findChild(const tables::ContractionNode& node, char32_t cp) {
  const tables::ContractionNode* first = tables::contractionNodes + node.firstChild;
  const tables::ContractionNode* last = first + node.childCount;
  if (node.childCount <= 8) {
    for (const tables::ContractionNode* child = first; child != last; ++child) {
      if (child->codePoint == cp) return child;
    }
    return nullptr;
  }
  const tables::ContractionNode* found = std::lower_bound(
      first, last, cp,
      [](const tables::ContractionNode& child, char32_t value) { return child.codePoint < value; });
  return found != last && found->codePoint == cp ? found : nullptr;
}

// The positions taken out of the input by discontiguous matches, ahead of the cursor. A window
// of 64 positions from `base` covers every real text; a match that reaches farther marks its
// positions in an entry per input position, made when first needed: 0 for one not taken, else
// a later position from which to look on, so that a long stretch of positions taken (a run of
// marks that each complete a contraction) is passed in a few steps rather than one by one.
class ConsumedPositions {
 public:
  explicit ConsumedPositions(std::size_t size) : size_(size) {}

  bool empty() const { return bits_ == 0 && far_.empty(); }

  bool contains(std::size_t pos) const {
    if (pos >= base_ && pos - base_ < 64 && ((bits_ >> (pos - base_)) & 1) != 0) return true;
    return !far_.empty() && far_[pos] != 0;
  }

  // Marks `pos`, which lies after `cursor`, the position whose match is being made: nothing
  // before the cursor is asked about any more.
  void add(std::size_t pos, std::size_t cursor) {
    if (bits_ == 0) {
      base_ = cursor;
    } else if (cursor > base_) {
      const std::size_t shift = cursor - base_;
      bits_ = shift >= 64 ? 0 : bits_ >> shift;
      base_ = cursor;
    }
    if (pos - base_ < 64) {
      bits_ |= std::uint64_t{1} << (pos - base_);
      return;
    }
    if (far_.empty()) far_.assign(size_, 0);
    far_[pos] = pos + 1;
  }

  // The first position at or after `pos` that is not consumed.
  std::size_t nextFrom(std::size_t pos) {
    if (empty()) return pos;
    while (pos < size_) {
      if (pos >= base_ && pos - base_ < 64 && ((bits_ >> (pos - base_)) & 1) != 0) {
        ++pos;
        continue;
      }
      if (far_.empty() || far_[pos] == 0) return pos;
      // Along the stretch taken, then every entry of it pointed past its end.
      std::size_t end = far_[pos];
      while (end < size_ && far_[end] != 0) end = far_[end];
      for (std::size_t at = pos; at < size_ && far_[at] != 0 && far_[at] != end;) {
        const std::size_t next = far_[at];
        far_[at] = end;
        at = next;
      }
      pos = end;
    }
    return pos;
  }

 private:
  std::size_t size_;
  std::size_t base_ = 0;
  std::uint64_t bits_ = 0;
  std::vector<std::size_t> far_;
};

}  // namespace

GeneralCategory generalCategory(char32_t cp) {
  return static_cast<GeneralCategory>(propertyOf(cp) >> 8);
}

CharClass classOf(char32_t cp) {
  switch (generalCategory(cp)) {
    case GeneralCategory::Ll: return CharClass::LowerLetter;
    case GeneralCategory::Lu:
    case GeneralCategory::Lt: return CharClass::UpperLetter;
    case GeneralCategory::Lm:
    case GeneralCategory::Lo: return CharClass::CaselessLetter;
    case GeneralCategory::Mn:
    case GeneralCategory::Mc:
    case GeneralCategory::Me: return CharClass::Mark;
    case GeneralCategory::Nd:
    case GeneralCategory::Nl:
    case GeneralCategory::No: return CharClass::Number;
    case GeneralCategory::Pc:
    case GeneralCategory::Pd:
    case GeneralCategory::Ps:
    case GeneralCategory::Pe:
    case GeneralCategory::Pi:
    case GeneralCategory::Pf:
    case GeneralCategory::Po: return CharClass::Punctuation;
    case GeneralCategory::Sm:
    case GeneralCategory::Sc:
    case GeneralCategory::Sk:
    case GeneralCategory::So: return CharClass::Symbol;
    case GeneralCategory::Zs: return CharClass::Space;
    case GeneralCategory::Zl:
    case GeneralCategory::Zp: return CharClass::LineSeparator;
    case GeneralCategory::Cc: return CharClass::Control;
    case GeneralCategory::Cf: return CharClass::Format;
    case GeneralCategory::Cs:
    case GeneralCategory::Co:
    case GeneralCategory::Cn: return CharClass::Other;
  }
  // Reached only if the table's byte matches none of the enumerators.
  return CharClass::Other;
}

// Relies on the enumerator order: the letter categories come first and end with Lo, and Nd to No
// are adjacent. Reordering GeneralCategory would change the result silently.
bool isLetterOrNumber(char32_t cp) {
  const auto category = generalCategory(cp);
  return category <= GeneralCategory::Lo ||
         (category >= GeneralCategory::Nd && category <= GeneralCategory::No);
}

bool isMark(char32_t cp) {
  const auto category = generalCategory(cp);
  // Depends on Mn, Mc and Me being adjacent in the enumeration.
  return category >= GeneralCategory::Mn && category <= GeneralCategory::Me;
}

bool isSpaceSeparator(char32_t cp) { return generalCategory(cp) == GeneralCategory::Zs; }

LetterCase letterCase(char32_t cp) {
  switch (generalCategory(cp)) {
    case GeneralCategory::Ll: return LetterCase::Lower;
    case GeneralCategory::Lu:
    // Titlecase letters such as U+01C5 count as upper case, as they do in classOf.
    case GeneralCategory::Lt: return LetterCase::Upper;
    default: return LetterCase::None;
  }
}

std::uint8_t combiningClass(char32_t cp) { return cccOf(cp); }

// The caller must pass pos < text.size(), as the lead byte is read unchecked. Success moves pos
// past the whole sequence; failure moves it by one byte and returns that raw byte marked invalid.
// E2 82 AC decodes to U+20AC: 0x02, then 0x82, then 0x20AC.
DecodedChar detail::decodeUtf8NonAscii(std::string_view text, std::size_t& pos) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data()) + pos;
  const std::size_t left = text.size() - pos;
  const unsigned char lead = bytes[0];
  // The length, the lead's bits and the range of the second byte, which excludes the overlong
  // forms, the surrogates and what lies above U+10FFFF.
  std::uint8_t length = 0;
  char32_t value = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  }
  // The order matters: the remaining length is checked before bytes[1] is read, so a sequence cut
  // off at the end of the text is never read past.
  if (length == 0 || left < length || bytes[1] < low || bytes[1] > high) {
    ++pos;
    return DecodedChar{lead, false, 1};
  }
  for (std::uint8_t k = 1; k < length; ++k) {
    // The later bytes have not been checked yet. On a bad one, the bits gathered so far are
    // dropped and decoding resumes right after the lead.
    if ((bytes[k] & 0xC0) != 0x80) {
      ++pos;
      return DecodedChar{lead, false, 1};
    }
    value = value << 6 | (bytes[k] & 0x3F);
  }
  pos += length;
  return DecodedChar{value, true, length};
}

std::size_t encodeUtf8(char32_t cp, char (&out)[4]) {
  // Surrogates and values beyond the Unicode range have no UTF-8 form, so they are written as
  // U+FFFD, the bytes EF BF BD. The result is the byte count; no terminator is added.
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > kMaxCodePoint) cp = 0xFFFD;
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

void appendUtf8(char32_t cp, std::string& out) {
  char buffer[4];
  out.append(buffer, encodeUtf8(cp, buffer));
}

namespace {

// Writes the full canonical decomposition of `cp` at `out` (room for kMaxDecompositionLength)
// and returns its length.
inline std::size_t writeDecomposition(char32_t cp, char32_t* out) {
  if (cp < 0xC0) {
    out[0] = cp;
    return 1;
  }
  // The unsigned subtraction wraps to a huge value for code points below the first syllable, so
  // one comparison checks both ends of the block.
  if (cp - kHangulFirst < kHangulCount) {
    const char32_t index = cp - kHangulFirst;
    // U+D55C has index 10588: 10588 / 588 = 18 gives U+1112, the remainder 4 / 28 = 0 gives
    // U+1161, and 10588 % 28 = 4 gives U+11AB.
    out[0] = kJamoLFirst + index / (kJamoVCount * kJamoTCount);
    out[1] = kJamoVFirst + (index % (kJamoVCount * kJamoTCount)) / kJamoTCount;
    if (index % kJamoTCount == 0) return 2;
    out[2] = kJamoTFirst + index % kJamoTCount;
    return 3;
  }
  const std::uint16_t reference = decompositionOf(cp);
  if (reference == 0) {
    out[0] = cp;
    return 1;
  }
  // The low three bits are the length and the rest the offset into the pool.
  const char32_t* first = tables::decompositionPool + (reference >> 3);
  const std::size_t length = reference & 7;
  std::copy(first, first + length, out);
  return length;
}

static_assert(tables::kMaxDecompositionLength >= 3, "Hangul syllables decompose into three");

}  // namespace

// Marks are not reordered against what out already holds; toNfd does that for whole texts.
void appendCanonicalDecomposition(char32_t cp, std::pmr::u32string& out) {
  char32_t buffer[tables::kMaxDecompositionLength];
  out.append(buffer, writeDecomposition(cp, buffer));
}

namespace {

// Runs of non-starters at least this long are put in canonical order by counting their
// classes, in two passes over the run, rather than by moving each mark back into place: real
// texts put a few marks on a letter, and a crafted run of 160,000 marks took 103 s to order one
// by one, and 0.04 s of a merge sort's n log n steps (58 % of a line of 640,000 marks).
constexpr std::ptrdiff_t kLongRunOfMarks = 32;

// The classes of the code points last looked up, by their lowest bits: a long run of marks
// mostly repeats a few, whose classes are then read back rather than from the tables (two
// lookups a mark in the counting sort of a line of 640,000 marks). Code point 0, which every
// slot holds at first, is of class 0.
class RecentClasses {
 public:
  std::uint8_t of(char32_t cp) {
    const std::size_t slot = cp & (kSlots - 1);
    if (codes_[slot] != cp) {
      codes_[slot] = cp;
      classes_[slot] = cccOf(cp);
    }
    return classes_[slot];
  }

 private:
  static constexpr std::size_t kSlots = 8;
  std::array<char32_t, kSlots> codes_{};
  std::array<std::uint8_t, kSlots> classes_{};
};

// Puts a long run in order: a stable counting sort by class, through a copy of the run, or
// where it stands when each class of the run has one code point (then written class by class,
// as many times as it came: a copy of a run of 640,000 marks took 2.5 MB of fresh pages).
void orderLongRun(char32_t* first, char32_t* last) {
  RecentClasses classes;
  std::array<std::size_t, 256> next{};
  std::array<char32_t, 256> codeOfClass{};
  bool codeEach = true;
  for (const char32_t* at = first; at != last; ++at) {
    const std::uint8_t ccc = classes.of(*at);
    if (next[ccc]++ == 0) {
      codeOfClass[ccc] = *at;
    } else {
      codeEach = codeEach && codeOfClass[ccc] == *at;
    }
  }
  if (codeEach) {
    char32_t* to = first;
    for (std::size_t ccc = 0; ccc < next.size(); ++ccc)
      to = std::fill_n(to, next[ccc], codeOfClass[ccc]);
    return;
  }
  std::size_t sum = 0;
  for (std::size_t& place : next) {
    const std::size_t count = place;
    place = sum;
    sum += count;
  }
  const std::vector<char32_t> run(first, last);
  for (const char32_t c : run) first[next[classes.of(c)]++] = c;
}

// Puts the non-starters of [first, last) in canonical order: a stable sort by class.
void orderMarks(char32_t* first, char32_t* last) {
  if (last - first >= kLongRunOfMarks) return orderLongRun(first, last);
  for (char32_t* at = first + 1; at < last; ++at) {
    const char32_t c = *at;
    const std::uint8_t ccc = cccOf(c);
    char32_t* to = at;
    for (; to != first && cccOf(to[-1]) > ccc; --to) *to = to[-1];
    *to = c;
  }
}

}  // namespace

void toNfd(std::u32string_view text, std::pmr::u32string& out) {
  // Written in place, cut to size at the end: into room for each character and half as many
  // more, which grows when the decompositions take it all. Room for the longest decomposition
  // of every character was written over before it was used, ten megabytes for a line of a
  // letter and 640,000 marks, whose pages took more time than the decomposition.
  out.resize(text.size() + text.size() / 2 + tables::kMaxDecompositionLength);
  std::size_t spare = out.size() - text.size();  // the room beyond a character each
  char32_t* begin = out.data();
  char32_t* end = begin;
  // Canonical ordering: each run of non-starters, from `marks` on, is sorted by class when it
  // ends, if one of its marks came after one of a higher class.
  char32_t* marks = begin;
  std::uint8_t lastClass = 0;
  bool unordered = false;
  for (const char32_t cp : text) {
    if (cp < 0xC0) {
      if (unordered) orderMarks(marks, end);
      unordered = false;
      lastClass = 0;
      *end++ = cp;
      marks = end;
      continue;
    }
    if (spare < tables::kMaxDecompositionLength) {
      const std::size_t written = static_cast<std::size_t>(end - begin);
      const std::size_t run = static_cast<std::size_t>(marks - begin);
      out.resize(out.size() + text.size() + tables::kMaxDecompositionLength);
      spare += text.size() + tables::kMaxDecompositionLength;
      begin = out.data();
      end = begin + written;
      marks = begin + run;
    }
    char32_t* const from = end;
    const std::size_t length = writeDecomposition(cp, end);
    end += length;
    spare -= length - 1;
    for (char32_t* at = from; at != end; ++at) {
      const std::uint8_t ccc = cccOf(*at);
      if (ccc == 0) {
        if (unordered) orderMarks(marks, at);
        unordered = false;
        marks = at + 1;
      } else {
        unordered = unordered || ccc < lastClass;
      }
      lastClass = ccc;
    }
  }
  if (unordered) orderMarks(marks, end);
  out.resize(static_cast<std::size_t>(end - begin));
}

bool singleElementOf(char32_t cp, CollationElement& element) {
  const std::uint32_t reference = elementReferenceOf(cp);
  if ((reference & tables::kInlineElement) == 0) return false;
  element = unpackElement(reference, 0);
  return true;
}

bool loneElementOfStarter(char32_t cp, CollationElement& element) {
  const std::uint32_t reference = elementReferenceOf(cp);
  // The bit of a contraction is one of the tertiary weight's in an inline element (ª, º).
  if ((reference & tables::kInlineElement) != 0 || (reference & tables::kContraction) == 0)
    return false;
  const std::uint32_t alone = tables::contractionNodes[reference & 0xFFFFF].elements;
  if ((alone & tables::kInlineElement) == 0) return false;
  element = unpackElement(alone, 0);
  return true;
}

bool noContractionIn(std::u32string_view nfd) {
  // A match of more than one character goes from the node of the character it begins at to
  // one of that node's children, the next character or a non-starter after it; so none
  // matches where no child of any such node is in the text. A character equal to the one
  // before it is not looked at again (a run of 320,000 U+0F71 has two distinct characters).
  constexpr std::size_t kMostStarters = 8;  // a real text has one or two
  std::array<const tables::ContractionNode*, kMostStarters> starters{};
  std::size_t starterCount = 0;
  for (std::size_t k = 0; k < nfd.size(); ++k) {
    if (k > 0 && nfd[k] == nfd[k - 1]) continue;
    const std::uint32_t reference = elementReferenceOf(nfd[k]);
    if ((reference & tables::kInlineElement) != 0 || (reference & tables::kContraction) == 0)
      continue;
    const tables::ContractionNode* node = &tables::contractionNodes[reference & 0xFFFFF];
    if (std::find(starters.begin(), starters.begin() + starterCount, node) !=
        starters.begin() + starterCount)
      continue;
    if (starterCount == kMostStarters) return false;
    starters[starterCount++] = node;
  }
  if (starterCount == 0) return true;
  for (std::size_t k = 0; k < nfd.size(); ++k) {
    if (k > 0 && nfd[k] == nfd[k - 1]) continue;
    for (std::size_t i = 0; i < starterCount; ++i)
      if (findChild(*starters[i], nfd[k]) != nullptr) return false;
  }
  return true;
}

bool toNfdInPlace(std::u32string_view::size_type size, char32_t* text) {
  // As toNfd, with each character written over itself.
  char32_t* const end = text + size;
  char32_t* marks = text;
  std::uint8_t lastClass = 0;
  bool unordered = false;
  constexpr std::size_t kRecentSlots = 8;
  std::array<char32_t, kRecentSlots> recentCodes{};
  std::array<std::uint8_t, kRecentSlots> recentClasses{};
  for (char32_t* at = text; at != end; ++at) {
    const char32_t cp = *at;
    std::uint8_t ccc = 0;
    if (cp >= 0xC0) {
      const std::size_t slot = cp & (kRecentSlots - 1);
      if (recentCodes[slot] == cp) {
        ccc = recentClasses[slot];
      } else {
        char32_t decomposition[tables::kMaxDecompositionLength];
        if (writeDecomposition(cp, decomposition) != 1) return false;
        *at = decomposition[0];
        ccc = cccOf(*at);
        if (*at == cp) {
          recentCodes[slot] = cp;
          recentClasses[slot] = ccc;
        }
      }
    }
    if (ccc == 0) {
      if (unordered) orderMarks(marks, at);
      unordered = false;
      marks = at + 1;
    } else if (ccc < lastClass) {
      unordered = true;
    } else if (ccc == lastClass) {
      // A mark of the class of the one before it: marks equal to it after it are in NFD and
      // of its class, and change nothing of the order (a run of one mark took 19
      // instructions a mark here; looking at every mark's neighbour cost runs of several).
      while (at + 1 != end && at[1] == *at) ++at;
    }
    lastClass = ccc;
  }
  if (unordered) orderMarks(marks, end);
  return true;
}

bool contractionGoesOnWith(std::u32string_view before, char32_t next) {
  const std::size_t reach = std::min(before.size(), tables::kMaxContractionLength - 1);
  for (std::size_t k = before.size() - reach; k < before.size(); ++k) {
    const std::uint32_t reference = elementReferenceOf(before[k]);
    // The bit of a contraction is one of the tertiary weight's in an inline element (ª, º).
    if ((reference & tables::kInlineElement) != 0 || (reference & tables::kContraction) == 0)
      continue;
    const tables::ContractionNode* node = &tables::contractionNodes[reference & 0xFFFFF];
    for (std::size_t i = k + 1; node != nullptr && i < before.size(); ++i)
      node = findChild(*node, before[i]);
    if (node != nullptr && findChild(*node, next) != nullptr) return true;
  }
  return false;
}

void appendImplicitElements(char32_t cp, std::uint32_t source,
                            std::pmr::vector<CollationElement>& out) {
  const char32_t code = clampCodePoint(cp);
  // The default pair splits the code point: the upper bits go into the first weight, the low 15
  // bits into the second with its top bit set. Outside the listed ranges, 0x50123 gives 0xFBCA and
  // 0x8123.
  std::uint16_t first = static_cast<std::uint16_t>(0xFBC0 + (code >> 15));
  std::uint16_t second = static_cast<std::uint16_t>((code & 0x7FFF) | 0x8000);
  for (std::size_t k = 0; k < tables::implicitRangeCount; ++k) {
    const tables::ImplicitRange& range = tables::implicitRanges[k];
    // Stopping here requires the ranges to be in ascending order.
    if (code < range.first) break;
    if (code > range.last) continue;
    if (range.han) {
      // Only the base differs for these ranges; the second weight keeps its default.
      first = static_cast<std::uint16_t>(range.base + (code >> 15));
    } else if (generalCategory(code) != GeneralCategory::Cn) {
      // An assigned character in such a range takes the range's fixed first weight and its
      // distance from the origin as the second. An unassigned one keeps the default pair.
      first = range.base;
      second = static_cast<std::uint16_t>((code - range.origin) | 0x8000);
    }
    break;
  }
  out.push_back(CollationElement{first, 0x0020, 0x02, false, source});
  out.push_back(CollationElement{second, 0x0000, 0x00, false, source});
}

namespace {

// Positions [from, end) of the text, a run of non-starters of one class.
struct SameClassRun {
  std::size_t from = 0;
  std::size_t end = 0;
};

// The longest contiguous contraction from `pos` that starts at `node` (consumed positions are
// no longer in the text), with the position of its last character in `matchEnd`; null for none.
const tables::ContractionNode* longestContiguousMatch(std::u32string_view nfd, std::size_t pos,
                                                      const tables::ContractionNode* node,
                                                      ConsumedPositions& consumed,
                                                      std::size_t& matchEnd) {
  const tables::ContractionNode* match = node->elements != 0 ? node : nullptr;
  matchEnd = pos;
  for (std::size_t next = consumed.nextFrom(pos + 1); next < nfd.size() && node->childCount != 0;
       next = consumed.nextFrom(next + 1)) {
    node = findChild(*node, nfd[next]);
    if (node == nullptr) break;
    if (node->elements != 0) {
      match = node;
      matchEnd = next;
    }
  }
  return match;
}

// The discontiguous extension of `match`: each non-starter after it, up to the next starter,
// that no skipped character blocks (one of class 0 or of a class not below its own) and that
// completes a longer entry, which it consumes.
const tables::ContractionNode* extendedMatch(std::u32string_view nfd, std::size_t pos,
                                             const tables::ContractionNode* match,
                                             std::size_t matchEnd, ConsumedPositions& consumed,
                                             SameClassRun& sameClass) {
  std::uint8_t highestSkipped = 0;
  for (std::size_t next = consumed.nextFrom(matchEnd + 1);
       next < nfd.size() && match->childCount != 0; next = consumed.nextFrom(next + 1)) {
    const std::uint8_t ccc = cccOf(nfd[next]);
    if (ccc == 0) break;
    if (ccc > highestSkipped) {
      const tables::ContractionNode* child = findChild(*match, nfd[next]);
      if (child != nullptr && child->elements != 0) {
        match = child;
        consumed.add(next, pos);
        continue;
      }
      highestSkipped = ccc;
      continue;
    }
    // Blocked, and so is every mark of its class next to it: the scan goes on after them,
    // found once for all the marks before them that start contractions (a run of n such
    // marks was scanned n times over, 8 s for 80,000).
    if (next < sameClass.from || next >= sameClass.end) {
      sameClass.from = next;
      // (A mark equal to the one before it is of its class, without a lookup.)
      for (sameClass.end = next + 1;
           sameClass.end < nfd.size() &&
           (nfd[sameClass.end] == nfd[sameClass.end - 1] || cccOf(nfd[sameClass.end]) == ccc);)
        ++sameClass.end;
    }
    next = sameClass.end - 1;
  }
  return match;
}

}  // namespace

void appendCollationElements(std::u32string_view nfd, std::pmr::vector<CollationElement>& out,
                             std::size_t most) {
  const std::size_t size = nfd.size();
  ConsumedPositions consumed(size);
  SameClassRun sameClass;
  std::size_t pos = 0;
  while (pos < size && out.size() < most) {
    if (consumed.empty()) {
      // A stretch of characters of one element each, none of them taken by a match: each in
      // a step (a line of 640,000 marks took 58 instructions a mark through the general step).
      const std::size_t stop = std::min(size, pos + (most - out.size()));
      for (; pos < stop; ++pos) {
        const std::uint32_t reference = elementReferenceOf(nfd[pos]);
        if ((reference & tables::kInlineElement) == 0) break;
        out.push_back(unpackElement(reference, static_cast<std::uint32_t>(pos)));
      }
      if (pos == stop) continue;
    }
    const char32_t cp = nfd[pos];
    const auto source = static_cast<std::uint32_t>(pos);
    const std::uint32_t reference = elementReferenceOf(cp);
    if (reference & tables::kInlineElement) {
      out.push_back(unpackElement(reference, source));
      pos = consumed.nextFrom(pos + 1);
      continue;
    }
    if ((reference & tables::kContraction) == 0) {
      if (reference == 0) {
        appendImplicitElements(cp, source, out);
      } else {
        appendReference(reference, source, out);
      }
      pos = consumed.nextFrom(pos + 1);
      continue;
    }
    std::size_t matchEnd = pos;
    const tables::ContractionNode* match = longestContiguousMatch(
        nfd, pos, &tables::contractionNodes[reference & 0xFFFFF], consumed, matchEnd);
    if (match == nullptr) {
      appendImplicitElements(cp, source, out);
      pos = consumed.nextFrom(pos + 1);
      continue;
    }
    match = extendedMatch(nfd, pos, match, matchEnd, consumed, sameClass);
    appendReference(match->elements, source, out);
    pos = consumed.nextFrom(matchEnd + 1);
  }
}

}  // namespace zumedo::unicode
