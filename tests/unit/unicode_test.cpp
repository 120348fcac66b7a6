// SPDX-License-Identifier: MIT
// The Unicode engine: properties, UTF-8, NFD and DUCET elements, by hand-picked cases and
// against the Unicode data files themselves where they are installed.
#include "unicode/unicode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#ifdef ZUMEDO_HAVE_LIBBZ2
#include <bzlib.h>
#endif

namespace zumedo::unicode {
namespace {

// The directory comes from the build. Tests that read a file from it are skipped when the file is
// absent, so the hand-picked cases have to stand on their own.
const std::string kDataDir = ZUMEDO_UNICODE_DATA_DIR;

// Tries to open the file for reading, so one that exists but cannot be read counts as missing.
bool fileExists(const std::string& path) { return std::ifstream(path).good(); }

// Reads hexadecimal numbers separated by white space: "0438 0306" gives U+0438 and U+0306. Spaces
// at either end do no harm and an empty text gives an empty vector, but a word that is no number
// makes std::stoul throw.
std::vector<char32_t> parseCodePoints(const std::string& text) {
  std::vector<char32_t> result;
  std::istringstream in(text);
  std::string word;
  while (in >> word) result.push_back(static_cast<char32_t>(std::stoul(word, nullptr, 16)));
  return result;
}

// The inverse of parseCodePoints, for failure messages and for comparing texts in a printable
// form. Numbers have at least four digits, so U+0041 is written 0041.
std::string hex(std::u32string_view text) {
  std::string result;
  char buffer[16];
  for (const char32_t cp : text) {
    // Sixteen bytes are enough for a space, the eight digits of the largest 32-bit value and the
    // closing zero.
    std::snprintf(buffer, sizeof buffer, "%s%04X", result.empty() ? "" : " ",
                  static_cast<unsigned>(cp));
    result += buffer;
  }
  return result;
}

// Takes the text as it stands, without normalizing it, so a precomposed letter is looked up as one
// code point. elementsOfNfd is the one to use for a text that is not yet decomposed.
std::pmr::vector<CollationElement> elementsOf(std::u32string_view text) {
  std::pmr::vector<CollationElement> out;
  appendCollationElements(text, out);
  return out;
}

// Decomposes first and then matches, so the source indices count code points of the decomposed
// text, not of the argument.
std::pmr::vector<CollationElement> elementsOfNfd(std::u32string_view text) {
  std::pmr::u32string nfd;
  toNfd(text, nfd);
  return elementsOf(nfd);
}

// The fields of a CollationElement that the tests check, with an equality so that whole vectors
// can be compared. source is the index of the code point at which the match began; all elements of
// one match share it.
struct Weights {
  std::uint16_t primary;
  std::uint16_t secondary;
  std::uint8_t tertiary;
  bool variable;
  std::uint32_t source;
  bool operator==(const Weights&) const = default;
};

std::vector<Weights> weightsOf(const std::pmr::vector<CollationElement>& elements) {
  std::vector<Weights> result;
  for (const auto& e : elements) {
    result.push_back({e.primary, e.secondary, e.tertiary, e.variable, e.source});
  }
  return result;
}

// Writes elements much as allkeys.txt does, with a star for a variable element and a point for
// others, and adds the source: the space gives [*0209.0020.0002 @0].
std::string describe(const std::vector<Weights>& weights) {
  std::string result;
  char buffer[64];
  for (const auto& w : weights) {
    std::snprintf(buffer, sizeof buffer, "[%c%04X.%04X.%04X @%u]", w.variable ? '*' : '.',
                  w.primary, w.secondary, w.tertiary, w.source);
    result += buffer;
  }
  return result;
}

// Leaves out elements with a zero primary, which is what accents have, so é gives the one primary
// of e and ß gives that of s twice.
std::vector<std::uint16_t> primariesOf(std::u32string_view text) {
  std::vector<std::uint16_t> result;
  for (const auto& e : elementsOfNfd(text)) {
    if (e.primary != 0) result.push_back(e.primary);
  }
  return result;
}

// Gives 0 unless the character has exactly one primary, as with ß or an ideograph. Since zeros are
// dropped before the count, 0 cannot be a real result; but two characters without a single primary
// would compare equal, so a test of equality needs one side known not to be 0.
std::uint16_t primaryOf(char32_t cp) {
  const auto primaries = primariesOf(std::u32string(1, cp));
  return primaries.size() == 1 ? primaries[0] : 0;
}

// ---- Properties ------------------------------------------------------------------------------

struct PropertyCase {
  // Not limited to code points: the cases go up to 0xFFFFFFFF, to show that the lookups accept
  // values beyond the range and report them as unassigned.
  char32_t cp;
  GeneralCategory category;
  CharClass charClass;
  LetterCase letterCase;
  // The canonical combining class, 0 for anything that does not take part in reordering, including
  // some marks such as U+0903.
  std::uint8_t ccc;
};

TEST(UnicodeProperties, HandPickedCodePoints) {
  using G = GeneralCategory;
  using C = CharClass;
  using L = LetterCase;
  // The titlecase U+01C5 is expected to count as upper case. The surrogate has to be given as a
  // number, because a universal character name may not name one.
  const PropertyCase cases[] = {
      {U'a', G::Ll, C::LowerLetter, L::Lower, 0},
      {U'Z', G::Lu, C::UpperLetter, L::Upper, 0},
      {U'\u0109', G::Ll, C::LowerLetter, L::Lower, 0},  // ĉ
      {U'\u016C', G::Lu, C::UpperLetter, L::Upper, 0},  // Ŭ
      {U'\u01C5', G::Lt, C::UpperLetter, L::Upper, 0},  // ǅ
      {U'\u02B0', G::Lm, C::CaselessLetter, L::None, 0},
      {U'\u05D0', G::Lo, C::CaselessLetter, L::None, 0},
      {U'\u4E00', G::Lo, C::CaselessLetter, L::None, 0},
      {U'\uAC00', G::Lo, C::CaselessLetter, L::None, 0},
      {U'\U00020000', G::Lo, C::CaselessLetter, L::None, 0},
      {U'\u0301', G::Mn, C::Mark, L::None, 230},
      {U'\u0323', G::Mn, C::Mark, L::None, 220},
      {U'\u0334', G::Mn, C::Mark, L::None, 1},
      {U'\u05B0', G::Mn, C::Mark, L::None, 10},
      {U'\u0F71', G::Mn, C::Mark, L::None, 129},
      {U'\u0903', G::Mc, C::Mark, L::None, 0},
      {U'\u20DD', G::Me, C::Mark, L::None, 0},
      {U'7', G::Nd, C::Number, L::None, 0},
      {U'\u0663', G::Nd, C::Number, L::None, 0},
      {U'\u2160', G::Nl, C::Number, L::None, 0},
      {U'\u00BD', G::No, C::Number, L::None, 0},
      {U'_', G::Pc, C::Punctuation, L::None, 0},
      {U'-', G::Pd, C::Punctuation, L::None, 0},
      {U'(', G::Ps, C::Punctuation, L::None, 0},
      {U'\u00BB', G::Pf, C::Punctuation, L::None, 0},
      {U'!', G::Po, C::Punctuation, L::None, 0},
      {U'+', G::Sm, C::Symbol, L::None, 0},
      {U'$', G::Sc, C::Symbol, L::None, 0},
      {U'^', G::Sk, C::Symbol, L::None, 0},
      {U'\u00A9', G::So, C::Symbol, L::None, 0},
      {U' ', G::Zs, C::Space, L::None, 0},
      {U'\u00A0', G::Zs, C::Space, L::None, 0},
      {U'\u3000', G::Zs, C::Space, L::None, 0},
      {U'\u2028', G::Zl, C::LineSeparator, L::None, 0},
      {U'\u2029', G::Zp, C::LineSeparator, L::None, 0},
      {U'\t', G::Cc, C::Control, L::None, 0},
      {U'\u0085', G::Cc, C::Control, L::None, 0},
      {U'\u200B', G::Cf, C::Format, L::None, 0},
      {U'\U000E0001', G::Cf, C::Format, L::None, 0},
      {0xD800, G::Cs, C::Other, L::None, 0},
      {U'\uE000', G::Co, C::Other, L::None, 0},
      {U'\U000F0000', G::Co, C::Other, L::None, 0},
      {0x0378, G::Cn, C::Other, L::None, 0},
      {0xFFFF, G::Cn, C::Other, L::None, 0},
      {0x10FFFF, G::Cn, C::Other, L::None, 0},
      {0x110000, G::Cn, C::Other, L::None, 0},
      {0xFFFFFFFF, G::Cn, C::Other, L::None, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<unsigned>(c.cp));
    EXPECT_EQ(generalCategory(c.cp), c.category);
    EXPECT_EQ(classOf(c.cp), c.charClass);
    EXPECT_EQ(letterCase(c.cp), c.letterCase);
    EXPECT_EQ(combiningClass(c.cp), c.ccc);
    // The expected answers of the yes-or-no functions are derived from the table's columns, so a
    // new case needs no further fields and the functions are held to agree with classOf and
    // generalCategory.
    const bool letterOrNumber = c.charClass == C::LowerLetter || c.charClass == C::UpperLetter ||
                                c.charClass == C::CaselessLetter || c.charClass == C::Number;
    EXPECT_EQ(isLetterOrNumber(c.cp), letterOrNumber);
    EXPECT_EQ(isMark(c.cp), c.charClass == C::Mark);
    // Taken from the category: the separators U+2028 and U+2029 are Zl and Zp and must give false.
    EXPECT_EQ(isSpaceSeparator(c.cp), c.category == G::Zs);
  }
}

// Every code point's category and combining class against UnicodeData.txt.
TEST(UnicodeProperties, AgreeWithUnicodeData) {
  const std::string path = kDataDir + "/UnicodeData.txt";
  std::ifstream in(path);
  if (!in) GTEST_SKIP() << path << " is not installed";
  // Indexed by the numeric value of GeneralCategory, so the names must stand in the order of its
  // enumerators; a change to one needs the same change to the other.
  static constexpr const char* kNames[] = {
      "Lu", "Ll", "Lt", "Lm", "Lo", "Mn", "Mc", "Me", "Nd", "Nl", "No", "Pc", "Pd", "Ps", "Pe",
      "Pi", "Pf", "Po", "Sm", "Sc", "Sk", "So", "Zs", "Zl", "Zp", "Cc", "Cf", "Cs", "Co", "Cn"};
  // The file lists only assigned code points. Whatever it leaves out keeps these defaults, Cn and
  // class 0.
  std::vector<std::string> expectedCategory(kMaxCodePoint + 1, "Cn");
  std::vector<int> expectedCcc(kMaxCodePoint + 1, 0);
  std::string line;
  char32_t rangeFirst = 0;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::istringstream fieldStream(line);
    std::string field;
    while (std::getline(fieldStream, field, ';')) fields.push_back(field);
    // The fields used are the code point, the name, the category and the combining class, in that
    // order.
    ASSERT_GE(fields.size(), 4u) << line;
    const auto cp = static_cast<char32_t>(std::stoul(fields[0], nullptr, 16));
    // Large blocks are given by two lines, one for each end, whose names finish in First and Last.
    // The first line only notes where the block begins; the second fills it.
    const bool first = fields[1].find(", First>") != std::string::npos;
    const bool last = fields[1].find(", Last>") != std::string::npos;
    if (first) {
      rangeFirst = cp;
      continue;
    }
    // For an ordinary line this runs once. For the line that ends the Hangul syllables it runs
    // from U+AC00 to U+D7A3, the start being what rangeFirst kept.
    for (char32_t c = last ? rangeFirst : cp; c <= cp; ++c) {
      expectedCategory[c] = fields[2];
      expectedCcc[c] = std::stoi(fields[3]);
    }
  }
  int mismatches = 0;
  // Stops after ten mismatches, so a wrong table does not flood the output with a million lines.
  for (char32_t cp = 0; cp <= kMaxCodePoint && mismatches < 10; ++cp) {
    const std::string actual = kNames[static_cast<int>(generalCategory(cp))];
    if (actual != expectedCategory[cp] || combiningClass(cp) != expectedCcc[cp]) {
      ++mismatches;
      // The stream stays in hexadecimal until std::dec, and the class is turned into an int
      // because a byte-sized integer would be printed as a character.
      ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(cp) << ": " << actual << "/"
                    << std::dec << int{combiningClass(cp)} << ", expected " << expectedCategory[cp]
                    << "/" << expectedCcc[cp];
    }
  }
}

// ---- UTF-8 -----------------------------------------------------------------------------------

struct DecodeCase {
  const char* name;
  // A std::string rather than a C string, so that a case can hold a zero byte.
  std::string bytes;
  std::vector<DecodedChar> expected;
};

// Writes each character as its value in hexadecimal, whether it was valid, and its length: {109 ok
// 2} for ĉ, {c4 bad 1} for a lead byte without its continuation.
std::string describe(const std::vector<DecodedChar>& chars) {
  std::ostringstream out;
  for (const auto& c : chars) {
    out << "{" << std::hex << static_cast<unsigned>(c.value) << (c.valid ? " ok " : " bad ")
        << int{c.length} << "}";
  }
  return out.str();
}

// The rule for malformed input is that one byte is taken at a time: it comes back as its own
// value, marked invalid, with length 1, and decoding goes on at the next byte. So the cut-off E2
// 82 gives two invalid characters and not one, and the z after F0 9F 98 is still read.
TEST(UnicodeUtf8, DecodesWellFormedAndInvalidBytes) {
  // The limits are tried from both sides. E0 A0 80 is the smallest three-byte form and E0 80 AF is
  // overlong; F4 8F BF BF is U+10FFFF and F4 90 80 80 is already above it.
  const DecodeCase cases[] = {
      {"ascii", "az", {{U'a', true, 1}, {U'z', true, 1}}},
      {"nul", std::string(1, '\0'), {{0, true, 1}}},
      {"two bytes", "\xC4\x89", {{0x109, true, 2}}},
      {"smallest two", "\xC2\x80", {{0x80, true, 2}}},
      {"three bytes", "\xE2\x82\xAC", {{0x20AC, true, 3}}},
      {"smallest three", "\xE0\xA0\x80", {{0x800, true, 3}}},
      {"before surrogates", "\xED\x9F\xBF", {{0xD7FF, true, 3}}},
      {"after surrogates", "\xEE\x80\x80", {{0xE000, true, 3}}},
      {"four bytes", "\xF0\x9F\x98\x80", {{0x1F600, true, 4}}},
      {"smallest four", "\xF0\x90\x80\x80", {{0x10000, true, 4}}},
      {"largest", "\xF4\x8F\xBF\xBF", {{0x10FFFF, true, 4}}},
      {"overlong two", "\xC0\xAF", {{0xC0, false, 1}, {0xAF, false, 1}}},
      {"overlong two C1", "\xC1\xBF", {{0xC1, false, 1}, {0xBF, false, 1}}},
      {"overlong three", "\xE0\x80\xAF", {{0xE0, false, 1}, {0x80, false, 1}, {0xAF, false, 1}}},
      {"overlong four",
       "\xF0\x8F\xBF\xBF",
       {{0xF0, false, 1}, {0x8F, false, 1}, {0xBF, false, 1}, {0xBF, false, 1}}},
      {"surrogate", "\xED\xA0\x80", {{0xED, false, 1}, {0xA0, false, 1}, {0x80, false, 1}}},
      {"above U+10FFFF",
       "\xF4\x90\x80\x80",
       {{0xF4, false, 1}, {0x90, false, 1}, {0x80, false, 1}, {0x80, false, 1}}},
      {"lead F5", "\xF5\x80", {{0xF5, false, 1}, {0x80, false, 1}}},
      {"byte FF", "\xFF", {{0xFF, false, 1}}},
      {"lone continuation", "a\x80z", {{U'a', true, 1}, {0x80, false, 1}, {U'z', true, 1}}},
      {"truncated two", "\xC4", {{0xC4, false, 1}}},
      {"truncated three", "\xE2\x82", {{0xE2, false, 1}, {0x82, false, 1}}},
      {"truncated four then ascii",
       "\xF0\x9F\x98z",
       {{0xF0, false, 1}, {0x9F, false, 1}, {0x98, false, 1}, {U'z', true, 1}}},
      {"lead then ascii", "\xC4z", {{0xC4, false, 1}, {U'z', true, 1}}},
      {"latin-1 word", "\xE9t\xE9", {{0xE9, false, 1}, {U't', true, 1}, {0xE9, false, 1}}},
  };
  for (const auto& c : cases) {
    std::vector<DecodedChar> actual;
    std::size_t pos = 0;
    while (pos < c.bytes.size()) {
      const std::size_t before = pos;
      actual.push_back(decodeUtf8(c.bytes, pos));
      // The position must move by exactly the length reported. The test ends on a wrong step,
      // since the remaining bytes would be read from the wrong place.
      ASSERT_EQ(pos, before + actual.back().length) << c.name;
    }
    EXPECT_EQ(actual, c.expected) << c.name << ": " << describe(actual);
  }
}

// Every scalar value goes through UTF-8 and back; the bytes are those of the standard's
// bit patterns, checked against their lengths.
TEST(UnicodeUtf8, EncodesAndDecodesEveryScalarValue) {
  int failures = 0;
  for (char32_t cp = 0; cp <= kMaxCodePoint && failures < 10; ++cp) {
    // Surrogates are not scalar values and have no valid UTF-8 form; the calls to appendUtf8 below
    // cover one.
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    char bytes[4];
    const std::size_t length = encodeUtf8(cp, bytes);
    // The last values of each length are U+007F, U+07FF, U+FFFF and U+10FFFF.
    const std::size_t expectedLength = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    std::size_t pos = 0;
    // The view ends at the length returned, so a decoder that needed a byte more than was written
    // would fail instead of reading the unset rest of the array.
    const DecodedChar decoded = decodeUtf8(std::string_view(bytes, length), pos);
    if (length != expectedLength || !decoded.valid || decoded.value != cp ||
        decoded.length != length || pos != length) {
      ++failures;
      ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(cp);
    }
  }
  std::string text;
  appendUtf8(0xD800, text);
  appendUtf8(0x110000, text);
  appendUtf8(U'\u0109', text);
  // Values that cannot be encoded become U+FFFD, whose bytes are EF BF BD. Three calls on one
  // string also show that appendUtf8 adds to what is there.
  EXPECT_EQ(text, "\xEF\xBF\xBD\xEF\xBF\xBD\xC4\x89");
}

// ---- NFD -------------------------------------------------------------------------------------

TEST(UnicodeNfd, HandPickedDecompositions) {
  // The Hangul cases follow from arithmetic. U+D7A3 is syllable 11171; divided by 588 it gives
  // lead 18, the rest 587 divided by 28 gives vowel 20, and 27 is left for the tail. Added to
  // U+1100, U+1161 and U+11A7 these make U+1112, U+1175 and U+11C2.
  const struct {
    std::u32string input;
    std::u32string expected;
  } cases[] = {
      {U"", U""},
      {U"abc", U"abc"},
      {U"\u00E9", U"e\u0301"},                   // é
      {U"\u0109\u016D", U"c\u0302u\u0306"},      // ĉŭ
      {U"\u01D6", U"u\u0308\u0304"},             // ǖ: recursive
      {U"\u1E69", U"s\u0323\u0307"},             // ṩ: recursive, reordered in the table
      {U"\u212B", U"A\u030A"},                   // Ångström sign: singleton, then recursive
      {U"\u2126", U"\u03A9"},                    // Ohm sign
      {U"\u1F82", U"\u03B1\u0313\u0300\u0345"},  // four code points
      {U"\uAC00", U"\u1100\u1161"},              // 가: LV
      {U"\uAC01", U"\u1100\u1161\u11A8"},        // 각: LVT
      {U"\uD7A3", U"\u1112\u1175\u11C2"},        // last syllable
      {U"a\u0301\u0323", U"a\u0323\u0301"},      // 230 after 220
      {U"a\u0301\u0300", U"a\u0301\u0300"},      // equal classes keep their order
      {U"a\u0301\u0334\u0323", U"a\u0334\u0323\u0301"},  // 1, 220, 230
      {U"\u00E9\u0323", U"e\u0323\u0301"},               // across a decomposition
      {U"a\u0301b\u0323", U"a\u0301b\u0323"},            // a starter ends the run
      {U"\u0301\u0323", U"\u0323\u0301"},                // a run at the start
      {U"\u0344", U"\u0308\u0301"},                      // a non-starter that decomposes
      {U"\uFB2C", U"\u05E9\u05BC\u05C1"},
      {U"\U0001D15E", U"\U0001D157\U0001D165"},
      {U"\uF900", U"\u8C48"},  // compatibility ideograph
      {U"\uFB01", U"\uFB01"},  // compatibility only: unchanged
      {U"\u0110", U"\u0110"},  // Đ has no decomposition
  };
  // One string serves all the cases and starts with text in it, because toNfd must replace the
  // contents of its output and not add to them.
  std::pmr::u32string out = U"left over";
  for (const auto& c : cases) {
    toNfd(c.input, out);
    EXPECT_EQ(hex(out), hex(c.expected)) << "NFD of " << hex(c.input);
  }
}

// Reads a bzip2 file whole; false when it cannot be read.
bool readBzip2(const std::string& path, std::string& text) {
  // Cleared in front of both variants, since each of them appends block by block.
  text.clear();
#ifdef ZUMEDO_HAVE_LIBBZ2
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  int error = BZ_OK;
  BZFILE* bz = BZ2_bzReadOpen(&error, file, 0, 0, nullptr, 0);
  char buffer[65536];
  while (error == BZ_OK) {
    const int n = BZ2_bzRead(&error, bz, buffer, sizeof buffer);
    // The last block arrives together with BZ_STREAM_END, so that result counts as data too. After
    // any other error the count means nothing and is not used.
    if (error == BZ_OK || error == BZ_STREAM_END) text.append(buffer, static_cast<std::size_t>(n));
  }
  // The result has to be kept before the stream is closed, because BZ2_bzReadClose writes its own
  // status into error.
  const bool ok = error == BZ_STREAM_END;
  BZ2_bzReadClose(&error, bz);
  std::fclose(file);
  return ok;
#else
  // Without the library the work goes to the bzip2 program, which with -dc writes to standard
  // output and leaves the file as it is. The quotes keep a path with spaces in one piece.
  const std::string command = "bzip2 -dc '" + path + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  // The exit status tells a complete file from one that failed halfway, by which time part of the
  // text has already been appended.
  return pclose(pipe) == 0;
#endif
}

// Whether a contraction that the characters before begin goes on with the next: the l and
// the middle dot, a Thai prevowel and a consonant, two Tibetan marks; not after characters of
// one element whose tertiary weight sets the bit that marks a contraction elsewhere (ª and º,
// whose reference was once read as a node of the contractions' table, past its end).
TEST(UnicodeCollation, ContractionGoesOnWithTheCharactersAfterItsStart) {
  const struct {
    std::u32string before;
    char32_t next;
    bool goesOn;
  } cases[] = {
      {U"l", U'\u00B7', true},      {U"L", U'\u0387', true},
      {U"\u0E40", U'\u0E01', true}, {U"\u0F71", U'\u0F72', true},
      {U"\u0FB2", U'\u0F71', true}, {U"a", U'\u00B7', false},
      {U"\u00AA", U'a', false},     {U"\u00BA", U'\u00B7', false},
      {U"x\u00AA", U'l', false},    {U"\u00AAl", U'\u00B7', true},
      {U"", U'a', false},           {U"l", U'a', false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(contractionGoesOnWith(c.before, c.next), c.goesOn)
        << hex(c.before) << " then " << std::hex << static_cast<unsigned>(c.next);
  // No contraction of the table goes on with a Latin letter: every character before one, in
  // the sanitizer builds with every reference read in bounds.
  for (char32_t cp = 0; cp < 0x3000; ++cp) {
    const std::u32string before(1, cp);
    EXPECT_FALSE(contractionGoesOnWith(before, U'a')) << hex(before);
    EXPECT_FALSE(contractionGoesOnWith(before, U'z')) << hex(before);
  }
}

// Whether no contraction can match in a text: not where a character that goes on from one that
// begins contractions is in the text too, next to it, far after it, in a later cluster or even
// before it (the check does not look at the order); where none is, the characters have their
// elements alone (those the table gives them one by one). Also ª and º, whose tertiary weight
// sets the contraction's bit, and more distinct characters that begin contractions than the
// check looks at (not known then).
TEST(UnicodeCollation, NoContractionInATextWhereNothingGoesOnFromItsStarters) {
  const std::u32string far(300, U'\u0F71');
  const struct {
    std::u32string text;
    bool none;
  } cases[] = {
      {U"a" + far, true},
      {U"a" + far + U"\u0F72", false},
      {U"a\u0F72" + far, false},
      {U"a" + far + U"b\u0F74", false},
      {U"a" + far + U"\u0F80", false},
      {U"\u0FB2" + far, false},
      {U"\u0F40\u0FB3" + far, false},
      {U"\u0FB2\u0F80", false},
      {U"\u0FB2\u0FB2\u0FB3", true},
      {U"\u0F72\u0F74\u0F80", true},
      {U"a\u0301\u0323\u0F40", true},
      {U"", true},
      {U"l\u00B7", false},
      {U"\u00B7l", false},
      {U"\u00AA\u00BA\u00B7", true},
      {U"\u0418\u0627\u0648\u064A\u0C46\u0DD9\u0DDC\u0E40", true},
      {U"\u0418\u0627\u0648\u064A\u0C46\u0DD9\u0DDC\u0E40\u0F71l", false},
  };
  std::pmr::vector<CollationElement> elements;
  for (const auto& c : cases) {
    EXPECT_EQ(noContractionIn(c.text), c.none) << hex(c.text);
    if (!noContractionIn(c.text)) continue;
    // Then the text's elements are those of its characters one by one.
    elements.clear();
    appendCollationElements(c.text, elements);
    std::pmr::vector<CollationElement> alone;
    for (std::size_t k = 0; k < c.text.size(); ++k) {
      const std::size_t first = alone.size();
      appendCollationElements(c.text.substr(k, 1), alone);
      for (std::size_t e = first; e < alone.size(); ++e)
        alone[e].source = static_cast<std::uint32_t>(k);
    }
    EXPECT_EQ(elements, alone) << hex(c.text);
  }
}

// The element of a character that begins contractions, standing alone, is the one the table
// gives it alone; characters of an element of their own (ª and º among them), those of more
// elements and those without an entry have none here.
TEST(UnicodeCollation, LoneElementOfAStarterIsItsElementAlone) {
  const struct {
    char32_t cp;
    bool starter;
  } cases[] = {
      {U'\u0F71', true},  {U'\u0FB2', true},  {U'\u0FB3', true},  {U'l', true},
      {U'L', true},       {U'a', false},      {U'\u00AA', false}, {U'\u00BA', false},
      {U'\u0F40', false}, {U'\u0F73', false}, {U'\u0378', false},
  };
  std::pmr::vector<CollationElement> elements;
  for (const auto& c : cases) {
    CollationElement x{};
    EXPECT_EQ(loneElementOfStarter(c.cp, x), c.starter) << std::hex << unsigned{c.cp};
    if (!c.starter) continue;
    elements.clear();
    appendCollationElements(std::u32string(1, c.cp), elements);
    ASSERT_EQ(elements.size(), 1u) << std::hex << unsigned{c.cp};
    EXPECT_EQ(elements[0], x) << std::hex << unsigned{c.cp};
  }
}

// Runs of marks of every length, short and long, in and out of order and split by starters,
// come out stably sorted by class between the starters.
TEST(UnicodeNfd, RunsOfMarksOfAnyLengthAreStablySortedByClass) {
  const std::u32string kinds = U"\u0301\u0323\u0327\u0334\u0302\u0F71\u05B0";
  std::uint64_t state = 12345;
  const auto random = [&state](std::uint64_t bound) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<std::size_t>((state >> 33) % bound);
  };
  std::pmr::u32string out;
  for (const std::size_t length : {2u, 31u, 32u, 33u, 100u, 5000u}) {
    std::u32string text = U"a";
    for (std::size_t k = 0; k < length; ++k) text += kinds[random(kinds.size())];
    text += U"\u0109";  // a starter that decomposes, with a mark of its own after it
    for (std::size_t k = 0; k < length; ++k) text += kinds[random(kinds.size())];
    text += U"b\u0323\u0301";
    std::u32string expected;
    for (const char32_t cp : text) {
      if (cp == U'\u0109') {
        expected += U"c\u0302";
      } else {
        expected += cp;
      }
    }
    for (std::size_t start = 0; start < expected.size();) {
      std::size_t end = start + 1;
      while (end < expected.size() && combiningClass(expected[end]) != 0) ++end;
      std::stable_sort(
          expected.begin() + static_cast<std::ptrdiff_t>(start) + 1,
          expected.begin() + static_cast<std::ptrdiff_t>(end),
          [](char32_t a, char32_t b) { return combiningClass(a) < combiningClass(b); });
      start = end;
    }
    toNfd(text, out);
    EXPECT_EQ(hex(out), hex(expected)) << length << " marks";
  }
}

// NFD as its definition reads: each character's full decomposition, then a stable sort of
// each run of non-starters by class.
std::u32string nfdByDefinition(std::u32string_view text) {
  std::pmr::u32string decomposed;
  for (const char32_t cp : text) appendCanonicalDecomposition(cp, decomposed);
  std::u32string nfd(decomposed.begin(), decomposed.end());
  for (std::size_t start = 0; start < nfd.size();) {
    if (combiningClass(nfd[start]) == 0) {
      ++start;
      continue;
    }
    std::size_t end = start + 1;
    while (end < nfd.size() && combiningClass(nfd[end]) != 0) ++end;
    std::stable_sort(nfd.begin() + static_cast<std::ptrdiff_t>(start),
                     nfd.begin() + static_cast<std::ptrdiff_t>(end),
                     [](char32_t a, char32_t b) { return combiningClass(a) < combiningClass(b); });
    start = end;
  }
  return nfd;
}

// Random runs of marks, long and short, of a few kinds each (so that a class may have one code
// point or several, and recent characters repeat): marks of one class and of several, marks of
// class 0, characters that decompose into marks or into a letter and a mark, marks and a letter
// that decompose into one other (U+0340, U+0341, U+2126), Hangul, and the Tibetan marks that
// begin and complete contractions. toNfd, and toNfdInPlace where it says it
// could, give NFD by its definition; where it could not, toNfd of what it left gives it too.
TEST(UnicodeNfd, AtOnceAndInPlaceAgreeWithTheDefinitionOnRandomRunsOfMarks) {
  const std::u32string kinds =
      U"\u0301\u0300\u0323\u0316\u0327\u0334\u0302\u05B0\u0F71\u0F72\u0F80\u0F74\u0F7F"
      U"\u093E\u0344\u0F73\u0F75\u00E9\u0109\uAC00\u1100a\u0F40\u00C0\u0340\u0341\u2126";
  std::uint64_t state = 2027;
  const auto random = [&state](std::uint64_t bound) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<std::size_t>((state >> 33) % bound);
  };
  std::pmr::u32string out;
  std::size_t inPlace = 0;
  std::size_t notInPlace = 0;
  for (int round = 0; round < 3000; ++round) {
    std::u32string alphabet;
    for (std::size_t n = 1 + random(6); alphabet.size() < n;)
      alphabet += kinds[random(kinds.size())];
    const std::size_t length = random(4) == 0 ? random(8) : 20 + random(400);
    std::u32string text = random(2) == 0 ? U"a" : U"";
    for (std::size_t k = 0; k < length; ++k) text += alphabet[random(alphabet.size())];
    const std::u32string expected = nfdByDefinition(text);
    toNfd(text, out);
    ASSERT_EQ(hex(out), hex(expected)) << hex(text);
    std::u32string written = text;
    if (toNfdInPlace(written.size(), written.data())) {
      ++inPlace;
      ASSERT_EQ(hex(written), hex(expected)) << hex(text);
    } else {
      ++notInPlace;
      ASSERT_NE(expected.size(), text.size()) << hex(text);
      toNfd(written, out);
      ASSERT_EQ(hex(out), hex(expected)) << hex(text);
    }
  }
  EXPECT_GT(inPlace, 500u);
  EXPECT_GT(notInPlace, 500u);
}

// Every line of NormalizationTest.txt: NFD(c1) = NFD(c2) = NFD(c3) = c3 and
// NFD(c4) = NFD(c5) = c5.
TEST(UnicodeNfd, AgreesWithNormalizationTest) {
  const std::string path = kDataDir + "/NormalizationTest.txt.bz2";
  if (!fileExists(path)) GTEST_SKIP() << path << " is not installed";
  std::string text;
  ASSERT_TRUE(readBzip2(path, text)) << "cannot decompress " << path;
  std::istringstream in(text);
  std::string line;
  std::pmr::u32string out;
  std::size_t lines = 0;
  int failures = 0;
  while (std::getline(in, line) && failures < 20) {
    // Lines with # are comments and those with @ open a part of the file; neither holds a test.
    if (line.empty() || line[0] == '#' || line[0] == '@') continue;
    std::vector<std::u32string> columns;
    std::istringstream fields(line);
    std::string field;
    // Reading stops after the fifth field, so the comment that ends the line is not parsed as code
    // points.
    for (int k = 0; k < 5 && std::getline(fields, field, ';'); ++k) {
      const auto cps = parseCodePoints(field);
      columns.emplace_back(cps.begin(), cps.end());
    }
    ASSERT_EQ(columns.size(), 5u) << line;
    ++lines;
    for (std::size_t k = 0; k < 5; ++k) {
      toNfd(columns[k], out);
      // k counts from 0: the first three columns must all decompose to c3, the last two to c5.
      const std::u32string& expected = k < 3 ? columns[2] : columns[4];
      if (std::u32string_view(out) != expected) {
        ++failures;
        ADD_FAILURE() << "NFD(c" << k + 1 << ") of " << line << " is " << hex(out);
      }
    }
  }
  // Guards against passing on a truncated file, which would simply contain fewer lines to check.
  EXPECT_GT(lines, 10000u) << "the file was cut short";
}

// ---- Collation elements ----------------------------------------------------------------------

// Collation elements of hand-picked texts, given as NFD (or NFD'd here first).
TEST(UnicodeElements, HandPickedTexts) {
  // The primaries are those of one edition of the table and change when the table does. The
  // implicit ones can be worked out: U+20001 shifted right by 15 is 4, added to FB80 it gives
  // FB84, and its low 15 bits with the top bit set give 8001. For Tangut the second weight counts
  // from U+17000, so U+17001 gives 8001 as well.
  const struct {
    const char* name;
    std::u32string text;
    // Sources show what a match took. With U+0438, U+0334, U+0323, U+0306 and a, the breve at
    // index 3 joins the letter at 0, the marks skipped follow with 1 and 2, and a has 4; nothing
    // has source 3. An acute between them blocks the breve, because both have class 230.
    std::vector<Weights> expected;
  } cases[] = {
      {"e", U"e", {{0x211A, 0x20, 2, false, 0}}},
      {"e acute", U"e\u0301", {{0x211A, 0x20, 2, false, 0}, {0, 0x24, 2, false, 1}}},
      {"space is variable", U" ", {{0x0209, 0x20, 2, true, 0}}},
      {"null is ignorable", std::u32string(1, U'\0'), {{0, 0, 0, false, 0}}},
      {"sharp s",
       U"\u00DF",
       {{0x22F8, 0x20, 4, false, 0}, {0, 0x11C, 4, false, 0}, {0x22F8, 0x20, 4, false, 0}}},
      {"o stroke", U"\u00F8", {{0x225E, 0x20, 2, false, 0}, {0, 0x2F, 2, false, 0}}},
      {"fullwidth one", U"\uFF11", {{0x20AA, 0x20, 3, false, 0}}},
      // Implicit weights.
      {"core Han", U"\u4E00", {{0xFB40, 0x20, 2, false, 0}, {0xCE00, 0, 0, false, 0}}},
      {"core Han compatibility",
       U"\uFA0E",
       {{0xFB41, 0x20, 2, false, 0}, {0xFA0E, 0, 0, false, 0}}},
      {"Han extension A", U"\u3400", {{0xFB80, 0x20, 2, false, 0}, {0xB400, 0, 0, false, 0}}},
      {"Han extension B", U"\U00020001", {{0xFB84, 0x20, 2, false, 0}, {0x8001, 0, 0, false, 0}}},
      {"unassigned", U"\u0378", {{0xFBC0, 0x20, 2, false, 0}, {0x8378, 0, 0, false, 0}}},
      {"unassigned plane 14",
       U"\U000E0080",
       {{0xFBDC, 0x20, 2, false, 0}, {0x8080, 0, 0, false, 0}}},
      {"surrogate",
       std::u32string(1, 0xD800),
       {{0xFBC1, 0x20, 2, false, 0}, {0xD800, 0, 0, false, 0}}},
      {"Tangut", U"\U00017001", {{0xFB00, 0x20, 2, false, 0}, {0x8001, 0, 0, false, 0}}},
      {"Tangut supplement", U"\U00018D00", {{0xFB00, 0x20, 2, false, 0}, {0x9D00, 0, 0, false, 0}}},
      {"unassigned in the Tangut supplement",
       U"\U00018D7F",
       {{0xFBC3, 0x20, 2, false, 0}, {0x8D7F, 0, 0, false, 0}}},
      {"Nushu", U"\U0001B171", {{0xFB01, 0x20, 2, false, 0}, {0x8001, 0, 0, false, 0}}},
      {"Khitan", U"\U00018B02", {{0xFB02, 0x20, 2, false, 0}, {0x8002, 0, 0, false, 0}}},
      {"implicit among others",
       U"a\u4E00b",
       {{0x20B3, 0x20, 2, false, 0},
        {0xFB40, 0x20, 2, false, 1},
        {0xCE00, 0, 0, false, 1},
        {0x20CD, 0x20, 2, false, 2}}},
      // Contractions.
      {"i breve", U"\u0438\u0306", {{0x2525, 0x20, 2, false, 0}}},
      {"I breve", U"\u0418\u0306", {{0x2525, 0x20, 8, false, 0}}},
      {"i breve from NFD", U"\u0439", {{0x2525, 0x20, 2, false, 0}}},
      {"i then a starter",
       U"\u0438x\u0306",
       {{0x2518, 0x20, 2, false, 0}, {0x2391, 0x20, 2, false, 1}, {0, 0x26, 2, false, 2}}},
      {"i breve, dot below between",
       U"\u0438\u0323\u0306",
       {{0x2525, 0x20, 2, false, 0}, {0, 0x42, 2, false, 1}}},
      {"i breve blocked by an acute",
       U"\u0438\u0301\u0306",
       {{0x2518, 0x20, 2, false, 0}, {0, 0x24, 2, false, 1}, {0, 0x26, 2, false, 2}}},
      {"i breve, two marks between",
       U"\u0438\u0334\u0323\u0306a",
       {{0x2525, 0x20, 2, false, 0},
        {0, 0x4A, 2, false, 1},
        {0, 0x42, 2, false, 2},
        {0x20B3, 0x20, 2, false, 4}}},
      {"Tibetan three code points", U"\u0FB2\u0F71\u0F80", {{0x349A, 0x20, 2, false, 0}}},
      {"Tibetan two code points", U"\u0FB2\u0F80", {{0x3499, 0x20, 2, false, 0}}},
      {"Tibetan prefix without entry",
       U"\u0FB2\u0F71",
       {{0x347C, 0x20, 2, false, 0}, {0x3492, 0x20, 2, false, 1}}},
      {"Tibetan discontiguous",
       U"\u0FB2\u0334\u0F80",
       {{0x3499, 0x20, 2, false, 0}, {0, 0x4A, 2, false, 1}}},
  };
  for (const auto& c : cases) {
    // No normalization happens here, so a precomposed letter such as U+0439 is tried through its
    // own entry in the table.
    const auto actual = weightsOf(elementsOf(c.text));
    EXPECT_EQ(actual, c.expected) << c.name << ": " << describe(actual);
  }
}

// Elements of precomposed letters through NFD, as primaries and secondaries.
TEST(UnicodeElements, LettersThroughNfd) {
  // These primaries are looked up instead of written as numbers, so the test states relations that
  // outlive a new edition of the table.
  const std::uint16_t a = primaryOf(U'a'), d = primaryOf(U'd'), e = primaryOf(U'e'),
                      h = primaryOf(U'h'), l = primaryOf(U'l'), n = primaryOf(U'n'),
                      o = primaryOf(U'o'), s = primaryOf(U's'), z = primaryOf(U'z');
  const struct {
    std::u32string text;
    std::vector<std::uint16_t> primaries;
  } cases[] = {
      {U"\u00E9", {e}},    {U"\u0109", {primaryOf(U'c')}},
      {U"\u00DF", {s, s}}, {U"\u00E6", {a, e}},
      {U"\u00F8", {o}},    {U"\u0142", {l}},
      {U"\u0111", {d}},    {U"\u0127", {h}},
      {U"\u1E9E", {s, s}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(primariesOf(c.text), c.primaries) << hex(c.text);
  }
  // The strokes are secondary differences of the plain letter.
  for (const char32_t cp : {U'\u00F8', U'\u0142', U'\u0111', U'\u0127'}) {
    const auto elements = elementsOfNfd(std::u32string(1, cp));
    // An ASSERT, because the second element is read next.
    ASSERT_EQ(elements.size(), 2u);
    EXPECT_EQ(elements[1].primary, 0);
    // 0x20 is the secondary of a plain letter, so the stroke sorts after it at that level while
    // its primary of 0 leaves the letters equal.
    EXPECT_GT(elements[1].secondary, 0x20);
  }
  // Letters of their own.
  const std::uint16_t dotless = primaryOf(U'\u0131'), eng = primaryOf(U'\u014B'),
                      thorn = primaryOf(U'\u00FE'), schwa = primaryOf(U'\u0259');
  // A primary strictly between those of two neighbours makes a character a letter of its own: ı
  // lies between i and j, ŋ between n and o, ə between e and f. A result of 0 from primaryOf would
  // fail the lower bound.
  EXPECT_GT(dotless, primaryOf(U'i'));
  EXPECT_LT(dotless, primaryOf(U'j'));
  EXPECT_GT(eng, n);
  EXPECT_LT(eng, o);
  EXPECT_GT(thorn, z);
  EXPECT_GT(schwa, e);
  EXPECT_LT(schwa, primaryOf(U'f'));
  for (const std::uint16_t own : {dotless, eng, thorn, schwa}) {
    for (char32_t letter = U'a'; letter <= U'z'; ++letter) {
      EXPECT_NE(own, primaryOf(letter));
    }
  }
  // Scripts: Latin, then Greek, then Cyrillic.
  EXPECT_LT(primaryOf(U'\u03B1'), primaryOf(U'\u03B2'));
  EXPECT_LT(primaryOf(U'\u0430'), primaryOf(U'\u0431'));
  EXPECT_GT(primaryOf(U'\u03B1'), thorn);
  // Checks the first Cyrillic letter against omega, the end of the Greek alphabet, and not only
  // against alpha.
  EXPECT_GT(primaryOf(U'\u0430'), primaryOf(U'\u03C9'));
  // Upper and lower case share the primary.
  EXPECT_EQ(primaryOf(U'\u0108'), primaryOf(U'\u0109'));
  EXPECT_EQ(primaryOf(U'\u016C'), primaryOf(U'\u016D'));
}

TEST(UnicodeElements, DigitsOfOtherScriptsShareTheAsciiPrimary) {
  for (char32_t digit = 0; digit <= 9; ++digit) {
    const std::uint16_t ascii = primaryOf(U'0' + digit);
    // If primaryOf gave 0 for the ASCII digit, the comparisons below could succeed on two zeros.
    ASSERT_NE(ascii, 0);
    for (const char32_t zero :
         {U'\u0660', U'\u06F0', U'\u0966', U'\u09E6', U'\u0E50', U'\uFF10', U'\U0001D7CE'}) {
      // The ten digits of a script stand next to each other in Unicode, so the zero of a script
      // plus the value gives its digit: U+0660 + 3 is U+0663.
      EXPECT_EQ(primaryOf(zero + digit), ascii) << std::hex << static_cast<unsigned>(zero + digit);
    }
    if (digit > 0) {
      // Equal primaries alone would also hold if all digits shared one; they must rise with the
      // value as well.
      EXPECT_GT(ascii, primaryOf(U'0' + digit - 1));
    }
  }
}

TEST(UnicodeElements, HangulSyllablesGoThroughTheirJamo) {
  const auto syllable = elementsOfNfd(U"\uAC01");
  const auto jamo = elementsOf(U"\u1100\u1161\u11A8");
  // The syllable is decomposed and the jamo are given directly; equal sources as well as weights
  // show that both went in as the same three code points.
  EXPECT_EQ(weightsOf(syllable), weightsOf(jamo));
  ASSERT_EQ(syllable.size(), 3u);
  // Vectors compare element by element and a prefix comes first, so the syllable without a tail
  // precedes the same one with a tail.
  EXPECT_LT(primariesOf(U"\uAC00"), primariesOf(U"\uAC01"));
  EXPECT_LT(primariesOf(U"\uAC01"), primariesOf(U"\uB098"));
}

// A discontiguous match skips more marks than the window of consumed positions holds.
TEST(UnicodeElements, DiscontiguousMatchAcrossManyMarks) {
  // The counts lie just around 64, where the bookkeeping of skipped positions is put under strain,
  // and far beyond it.
  for (const std::size_t marks : {1u, 62u, 63u, 64u, 65u, 200u}) {
    std::u32string text = U"\u0438";
    // The dot below has class 220 and the breve 230, so however many dots are skipped, none of
    // them blocks the breve.
    text.append(marks, U'\u0323');
    // A second cluster follows, to show that matching goes on correctly after the breve taken out
    // of the first.
    text += U"\u0306\u0438\u0323\u0306";
    std::vector<Weights> expected{{0x2525, 0x20, 2, false, 0}};
    for (std::size_t k = 0; k < marks; ++k) {
      expected.push_back({0, 0x42, 2, false, static_cast<std::uint32_t>(k + 1)});
    }
    // The first letter is at 0, the marks at 1 to marks, the breve at marks + 1. With one mark the
    // second letter is therefore at 3.
    const auto second = static_cast<std::uint32_t>(marks + 2);
    expected.push_back({0x2525, 0x20, 2, false, second});
    expected.push_back({0, 0x42, 2, false, second + 1});
    EXPECT_EQ(weightsOf(elementsOf(text)), expected) << marks << " marks";
  }
}

TEST(UnicodeElements, AppendsAfterWhatTheVectorHolds) {
  std::pmr::vector<CollationElement> out;
  appendCollationElements(U"a", out);
  appendCollationElements(U"b", out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].primary, primaryOf(U'a'));
  EXPECT_EQ(out[1].primary, primaryOf(U'b'));
  // Sources count from the start of the text of each call, not from the start of the vector, so
  // the second call begins at 0 again.
  EXPECT_EQ(out[1].source, 0u);
}

// One entry of allkeys.txt: a code point or a contraction, and its elements. The file knows no
// sources; they are set to 0, which is also what a match at the start of a text gives.
struct DucetEntry {
  std::u32string key;
  std::vector<Weights> weights;
};

// A file that cannot be opened gives an empty vector and no error, so callers check that it exists
// first.
std::vector<DucetEntry> readAllkeys(const std::string& path) {
  std::vector<DucetEntry> entries;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    // Cuts off the comment. Without a # the search gives npos, and the whole line is kept.
    line = line.substr(0, line.find('#'));
    const auto semicolon = line.find(';');
    // Passes over blank lines, directives that begin with @ and anything without the semicolon
    // that ends the key.
    if (line.empty() || line[0] == '@' || semicolon == std::string::npos) continue;
    const auto cps = parseCodePoints(line.substr(0, semicolon));
    DucetEntry entry{std::u32string(cps.begin(), cps.end()), {}};
    for (std::size_t open = line.find('[', semicolon); open != std::string::npos;
         open = line.find('[', open + 1)) {
      // Fifteen characters follow the bracket. In *0209.0020.0002 the mark is at 0 and the weights
      // start at 1, 6 and 11, four digits each.
      const std::string element = line.substr(open + 1, 15);  // *PPPP.SSSS.TTTT
      entry.weights.push_back(
          {static_cast<std::uint16_t>(std::stoul(element.substr(1, 4), nullptr, 16)),
           static_cast<std::uint16_t>(std::stoul(element.substr(6, 4), nullptr, 16)),
           static_cast<std::uint8_t>(std::stoul(element.substr(11, 4), nullptr, 16)),
           element[0] == '*', 0});
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

// Each entry of allkeys.txt, looked up as it stands (one code point or a contraction), gives
// the file's elements.
TEST(UnicodeElements, AgreeWithAllkeys) {
  const std::string path = kDataDir + "/allkeys.txt";
  if (!fileExists(path)) GTEST_SKIP() << path << " is not installed";
  const auto entries = readAllkeys(path);
  ASSERT_GT(entries.size(), 30000u);
  int failures = 0;
  std::pmr::vector<CollationElement> out;
  for (const auto& entry : entries) {
    out.clear();
    appendCollationElements(entry.key, out);
    const auto actual = weightsOf(out);
    // All mismatches are counted but only the first twenty are printed; the count is checked at
    // the end.
    if (actual != entry.weights && ++failures <= 20) {
      ADD_FAILURE() << hex(entry.key) << ": " << describe(actual) << ", expected "
                    << describe(entry.weights);
    }
  }
  EXPECT_EQ(failures, 0);
}

// The matching written plainly after the algorithm's steps, on a table read from allkeys.txt:
// characters taken by a match are crossed out of the text, the longest entry is looked for
// among the next characters still in it, then each non-starter up to the next starter that no
// skipped character blocks extends the entry when the longer sequence has one.
std::vector<Weights> referenceElements(const std::u32string& text,
                                       const std::map<std::u32string, std::vector<Weights>>& table,
                                       std::size_t longestKey) {
  std::vector<Weights> result;
  // A crossed-out character has gone into an earlier match. It starts no match of its own, is not
  // offered to later ones and blocks nothing.
  std::vector<bool> removed(text.size(), false);
  for (std::size_t start = 0; start < text.size(); ++start) {
    if (removed[start]) continue;
    std::vector<std::size_t> positions;
    // Gathers no more characters than the longest key has, since a longer candidate could not be
    // in the table.
    for (std::size_t k = start; k < text.size() && positions.size() < longestKey; ++k) {
      if (!removed[k]) positions.push_back(k);
    }
    std::u32string key;
    std::size_t length = 0;
    // Goes from the longest candidate down and stops at the first entry found, so a contraction is
    // preferred to its first letter.
    for (std::size_t k = positions.size(); k > 0 && length == 0; --k) {
      std::u32string candidate;
      for (std::size_t j = 0; j < k; ++j) candidate += text[positions[j]];
      if (table.count(candidate)) {
        key = candidate;
        length = k;
      }
    }
    const auto source = static_cast<std::uint32_t>(start);
    // Not even the single character has an entry, so it gets implicit weights. It need not be
    // crossed out, as start moves past it.
    if (length == 0) {
      std::pmr::vector<CollationElement> implicit;
      appendImplicitElements(text[start], source, implicit);
      for (const auto& w : weightsOf(implicit)) result.push_back(w);
      continue;
    }
    for (std::size_t j = 0; j < length; ++j) removed[positions[j]] = true;
    // The highest class among the characters skipped so far. It starts at 0, so the first
    // non-starter is not blocked.
    int highestSkipped = 0;
    for (std::size_t k = positions[length - 1] + 1; k < text.size(); ++k) {
      if (removed[k]) continue;
      const int ccc = combiningClass(text[k]);
      if (ccc == 0) break;
      // With U+0438, U+0323 and U+0306 the dot finds no entry and sets the mark to 220; the breve,
      // with 230, is above it and joins the key. After an acute the mark would be 230, and the
      // breve would be blocked.
      if (ccc > highestSkipped && table.count(key + text[k])) {
        key += text[k];
        removed[k] = true;
        continue;
      }
      // Reached both for a character that was blocked and for one that extends no entry; it stays
      // in the text and later starts a match of its own.
      highestSkipped = std::max(highestSkipped, ccc);
    }
    // Copied by value, because the source is filled in for this match while the table must stay as
    // it is.
    for (Weights w : table.at(key)) {
      w.source = source;
      result.push_back(w);
    }
  }
  return result;
}

// Random texts of clusters: a starter (most often one that begins a contraction ending in a
// non-starter) and a run of marks of several classes, among them the marks that continue
// those contractions and the Tibetan vowel signs that begin contractions of their own; now and
// then a run of one mark long enough to pass the window of consumed positions, or any
// character of a contraction. The engine and the plain matching agree.
TEST(UnicodeElements, AgreeWithPlainMatchingOnRandomTexts) {
  const std::string path = kDataDir + "/allkeys.txt";
  if (!fileExists(path)) GTEST_SKIP() << path << " is not installed";
  std::map<std::u32string, std::vector<Weights>> table;
  std::size_t longestKey = 1;
  // Holds the characters of each contraction with repeats, so one that occurs in many contractions
  // is drawn more often.
  std::vector<char32_t> anyContracting;
  for (auto& entry : readAllkeys(path)) {
    if (entry.key.size() > 1) {
      for (const char32_t cp : entry.key) anyContracting.push_back(cp);
    }
    // Must cover the whole table before the first call of referenceElements, which looks no
    // further ahead than this.
    longestKey = std::max(longestKey, entry.key.size());
    table.emplace(entry.key, std::move(entry.weights));
  }
  // The last three begin none of the chosen contractions: a plain letter, an ideograph and an
  // unassigned code point, the latter two with implicit weights.
  const std::u32string starters =
      U"\u0438\u0418\u0627\u0648\u064A\u0C46\u0DD9\u0DDC\u0FB2\u0FB3\u0DCFa\u4E00\u0378";
  const std::u32string marks =
      U"\u0306\u0654\u0655\u0C56\u0DCA\u0F71\u0F72\u0F74\u0F80\u0301\u0323\u0334";
  // The generator is written out with a fixed start, so each run tries the same texts and a
  // failure can be repeated.
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  const auto random = [&state](std::uint64_t bound) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    // The multiplication wraps at 64 bits, as unsigned arithmetic may. The low bits of such a
    // generator repeat quickly, so only the upper 31 are used.
    return static_cast<std::size_t>((state >> 33) % bound);
  };
  std::pmr::vector<CollationElement> out;
  int failures = 0;
  for (int round = 0; round < 100000 && failures < 10; ++round) {
    std::u32string text;
    for (std::size_t clusters = 1 + random(3); clusters > 0; --clusters) {
      text += random(8) == 0 ? anyContracting[random(anyContracting.size())]
                             : starters[random(starters.size())];
      for (std::size_t k = random(7); k > 0; --k) {
        const char32_t mark = random(8) == 0 ? anyContracting[random(anyContracting.size())]
                                             : marks[random(marks.size())];
        // Once in about 200 draws the mark is repeated 60 to 79 times, which falls on both sides
        // of 64; otherwise it stands once.
        text.append(random(200) == 0 ? 60 + random(20) : 1, mark);
      }
    }
    out.clear();
    appendCollationElements(text, out);
    const auto expected = referenceElements(text, table, longestKey);
    const auto actual = weightsOf(out);
    if (actual != expected) {
      ++failures;
      ADD_FAILURE() << hex(text) << ":\n  " << describe(actual) << "\nexpected\n  "
                    << describe(expected);
    }
  }
}

// Code points that allkeys.txt does not list get implicit weights; decomposable ones are
// listed or decompose.
TEST(UnicodeElements, UnlistedCodePointsGetImplicitWeights) {
  const std::string path = kDataDir + "/allkeys.txt";
  if (!fileExists(path)) GTEST_SKIP() << path << " is not installed";
  std::vector<bool> listed(kMaxCodePoint + 1, false);
  for (const auto& entry : readAllkeys(path)) {
    // Only keys of one code point count. Being part of a contraction does not make a character
    // listed by itself.
    if (entry.key.size() == 1) listed[entry.key[0]] = true;
  }
  int failures = 0;
  std::pmr::vector<CollationElement> out;
  for (char32_t cp = 0; cp <= kMaxCodePoint && failures < 20; ++cp) {
    if (listed[cp]) continue;
    out.clear();
    const char32_t text[1] = {cp};
    // The text is not normalized. Hangul syllables, which the file does not list, are therefore
    // expected to get implicit weights here, although elementsOfNfd would give those of their
    // jamo.
    appendCollationElements(std::u32string_view(text, 1), out);
    // The range runs from FB00, for Tangut, to FBE1, which U+10FFFF reaches: shifted right by 15
    // it is 21 in hexadecimal, added to FBC0. The second element carries only a primary, with its
    // top bit set so that it cannot be 0.
    const bool implicit = out.size() == 2 && out[0].primary >= 0xFB00 && out[0].primary <= 0xFBE1 &&
                          out[0].secondary == 0x20 && out[0].tertiary == 2 &&
                          (out[1].primary & 0x8000) != 0 && out[1].secondary == 0 &&
                          out[1].tertiary == 0;
    if (!implicit) {
      ++failures;
      ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(cp) << ": "
                    << describe(weightsOf(out));
    }
  }
}

}  // namespace
}  // namespace zumedo::unicode
