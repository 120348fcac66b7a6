// SPDX-License-Identifier: MIT
// The notation tables and the conversions, each a single left-to-right pass.
#include "notation/notation.h"

#include "base/swar.h"
#include "unicode/unicode.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory_resource>
#include <string>

namespace zumedo {

namespace {

// The twelve supersigned letters in one order: C G H J S U, then c g h j s u.
constexpr char kBaseLetters[12] = {'C', 'G', 'H', 'J', 'S', 'U', 'c', 'g', 'h', 'j', 's', 'u'};
constexpr unsigned char kFoxBytes[12] = {0xAC, 0xAD, 0xA2, 0xA1, 0xAE, 0xA6,
                                         0xD4, 0xD5, 0xDF, 0xD9, 0xD6, 0xDC};
constexpr unsigned char kLatin3Bytes[12] = {0xC6, 0xD8, 0xA6, 0xAC, 0xDE, 0xDD,
                                            0xE6, 0xF8, 0xB6, 0xBC, 0xFE, 0xFD};
// Precomposed UTF-8: lead byte and continuation byte of U+0108 ... U+016D.
constexpr unsigned char kUtf8Lead[12] = {0xC4, 0xC4, 0xC4, 0xC4, 0xC5, 0xC5,
                                         0xC4, 0xC4, 0xC4, 0xC4, 0xC5, 0xC5};
constexpr unsigned char kUtf8Trail[12] = {0x88, 0x9C, 0xA4, 0xB4, 0x9C, 0xAC,
                                          0x89, 0x9D, 0xA5, 0xB5, 0x9D, 0xAD};

using LetterTable = std::array<std::int8_t, 256>;

// Byte -> letter index 0..11, or -1.
constexpr LetterTable indexTable(const unsigned char (&bytes)[12]) {
  LetterTable t{};
  for (auto& v : t) v = -1;
  for (int i = 0; i < 12; ++i) t[bytes[i]] = static_cast<std::int8_t>(i);
  return t;
}
constexpr LetterTable baseTable() {
  unsigned char bytes[12] = {};
  for (int i = 0; i < 12; ++i) bytes[i] = static_cast<unsigned char>(kBaseLetters[i]);
  return indexTable(bytes);
}

constexpr LetterTable kBaseIndex = baseTable();
// The letter of a precomposed pair, by (lead - 0xC4) * 64 + (trail - 0x80); -1 for none.
constexpr std::array<std::int8_t, 128> precomposedTable() {
  std::array<std::int8_t, 128> t{};
  for (auto& v : t) v = -1;
  for (int i = 0; i < 12; ++i)
    t[(std::size_t{kUtf8Lead[i]} - 0xC4) * 64 + (std::size_t{kUtf8Trail[i]} - 0x80)] =
        static_cast<std::int8_t>(i);
  return t;
}
constexpr std::array<std::int8_t, 128> kPrecomposedIndex = precomposedTable();
constexpr LetterTable kFoxIndex = indexTable(kFoxBytes);
constexpr LetterTable kLatin3Index = indexTable(kLatin3Bytes);

inline unsigned char at(std::string_view text, std::size_t i) {
  return static_cast<unsigned char>(text[i]);
}

// Lines are short: these helpers work on them by loads of eight or four bytes that overlap
// rather than by a loop over the last bytes or a call of the library (a line of seven bytes
// took as long as a sort's key of it).
using swar::holdsByte;
using swar::kHighBits;
using swar::kOnes;
using swar::load4;
using swar::load8;

// The position of the first byte of 0x80 or more among the `size` bytes at p; `size` when
// there is none.
inline std::size_t firstHighByte(const char* p, std::size_t size) {
  const auto first = [](std::size_t at, std::uint64_t high) {
    return at + static_cast<std::size_t>(__builtin_ctzll(high)) / 8;
  };
  if (size >= 8) {
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8)
      if (const std::uint64_t high = load8(p + i) & kHighBits) return first(i, high);
    // The last word overlaps bytes already found plain: its first high byte is past them.
    if (i < size)
      if (const std::uint64_t high = load8(p + size - 8) & kHighBits) return first(size - 8, high);
    return size;
  }
  if (size >= 4) {
    if (const std::uint64_t high = load4(p) & 0x80808080u) return first(0, high);
    if (const std::uint64_t high = load4(p + size - 4) & 0x80808080u) return first(size - 4, high);
    return size;
  }
  for (std::size_t i = 0; i < size; ++i)
    if (static_cast<unsigned char>(p[i]) >= 0x80) return i;
  return size;
}

// Copies `size` bytes from `from` to `to` (which do not overlap); true when a caret is among
// them. Long texts go to the library's copy and search.
inline bool copyFindingCaret(const char* from, std::size_t size, char* to) {
  if (size > 64) {
    std::memcpy(to, from, size);
    return std::memchr(from, '^', size) != nullptr;
  }
  const auto carets = [](std::uint64_t x) { return swar::zeroBytes(x ^ (kOnes * '^')); };
  std::uint64_t found = 0;
  if (size >= 8) {
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
      const std::uint64_t x = load8(from + i);
      std::memcpy(to + i, &x, 8);
      found |= carets(x);
    }
    if (i < size) {
      const std::uint64_t x = load8(from + size - 8);
      std::memcpy(to + size - 8, &x, 8);
      found |= carets(x);
    }
    return found != 0;
  }
  if (size >= 4) {
    const auto a = static_cast<std::uint32_t>(load4(from));
    const auto b = static_cast<std::uint32_t>(load4(from + size - 4));
    std::memcpy(to, &a, 4);
    std::memcpy(to + size - 4, &b, 4);
    return carets(std::uint64_t{a} | std::uint64_t{b} << 32) != 0;
  }
  bool caret = false;
  for (std::size_t i = 0; i < size; ++i) {
    to[i] = from[i];
    caret |= from[i] == '^';
  }
  return caret;
}

std::size_t singleByteToCaret(std::string_view text, char* out, const LetterTable& index) {
  std::size_t n = 0;
  for (const char c : text) {
    const int letter = index[static_cast<unsigned char>(c)];
    if (letter >= 0) {
      out[n++] = kBaseLetters[letter];
      out[n++] = '^';
    } else {
      out[n++] = c;
    }
  }
  return n;
}

// Calls pair(position) for each caret pair, left to right. A caret is never a base letter, so
// pairs cannot overlap and every caret after a base letter is one.
template <typename OnPair>
void forEachCaretPair(std::string_view text, OnPair pair) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  if (text.size() < 2) return;
  for (const char* p = begin + 1; p < end;) {
    const char* caret =
        static_cast<const char*>(std::memchr(p, '^', static_cast<std::size_t>(end - p)));
    if (caret == nullptr) return;
    if (kBaseIndex[static_cast<unsigned char>(caret[-1])] >= 0)
      pair(static_cast<std::size_t>(caret - 1 - begin));
    p = caret + 1;
  }
}

// Copies text[from, to) to out[n...]; memmove, since `out` may be the text itself.
inline void copySpan(std::string_view text, std::size_t from, std::size_t to, char* out,
                     std::size_t& n) {
  if (to > from && out + n != text.data() + from)
    std::memmove(out + n, text.data() + from, to - from);
  n += to - from;
}

std::size_t caretToSingleByte(std::string_view text, char* out, const unsigned char (&bytes)[12]) {
  std::size_t n = 0;
  std::size_t done = 0;
  forEachCaretPair(text, [&](std::size_t i) {
    copySpan(text, done, i, out, n);
    out[n++] = static_cast<char>(bytes[kBaseIndex[at(text, i)]]);
    done = i + 2;
  });
  copySpan(text, done, text.size(), out, n);
  return n;
}

// The other marks on a supersigned letter found in UTF-8 text, which its caret form keeps after
// the caret: first those of a precomposed base letter (`lead`), then the bytes
// [marksFrom, marksFrom + marks) of the text. Only a letter index of kWithMarks or more has
// them: the letter index plus kWithMarks.
struct OtherMarks {
  std::size_t marksFrom = 0;
  std::size_t marks = 0;
  unsigned char leadSize = 0;
  char lead[8];
};
constexpr int kWithMarks = 16;

// The decomposed letter at position i whose supersign comes after other marks on its base
// letter, each of a lower combining class than the supersign's (230), so that the marks do not
// block it: canonically that is the letter with those marks on it. The base letter is ASCII,
// or a precomposed letter whose decomposition is one with such marks (U+1E25, h with a dot
// below, then U+0302: the NFC form of h, U+0323, U+0302). Its letter index, or -1.
[[gnu::noinline]] int utf8LetterAfterMarks(std::string_view text, std::size_t i,
                                           std::size_t& length, OtherMarks& l) {
  std::size_t pos = i;
  unsigned char base = at(text, i);
  l.leadSize = 0;
  if (base >= 0x80) {
    const unicode::DecodedChar d = unicode::decodeUtf8(text, pos);
    if (!d.valid) return -1;
    std::array<std::byte, 256> bytes;
    std::pmr::monotonic_buffer_resource arena(bytes.data(), bytes.size());
    std::pmr::u32string parts(&arena);
    unicode::appendCanonicalDecomposition(d.value, parts);
    if (parts.size() < 2 || parts[0] >= 0x80 || kBaseIndex[parts[0]] < 0) return -1;
    base = static_cast<unsigned char>(parts[0]);
    for (std::size_t k = 1; k < parts.size(); ++k) {
      const std::uint8_t ccc = unicode::combiningClass(parts[k]);
      char utf8[4];
      const std::size_t n = unicode::encodeUtf8(parts[k], utf8);
      // Its caret form may not be longer than the letter: it is made in place.
      if (ccc == 0 || ccc >= 230 || l.leadSize + n > pos - i) return -1;
      std::memcpy(l.lead + l.leadSize, utf8, n);
      l.leadSize = static_cast<unsigned char>(l.leadSize + n);
    }
  } else {
    ++pos;
  }
  const char32_t supersign = base == 'u' || base == 'U' ? 0x0306 : 0x0302;
  l.marksFrom = pos;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const unicode::DecodedChar d = unicode::decodeUtf8(text, pos);
    if (!d.valid) return -1;
    if (d.value == supersign) {
      length = pos - i;
      l.marks = start - l.marksFrom;
      return kBaseIndex[base] + kWithMarks;
    }
    const std::uint8_t ccc = unicode::combiningClass(d.value);
    if (ccc == 0 || ccc >= 230) return -1;
  }
  return -1;
}

// Whether a lead byte begins a precomposed letter that may be a base letter with marks of a
// lower class than 230: c and C with a cedilla (U+00E7, U+00C7), g with a cedilla (U+0122),
// s and u with a cedilla or an ogonek (U+015E, U+0172), u with a horn (U+01AF), s with a comma
// below (U+0218), and the Latin Extended Additional letters (h, s and u with marks below),
// told by the lead byte and the next: of the two-byte letters only those named (both cases) are;
// the others decompose to another base letter, to marks of class 230 (e with an acute, U+00E9), or
// not at all. Deciding on the two bytes keeps the decomposition off each accented letter of a
// French word: the French list took 1286 instructions a line to sort before, 1006 after.
inline bool mayCarryMarks(unsigned char lead, unsigned char next) {
  switch (lead) {
    case 0xC3: return next == 0x87 || next == 0xA7;
    case 0xC4: return next == 0xA2 || next == 0xA3;
    case 0xC5: return next == 0x9E || next == 0x9F || next == 0xB2 || next == 0xB3;
    case 0xC6: return next == 0xAF || next == 0xB0;
    case 0xC8: return next == 0x98 || next == 0x99;
    case 0xE1: return true;
    default: return false;
  }
}

// Letter index of the precomposed letter of the two bytes `b0` and `b1`, or -1.
inline int precomposedLetter(unsigned char b0, unsigned char b1) {
  if ((b0 != 0xC4 && b0 != 0xC5) || b1 < 0x80 || b1 > 0xBF) return -1;
  return kPrecomposedIndex[(std::size_t{b0} - 0xC4) * 64 + (std::size_t{b1} - 0x80)];
}

// Letter index of the UTF-8 letter (precomposed or decomposed) at position i and its length;
// kWithMarks more for one with other marks, which `marks` then tells.
inline int utf8LetterAt(std::string_view text, std::size_t i, std::size_t& length,
                        OtherMarks& marks) {
  if (i + 1 >= text.size()) return -1;
  const unsigned char b0 = at(text, i);
  const unsigned char b1 = at(text, i + 1);
  if (b0 == 0xC4 || b0 == 0xC5) {
    if (b1 < 0x80 || b1 > 0xBF) return -1;
    const int letter = precomposedLetter(b0, b1);
    if (letter >= 0) {
      length = 2;
      return letter;
    }
  }
  if (b0 >= 0x80) return mayCarryMarks(b0, b1) ? utf8LetterAfterMarks(text, i, length, marks) : -1;
  const int letter = kBaseIndex[b0];
  // A mark follows at U+0300 or beyond, from lead byte 0xCC on: a letter before it, such as an
  // accented one of a French word, is no mark (looking took the French list 12 instructions a
  // line, the shuffled Esperanto list 2).
  if (letter < 0 || b1 < 0xCC || i + 2 >= text.size()) return -1;
  const unsigned char b2 = at(text, i + 2);
  const bool isU = b0 == 'u' || b0 == 'U';
  // U+0306 breve on u, U+0302 circumflex on the rest
  if (b1 != 0xCC || b2 != (isU ? 0x86 : 0x82)) return utf8LetterAfterMarks(text, i, length, marks);
  length = 3;
  return letter;
}

}  // namespace

std::size_t xToCaret(std::string_view text, char* out) {
  if (out != text.data() && !text.empty()) std::memcpy(out, text.data(), text.size());
  // An x is never a base letter, so every x after a base letter is a pair of its own.
  for (std::size_t i = 1; i < text.size(); ++i)
    if ((text[i] == 'x' || text[i] == 'X') && kBaseIndex[at(text, i - 1)] >= 0) out[i] = '^';
  return text.size();
}

std::size_t caretToX(std::string_view text, char* out) {
  if (out != text.data() && !text.empty()) std::memcpy(out, text.data(), text.size());
  forEachCaretPair(text, [&](std::size_t i) { out[i + 1] = 'x'; });
  return text.size();
}

std::size_t foxToCaret(std::string_view text, char* out) {
  return singleByteToCaret(text, out, kFoxIndex);
}
std::size_t caretToFox(std::string_view text, char* out) {
  return caretToSingleByte(text, out, kFoxBytes);
}
std::size_t latin3ToCaret(std::string_view text, char* out) {
  return singleByteToCaret(text, out, kLatin3Index);
}
std::size_t caretToLatin3(std::string_view text, char* out) {
  return caretToSingleByte(text, out, kLatin3Bytes);
}

namespace {

// utf8ToCaret for a text whose first byte of 0x80 or more is at `high`. Every letter has such
// a byte at its first or second position: none starts before the byte ahead of it, and the
// ASCII between such bytes is passed over eight bytes at a time.
[[gnu::noinline]] std::size_t utf8LettersToCaret(std::string_view text, char* out,
                                                 std::size_t high) {
  std::size_t n = 0;
  std::size_t done = 0;
  // From one byte of 0x80 or more to the next: a letter is decomposed, its base letter before
  // that byte and its mark from it on, or precomposed from it on.
  OtherMarks marks;
  for (std::size_t at = high; at < text.size();) {
    // A precomposed letter first, the letter of most lines: no letter begins at the byte ahead
    // of it, whose next character is no mark. (Taken first, with the marks' record made once a
    // text, it saves 8 instructions a line of the shuffled Esperanto list.)
    if (at + 1 < text.size()) {
      const int precomposed = precomposedLetter(static_cast<unsigned char>(text[at]),
                                                static_cast<unsigned char>(text[at + 1]));
      if (precomposed >= 0) {
        copySpan(text, done, at, out, n);
        out[n++] = kBaseLetters[precomposed];
        out[n++] = '^';
        done = at + 2;
        at = done + firstHighByte(text.data() + done, text.size() - done);
        continue;
      }
    }
    std::size_t length = 0;
    std::size_t start = at - 1;
    int letter = at > done ? utf8LetterAt(text, start, length, marks) : -1;
    if (letter < 0) {
      start = at;
      letter = utf8LetterAt(text, start, length, marks);
    }
    if (letter >= 0) {
      copySpan(text, done, start, out, n);
      std::size_t after = 0;  // the bytes of other marks after the caret
      if (letter >= kWithMarks) {
        letter -= kWithMarks;
        // The marks of the text first: in place they lie where the caret goes.
        std::memmove(out + n + 2 + marks.leadSize, text.data() + marks.marksFrom, marks.marks);
        std::memcpy(out + n + 2, marks.lead, marks.leadSize);
        after = marks.leadSize + marks.marks;
      }
      out[n++] = kBaseLetters[letter];
      out[n++] = '^';
      n += after;
      done = start + length;
      at = done;
    } else {
      ++at;
      // Eight bytes beyond ASCII none of which can begin a letter hold none: a letter begins
      // at an ASCII base letter or at a lead byte of mayCarryMarks. (Lines of Cyrillic were
      // looked at twice a byte.)
      for (; at + 8 <= text.size(); at += 8) {
        const std::uint64_t x = load8(text.data() + at);
        if ((x & kHighBits) != kHighBits || holdsByte(x, 0xC3) || holdsByte(x, 0xC4) ||
            holdsByte(x, 0xC5) || holdsByte(x, 0xC6) || holdsByte(x, 0xC8) || holdsByte(x, 0xE1))
          break;
      }
    }
    at += firstHighByte(text.data() + at, text.size() - at);
  }
  copySpan(text, done, text.size(), out, n);
  return n;
}

// The caret pairs of `text`, already copied to `out`, made UTF-8 there.
[[gnu::noinline]] void caretPairsToUtf8(std::string_view text, char* out) {
  forEachCaretPair(text, [&](std::size_t i) {
    const int letter = kBaseIndex[at(text, i)];
    out[i] = static_cast<char>(kUtf8Lead[letter]);
    out[i + 1] = static_cast<char>(kUtf8Trail[letter]);
  });
}

}  // namespace

// Both directions of UTF-8 keep the line without a letter apart, in a function that saves no
// registers: most lines of a word list hold none.
std::size_t utf8ToCaret(std::string_view text, char* out) {
  const std::size_t high = firstHighByte(text.data(), text.size());
  if (high < text.size()) return utf8LettersToCaret(text, out, high);
  if (out != text.data() && !text.empty()) std::memmove(out, text.data(), text.size());
  return text.size();
}

std::size_t caretToUtf8(std::string_view text, char* out) {
  if (out != text.data()) {
    if (copyFindingCaret(text.data(), text.size(), out)) caretPairsToUtf8(text, out);
  } else {
    caretPairsToUtf8(text, out);
  }
  return text.size();
}

bool holdsUtf8Letter(std::string_view text) {
  if (firstHighByte(text.data(), text.size()) == text.size()) return false;
  // Every letter holds a byte of 0x80 or more: at its start (precomposed) or after its base
  // letter (decomposed). Runs of ASCII are passed over eight bytes at a time.
  std::size_t i = 0;
  while (i < text.size()) {
    if (i + 8 <= text.size()) {
      if ((load8(text.data() + i) & kHighBits) == 0) {
        i += 8;
        continue;
      }
    }
    if (at(text, i) >= 0x80) {
      std::size_t length = 0;
      OtherMarks marks;
      if (utf8LetterAt(text, i, length, marks) >= 0) return true;
      if (i > 0 && utf8LetterAt(text, i - 1, length, marks) >= 0) return true;
    }
    ++i;
  }
  return false;
}

bool holdsUpperCaseXPair(std::string_view text) {
  for (std::size_t i = 1; i < text.size(); ++i) {
    const void* x = std::memchr(text.data() + i, 'X', text.size() - i);
    if (x == nullptr) return false;
    i = static_cast<std::size_t>(static_cast<const char*>(x) - text.data());
    if (kBaseIndex[at(text, i - 1)] >= 0) return true;
  }
  return false;
}

void restoreXCase(std::string_view asRead, char* written) {
  for (std::size_t i = 1; i < asRead.size(); ++i)
    if (asRead[i] == 'X' && written[i] == 'x') written[i] = 'X';
}

std::size_t caretPairSafeLength(std::string_view text, std::size_t most) {
  if (text.size() <= most) return text.size();
  const bool cutsPair = text[most] == '^' && kBaseIndex[at(text, most - 1)] >= 0;
  return cutsPair ? most - 1 : most;
}

std::size_t caretFormSize(SortMode mode, std::string_view text) {
  if (!caretFormGrows(mode)) {
    if (mode != SortMode::Utf8) return text.size();
    std::size_t shrink = 0;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
      std::size_t length = 0;
      OtherMarks marks;
      const int letter = at(text, i) >= 0x80 || at(text, i + 1) >= 0x80
                             ? utf8LetterAt(text, i, length, marks)
                             : -1;
      if (letter >= 0) {
        const std::size_t after = letter >= kWithMarks ? marks.leadSize + marks.marks : 0;
        shrink += length - 2 - after;
        i += length - 1;
      }
    }
    return text.size() - shrink;
  }
  const LetterTable& index = mode == SortMode::Fox ? kFoxIndex : kLatin3Index;
  std::size_t letters = 0;
  for (const char c : text) letters += index[static_cast<unsigned char>(c)] >= 0;
  return text.size() + letters;
}

}  // namespace zumedo
