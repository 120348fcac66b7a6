// SPDX-License-Identifier: MIT
// The notation conversions: a table per routine, every letter both ways, and sweeps over every
// string of up to two bytes for the length rules and the round trips.
#include "notation/notation.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace zumedo {
namespace {

using namespace std::string_literals;
using Routine = std::size_t (*)(std::string_view, char*);

// Runs one routine into a separate buffer and trims it to the byte count the routine returns.
// Twice the input size is the largest result the length rules below allow: a one-byte FOX or
// Latin-3 letter becomes a base letter and a caret, so "\xD4\xD5" fills all four bytes with
// "c^g^".
std::string convert(Routine routine, const std::string& text) {
  std::string out(2 * text.size(), '\0');
  out.resize(routine(text, out.data()));
  return out;
}

struct ConversionCase {
  const char* name;
  Routine routine;
  std::string input;
  std::string expected;
};

const ConversionCase kCases[] = {
    {"xToCaret", xToCaret, "CXAMBRO", "C^AMBRO"},
    {"xToCaret", xToCaret, "aux", "au^"},
    {"xToCaret", xToCaret, "ax bx xx", "ax bx xx"},
    {"xToCaret", xToCaret, "cxgXhxjxsxux", "c^g^h^j^s^u^"},
    {"xToCaret", xToCaret, "u~", "u~"},
    {"xToCaret", xToCaret, "xc", "xc"},
    {"xToCaret", xToCaret, "c", "c"},
    {"xToCaret", xToCaret, "cxx", "c^x"},
    {"caretToX", caretToX, "C^AMBRO", "CxAMBRO"},
    {"caretToX", caretToX, "^c", "^c"},
    {"caretToX", caretToX, "a^u~", "a^u~"},
    {"caretToX", caretToX, "s", "s"},
    {"foxToCaret", foxToCaret, "\xD4\xD5", "c^g^"},
    {"foxToCaret", foxToCaret, "\xAC\xAD\xA2\xA1\xAE\xA6", "C^G^H^J^S^U^"},
    {"foxToCaret", foxToCaret, "\xD4\xD5\xDF\xD9\xD6\xDC", "c^g^h^j^s^u^"},
    {"foxToCaret", foxToCaret, "u~\xE6", "u~\xE6"},
    {"caretToFox", caretToFox, "s^ipo", "\xD6ipo"},
    {"caretToFox", caretToFox, "C^G^H^J^S^U^c^g^h^j^s^u^",
     "\xAC\xAD\xA2\xA1\xAE\xA6\xD4\xD5\xDF\xD9\xD6\xDC"},
    {"caretToFox", caretToFox, "a^^u~", "a^^u~"},
    {"caretToFox", caretToFox, "c^^", "\xD4^"},
    {"caretToFox", caretToFox, "g", "g"},
    {"latin3ToCaret", latin3ToCaret, "\xC6\xD8\xA6\xAC\xDE\xDD", "C^G^H^J^S^U^"},
    {"latin3ToCaret", latin3ToCaret, "\xE6\xF8\xB6\xBC\xFE\xFD", "c^g^h^j^s^u^"},
    {"latin3ToCaret", latin3ToCaret, "\xD4\xE9", "\xD4\xE9"},
    {"caretToLatin3", caretToLatin3, "C^G^H^J^S^U^c^g^h^j^s^u^",
     "\xC6\xD8\xA6\xAC\xDE\xDD\xE6\xF8\xB6\xBC\xFE\xFD"},
    {"caretToLatin3", caretToLatin3, "u~ a^", "u~ a^"},
    {"utf8ToCaret", utf8ToCaret, "ĈĉĜĝĤĥĴĵŜŝŬŭ", "C^c^G^g^H^h^J^j^S^s^U^u^"},
    {"utf8ToCaret", utf8ToCaret,
     "c\xCC\x82"
     "G\xCC\x82"
     "h\xCC\x82"
     "J\xCC\x82"
     "s\xCC\x82",
     "c^G^h^J^s^"},
    {"utf8ToCaret", utf8ToCaret,
     "u\xCC\x86"
     "U\xCC\x86",
     "u^U^"},
    {"utf8ToCaret", utf8ToCaret,
     "ac\xCC\x82"
     "abu\xCC\x86",
     "ac^abu^"},
    {"utf8ToCaret", utf8ToCaret,
     "\xC4\x89"
     "c\xCC\x82"
     "\xC5\xAD",
     "c^c^u^"},
    {"utf8ToCaret", utf8ToCaret,
     "u\xCC\x82"
     "c\xCC\x86"
     "a\xCC\x82",
     "u\xCC\x82"
     "c\xCC\x86"
     "a\xCC\x82"},
    {"utf8ToCaret", utf8ToCaret, "\xC4", "\xC4"},
    {"utf8ToCaret", utf8ToCaret, "\xC4\x8A\xC5\x9E\xC4", "\xC4\x8A\xC5\x9E\xC4"},
    {"utf8ToCaret", utf8ToCaret,
     "\xE0\x80\x80\xFF"
     "c\xCC",
     "\xE0\x80\x80\xFF"
     "c\xCC"},
    {"utf8ToCaret", utf8ToCaret, "éĉ€", "éc^€"},
    // The supersign after other marks on the letter, each of a lower combining class than its
    // 230 (dot below 220, cedilla 202): the letter with those marks on it, as canonical
    // ordering has it. A mark of class 230 or 0 between them blocks it.
    {"utf8ToCaret", utf8ToCaret,
     "c\xCC\xA3\xCC\x82"
     "a",
     "c^\xCC\xA3"
     "a"},
    {"utf8ToCaret", utf8ToCaret, "xC\xCC\xA3\xCC\xA7\xCC\x82", "xC^\xCC\xA3\xCC\xA7"},
    {"utf8ToCaret", utf8ToCaret, "u\xCC\xA3\xCC\x86\xCC\x81", "u^\xCC\xA3\xCC\x81"},
    {"utf8ToCaret", utf8ToCaret, "c\xCC\x81\xCC\x82", "c\xCC\x81\xCC\x82"},
    {"utf8ToCaret", utf8ToCaret, "s\xCC\xA3\xCC\x86", "s\xCC\xA3\xCC\x86"},
    {"utf8ToCaret", utf8ToCaret, "u\xCC\xA3\xCC\x82", "u\xCC\xA3\xCC\x82"},
    {"utf8ToCaret", utf8ToCaret,
     "g\xCC\xA3"
     "a\xCC\x82",
     "g\xCC\xA3"
     "a\xCC\x82"},
    {"utf8ToCaret", utf8ToCaret, "j\xCC\xA3\xCC", "j\xCC\xA3\xCC"},
    {"utf8ToCaret", utf8ToCaret, "h\xCC\xA3\xE2\x83\x92\xCC\x82", "h^\xCC\xA3\xE2\x83\x92"},
    // Precomposed base letters with a mark below, then the supersign: of the two-byte letters
    // those of a cedilla, an ogonek, a horn or a comma below (both cases), and no other.
    {"utf8ToCaret", utf8ToCaret, "\xC3\xA7\xCC\x82", "c^\xCC\xA7"},
    {"utf8ToCaret", utf8ToCaret, "\xC3\x87\xCC\x82", "C^\xCC\xA7"},
    {"utf8ToCaret", utf8ToCaret, "\xC4\xA2\xCC\x82", "G^\xCC\xA7"},
    {"utf8ToCaret", utf8ToCaret, "\xC4\xA3\xCC\x82", "g^\xCC\xA7"},
    {"utf8ToCaret", utf8ToCaret, "\xC5\x9E\xCC\x82", "S^\xCC\xA7"},
    {"utf8ToCaret", utf8ToCaret, "\xC5\x9F\xCC\x82", "s^\xCC\xA7"},
    {"utf8ToCaret", utf8ToCaret, "\xC5\xB2\xCC\x86", "U^\xCC\xA8"},
    {"utf8ToCaret", utf8ToCaret, "\xC5\xB3\xCC\x86", "u^\xCC\xA8"},
    {"utf8ToCaret", utf8ToCaret, "\xC6\xAF\xCC\x86", "U^\xCC\x9B"},
    {"utf8ToCaret", utf8ToCaret, "\xC6\xB0\xCC\x86", "u^\xCC\x9B"},
    {"utf8ToCaret", utf8ToCaret, "\xC8\x98\xCC\x82", "S^\xCC\xA6"},
    {"utf8ToCaret", utf8ToCaret, "\xC8\x99\xCC\x82", "s^\xCC\xA6"},
    {"utf8ToCaret", utf8ToCaret, "\xC3\xA9\xCC\x82", "\xC3\xA9\xCC\x82"},
    {"utf8ToCaret", utf8ToCaret, "\xC3\xBC\xCC\x86", "\xC3\xBC\xCC\x86"},
    {"utf8ToCaret", utf8ToCaret, "\xC4\x8B\xCC\x82", "\xC4\x8B\xCC\x82"},
    {"utf8ToCaret", utf8ToCaret, "\xC5\xA1\xCC\x82", "\xC5\xA1\xCC\x82"},
    {"utf8ToCaret", utf8ToCaret, "\xC8\x9F\xCC\x82", "\xC8\x9F\xCC\x82"},
    // A letter below U+0300 after the base letter is no mark: it blocks the supersign.
    {"utf8ToCaret", utf8ToCaret, "s\xC3\xA9\xCC\x82", "s\xC3\xA9\xCC\x82"},
    {"utf8ToCaret", utf8ToCaret, "c\xCA\xB0\xCC\x82", "c\xCA\xB0\xCC\x82"},
    {"caretToUtf8", caretToUtf8, "C^c^G^g^H^h^J^j^S^s^U^u^", "ĈĉĜĝĤĥĴĵŜŝŬŭ"},
    {"caretToUtf8", caretToUtf8, "a^u~^", "a^u~^"},
};

TEST(Notation, Cases) {
  for (const ConversionCase& c : kCases) {
    // The input alone does not identify a case, since several routines share inputs, so the trace
    // carries the routine's name too.
    SCOPED_TRACE(testing::Message() << c.name << " '" << c.input << "'");
    EXPECT_EQ(convert(c.routine, c.input), c.expected);
  }
}

// Every string of up to two bytes.
std::vector<std::string> shortStrings() {
  std::vector<std::string> strings{""};
  // The counters are int because an unsigned char could not reach 256 to end the loop. The result
  // holds 1 + 256 + 65,536 = 65,793 strings, NUL bytes among them, which is why they are built
  // from characters and not from C strings.
  for (int a = 0; a < 256; ++a) {
    strings.push_back(std::string(1, static_cast<char>(a)));
    for (int b = 0; b < 256; ++b) strings.push_back({static_cast<char>(a), static_cast<char>(b)});
  }
  return strings;
}

// True when a base letter stands directly before a caret. Writing the bound as i + 1 < size keeps
// the empty string out of the loop; size - 1 would wrap around to a huge number.
bool hasCaretPair(const std::string& text) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i)
    if (text[i + 1] == '^' && std::string_view("CGHJSUcghjsu").find(text[i]) != std::string::npos)
      return true;
  return false;
}

TEST(Notation, LengthRules) {
  for (const std::string& s : shortStrings()) {
    ASSERT_EQ(convert(xToCaret, s).size(), s.size());
    ASSERT_EQ(convert(caretToX, s).size(), s.size());
    // A caret pair and its precomposed UTF-8 letter are both two bytes, so the length cannot
    // change in this direction.
    ASSERT_EQ(convert(caretToUtf8, s).size(), s.size());
    ASSERT_LE(convert(caretToFox, s).size(), s.size());
    ASSERT_LE(convert(caretToLatin3, s).size(), s.size());
    // This is a bound and not an equality because a decomposed letter, three bytes, shrinks to a
    // two-byte pair. The strings swept here are too short to hold one.
    ASSERT_LE(convert(utf8ToCaret, s).size(), s.size());
    ASSERT_LE(convert(foxToCaret, s).size(), 2 * s.size());
    ASSERT_LE(convert(latin3ToCaret, s).size(), 2 * s.size());
  }
}

TEST(Notation, InPlaceIsTheSameAsIntoABuffer) {
  // foxToCaret and latin3ToCaret are left out because they can lengthen the text: in place, their
  // output would overrun input not yet read.
  const Routine inPlace[] = {xToCaret,      caretToX,    caretToFox,
                             caretToLatin3, utf8ToCaret, caretToUtf8};
  for (const std::string& s : shortStrings()) {
    for (const Routine routine : inPlace) {
      std::string text = s;
      // The routine reads and writes the same storage, so it has to finish before resize cuts the
      // string to the returned length.
      text.resize(routine(text, text.data()));
      ASSERT_EQ(text, convert(routine, s));
    }
  }
}

TEST(Notation, RoundTripsAreExact) {
  for (const std::string& s : shortStrings()) {
    // A caret pair already in the input cannot be told from one made by the conversion: foxToCaret
    // leaves "c^" as it is, and caretToFox then turns it into "\xD4".
    if (hasCaretPair(s)) continue;
    SCOPED_TRACE(testing::Message() << "'" << s << "'");
    ASSERT_EQ(convert(caretToFox, convert(foxToCaret, s)), s);
    ASSERT_EQ(convert(caretToLatin3, convert(latin3ToCaret, s)), s);
    ASSERT_EQ(convert(caretToUtf8, convert(utf8ToCaret, s)), s);
    std::string lowerX = s;  // the x of a pair comes back in lower case
    // With at most two bytes, a pair can only be the whole string. For example "cX" becomes "c^"
    // and returns as "cx", while "aX" is no pair and keeps its capital.
    if (s.size() == 2 && s[1] == 'X' &&
        std::string_view("CGHJSUcghjsu").find(s[0]) != std::string::npos)
      lowerX[1] = 'x';
    ASSERT_EQ(convert(caretToX, convert(xToCaret, s)), lowerX);
  }
}

// Plain position-by-position forms of the conversions, to check the fast ones against.
constexpr std::string_view kBases = "CGHJSUcghjsu";
// This table and the two after it run parallel to kBases, capitals first: index 6 is c there, \xD4
// here, \xE6 in Latin-3 and ĉ in UTF-8. Reordering one means reordering all four.
const std::string kFox = "\xAC\xAD\xA2\xA1\xAE\xA6\xD4\xD5\xDF\xD9\xD6\xDC";
const std::string kLatin3 = "\xC6\xD8\xA6\xAC\xDE\xDD\xE6\xF8\xB6\xBC\xFE\xFD";
const std::string kUtf8[12] = {"Ĉ", "Ĝ", "Ĥ", "Ĵ", "Ŝ", "Ŭ", "ĉ", "ĝ", "ĥ", "ĵ", "ŝ", "ŭ"};

bool isBase(char c) { return kBases.find(c) != std::string_view::npos; }

// Tries a match at each position, writes base letter and caret and skips the matched bytes, or
// else copies one byte. Modes without a branch here copy the text unchanged.
std::string referenceToCaret(SortMode mode, const std::string& t) {
  std::string out;
  for (std::size_t i = 0; i < t.size();) {
    const bool hasNext = i + 1 < t.size();
    // Setting bit 0x20 maps X (0x58) onto x (0x78), and no other byte gives that value, so one
    // comparison accepts both cases.
    if (mode == SortMode::XConvention && isBase(t[i]) && hasNext && (t[i + 1] | 0x20) == 'x') {
      out += {t[i], '^'};
      i += 2;
      continue;
    }
    if (mode == SortMode::Fox || mode == SortMode::Latin3) {
      const std::size_t k = (mode == SortMode::Fox ? kFox : kLatin3).find(t[i]);
      if (k != std::string::npos) {
        out += {kBases[k], '^'};
        ++i;
        continue;
      }
    }
    if (mode == SortMode::Utf8) {
      bool found = false;
      for (std::size_t k = 0; k < 12 && !found; ++k) {
        // compare clamps its range at the end of the text, so a lone "\xC4" is unequal instead of
        // read past. The decomposed test starts at i + 1, which is at most the size and therefore
        // does not throw. Indices 5 and 11, U and u, take the breve \xCC\x86; the other ten take
        // the circumflex \xCC\x82.
        if (t.compare(i, 2, kUtf8[k]) == 0) {
          out += {kBases[k], '^'};
          i += 2;
          found = true;
        } else if (t[i] == kBases[k] &&
                   t.compare(i + 1, 2, (k % 6 == 5) ? "\xCC\x86" : "\xCC\x82") == 0) {
          out += {kBases[k], '^'};
          i += 3;
          found = true;
        }
      }
      if (found) continue;
    }
    out += t[i++];
  }
  return out;
}

// Replaces each base letter followed by a caret with the mode's letter. It must be called with one
// of the four converting modes, since a pair in another mode would be skipped with nothing
// written.
std::string referenceFromCaret(SortMode mode, const std::string& t) {
  std::string out;
  for (std::size_t i = 0; i < t.size();) {
    const std::size_t k = kBases.find(t[i]);
    if (k != std::string_view::npos && i + 1 < t.size() && t[i + 1] == '^') {
      if (mode == SortMode::XConvention) out += {t[i], 'x'};
      if (mode == SortMode::Fox) out += kFox[k];
      if (mode == SortMode::Latin3) out += kLatin3[k];
      if (mode == SortMode::Utf8) out += kUtf8[k];
      // Skipping the caret along with its letter leaves a second caret as plain text: "c^^" in FOX
      // gives "\xD4^".
      i += 2;
    } else {
      out += t[i++];
    }
  }
  return out;
}

TEST(Notation, AgreesWithPositionByPositionForms) {
  // Seventeen bytes chosen to combine into matches and near misses: base letters with caret or x,
  // both bytes of ĉ and of ŭ, the combining marks, and \xD4 and \xE6, which are c with its sign in
  // FOX and Latin-3.
  const std::string alphabet = "acuCU^xX\xC4\x89\xC5\xAD\xCC\x82\x86\xD4\xE6";
  std::vector<std::string> texts{""};  // every string of up to four bytes of the alphabet
  for (std::size_t level = 0, levelEnd = 1; level < 4; ++level) {
    const std::size_t end = texts.size();
    // levelEnd counts the strings of the previous length, which are the last ones in the list, and
    // each is extended by every byte of the alphabet. The first round extends the empty string
    // into 17, the second extends those into 289. The end is fixed beforehand because the list
    // grows inside the loop.
    for (std::size_t t = end - levelEnd; t < end; ++t)
      for (const char c : alphabet) texts.push_back(texts[t] + c);
    levelEnd = texts.size() - end;
  }
  ASSERT_EQ(texts.size(), 1 + 17 + 17 * 17 + 17 * 17 * 17 + 17 * 17 * 17 * 17);
  std::mt19937 random(5);  // and longer ones, mostly ASCII, where the scans take long strides
  for (int t = 0; t < 20000; ++t) {
    std::string text(random() % 80, 'a');  // past 64 bytes, the copies take the library's
    // About a quarter of the bytes come from the alphabet. The filler "hundo" contains the bases h
    // and u, so a caret or x landing after one of them makes a pair within a long plain stretch.
    for (char& c : text)
      c = random() % 4 == 0 ? alphabet[random() % alphabet.size()] : "hundo"[random() % 5];
    texts.push_back(text);
  }
  for (const SortMode mode :
       {SortMode::XConvention, SortMode::Fox, SortMode::Latin3, SortMode::Utf8}) {
    for (const std::string& text : texts) {
      SCOPED_TRACE(testing::Message() << "mode " << static_cast<int>(mode) << " '" << text << "'");
      std::string caret(2 * text.size(), '\0');
      caret.resize(toCaretNotation(mode, text, caret.data()));
      ASSERT_EQ(caret, referenceToCaret(mode, text));
      // The raw text itself is taken as caret notation here, not the result above, so stray carets
      // and high bytes reach this direction too. Input and output share one buffer.
      std::string back = text;
      back.resize(fromCaretNotation(mode, back, back.data()));
      ASSERT_EQ(back, referenceFromCaret(mode, text));
      std::string copied(text.size(), '\0');  // into a buffer of its own
      copied.resize(fromCaretNotation(mode, text, copied.data()));
      ASSERT_EQ(copied, back);
    }
  }
}

// A supersign after other marks of a lower class than its own, on an ASCII base letter or on a
// precomposed one whose marks are such (NFC puts h, U+0323, U+0302 as U+1E25, U+0302): the
// supersigned letter with the other marks after its caret, in place as into a buffer.
TEST(Notation, SupersignsAfterOtherMarks) {
  const struct {
    std::string utf8;
    std::string caret;
  } cases[] = {
      {"c\xCC\xA3\xCC\x82"
       "a",
       "c^\xCC\xA3"
       "a"},
      {"\xE1\xB8\xA5\xCC\x82", "h^\xCC\xA3"},
      {"x\xE1\xB8\xA4\xCC\xA7\xCC\x82y", "xH^\xCC\xA3\xCC\xA7y"},
      {"\xC3\xA7\xCC\x82", "c^\xCC\xA7"},
      {"\xC4\xA3\xCC\x82\xC4\x89",
       "g^\xCC\xA7"
       "c^"},
      {"\xC6\xB0\xCC\x86", "u^\xCC\x9B"},
      {"\xC5\xB3\xCC\xA3\xCC\x86", "u^\xCC\xA8\xCC\xA3"},
      {"\xC8\x99\xCC\x82", "s^\xCC\xA6"},
      {"\xE1\xB8\xA5", "\xE1\xB8\xA5"},
      {"\xE1\xB8\xA5\xCC\x81\xCC\x82", "\xE1\xB8\xA5\xCC\x81\xCC\x82"},
      {"\xC3\xA9\xCC\x82", "\xC3\xA9\xCC\x82"},
      {"\xC3\xA7\xCC\x86", "\xC3\xA7\xCC\x86"},
      {"\xE1\xB8\x89\xCC\x82", "\xE1\xB8\x89\xCC\x82"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(convert(utf8ToCaret, c.utf8), c.caret);
    std::string text = c.utf8;
    text.resize(utf8ToCaret(text, text.data()));
    EXPECT_EQ(text, c.caret);
    EXPECT_EQ(caretFormSize(SortMode::Utf8, c.utf8), c.caret.size());
    EXPECT_EQ(holdsUtf8Letter(c.utf8), c.caret.find('^') != std::string::npos);
  }
}

// The caret form does not record how a letter was encoded, so six decomposed bytes become "c^u^"
// and return as four precomposed ones.
TEST(Notation, DecomposedLettersComeBackPrecomposed) {
  EXPECT_EQ(convert(caretToUtf8, convert(utf8ToCaret,
                                         "c\xCC\x82"
                                         "u\xCC\x86")),
            "ĉŭ");
}

TEST(Notation, DispatchByMode) {
  struct ModeCase {
    SortMode mode;
    std::string line;
    std::string caret;
  };
  const ModeCase cases[] = {
      {SortMode::Caret, "cxc^", "cxc^"},   {SortMode::Bytes, "cx\xD4", "cx\xD4"},
      {SortMode::XConvention, "cx", "c^"}, {SortMode::Fox, "\xD4", "c^"},
      {SortMode::Latin3, "\xE6", "c^"},    {SortMode::Utf8, "ĉ", "c^"},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    std::string out(2 * c.line.size(), '\0');
    out.resize(toCaretNotation(c.mode, c.line, out.data()));
    EXPECT_EQ(out, c.caret);
    std::string back(c.caret.size(), '\0');
    back.resize(fromCaretNotation(c.mode, c.caret, back.data()));
    EXPECT_EQ(back, c.mode == SortMode::Caret || c.mode == SortMode::Bytes ? c.caret : c.line);
  }
}

}  // namespace
}  // namespace zumedo

namespace zumedo {
namespace {

// A UTF-8 line of up to sixteen bytes is its own caret form only when all of them are ASCII:
// a letter or another character at any place of a line of any short length is converted, in
// place and into a buffer of its own.
TEST(Notation, ShortUtf8LinesAreConvertedWhereverTheirHighBytesAre) {
  const std::string inserted[] = {"\xC4\x89", "c\xCC\x82", "\xC3\xA9", "\xFF"};
  for (std::size_t size = 0; size <= 17; ++size) {
    const std::string ascii(size, 'u');
    for (std::size_t at = 0; at <= size; ++at) {
      for (const std::string& piece : inserted) {
        const std::string line = ascii.substr(0, at) + piece + ascii.substr(at);
        SCOPED_TRACE(testing::Message() << size << " at " << at << ": " << line);
        const std::string expected = referenceToCaret(SortMode::Utf8, line);
        std::string copied(2 * line.size(), '\0');
        copied.resize(toCaretNotation(SortMode::Utf8, line, copied.data()));
        EXPECT_EQ(copied, expected);
        std::string inPlace = line;
        inPlace.resize(toCaretNotation(SortMode::Utf8, inPlace, inPlace.data()));
        EXPECT_EQ(inPlace, expected);
      }
    }
  }
}

// The hint's test for a supersigned letter in UTF-8 finds one at every place in lines of every
// short length, precomposed or decomposed, and nothing in ASCII or in other letters.
TEST(Notation, Utf8LettersAreFoundAtEveryPlaceOfShortLines) {
  const std::string letters[] = {"\xC4\x89", "\xC5\xAD", "c\xCC\x82", "U\xCC\x86"};
  // Near misses: é is another two-byte letter, the euro sign has three bytes, and the bare
  // circumflex follows an a or opens the line, neither of which gives it a base letter to sign.
  const std::string others[] = {"\xC3\xA9", "\xCC\x82", "\xE2\x82\xAC"};
  for (std::size_t size = 0; size <= 20; ++size) {
    const std::string ascii(size, 'a');
    EXPECT_FALSE(holdsUtf8Letter(ascii)) << size;
    // The bound includes size itself, so the letter is also placed after the last byte; substr
    // accepts that position and returns an empty tail. At size 0 the line is the letter alone.
    for (std::size_t at = 0; at <= size; ++at) {
      for (const std::string& letter : letters) {
        const std::string line = ascii.substr(0, at) + letter + ascii.substr(at);
        EXPECT_TRUE(holdsUtf8Letter(line)) << size << " at " << at << ": " << line;
      }
      for (const std::string& other : others) {
        const std::string line = ascii.substr(0, at) + other + ascii.substr(at);
        EXPECT_FALSE(holdsUtf8Letter(line)) << size << " at " << at << ": " << line;
      }
    }
  }
}

}  // namespace
}  // namespace zumedo
