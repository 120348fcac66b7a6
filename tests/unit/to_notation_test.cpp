// SPDX-License-Identifier: MIT
// The output of --to: NFC against Unicode's own test file, the Latin-3 table against the
// collation's, and a table of lines from each notation into each other, fitting or not.
#include "notation/to_notation.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory_resource>
#include <sstream>
#include <string>
#include <vector>

#ifdef ZUMEDO_HAVE_LIBBZ2
#include <bzlib.h>
#endif

#include "collation/unicode_order.h"
#include "notation/composition.h"
#include "notation/notation.h"
#include "unicode/unicode.h"

namespace zumedo {
namespace {

const std::string kDataDir = ZUMEDO_UNICODE_DATA_DIR;

// Reads a bzip2 file whole; false when it cannot be read.
bool readBzip2(const std::string& path, std::string& text) {
  text.clear();
#ifdef ZUMEDO_HAVE_LIBBZ2
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  int error = BZ_OK;
  BZFILE* bz = BZ2_bzReadOpen(&error, file, 0, 0, nullptr, 0);
  char buffer[65536];
  while (error == BZ_OK) {
    const int n = BZ2_bzRead(&error, bz, buffer, sizeof buffer);
    if (error == BZ_OK || error == BZ_STREAM_END) text.append(buffer, static_cast<std::size_t>(n));
  }
  const bool ok = error == BZ_STREAM_END;
  BZ2_bzReadClose(&error, bz);
  std::fclose(file);
  return ok;
#else
  const std::string command = "bzip2 -dc '" + path + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  return pclose(pipe) == 0;
#endif
}

std::u32string codePoints(const std::string& field) {
  std::u32string result;
  std::istringstream in(field);
  std::string word;
  while (in >> word) result.push_back(static_cast<char32_t>(std::stoul(word, nullptr, 16)));
  return result;
}

std::string hex(std::u32string_view text) {
  std::string result;
  char buffer[16];
  for (const char32_t cp : text) {
    std::snprintf(buffer, sizeof buffer, " %04X", static_cast<unsigned>(cp));
    result += buffer;
  }
  return result;
}

// Every line of NormalizationTest.txt: NFC(c1) = NFC(c2) = NFC(c3) = c2 and
// NFC(c4) = NFC(c5) = c4.
TEST(Composition, AgreesWithNormalizationTest) {
  const std::string path = kDataDir + "/NormalizationTest.txt.bz2";
  if (!std::ifstream(path).good()) GTEST_SKIP() << path << " is not installed";
  std::string text;
  ASSERT_TRUE(readBzip2(path, text)) << "cannot decompress " << path;
  std::istringstream in(text);
  std::string line;
  std::pmr::u32string nfc;
  std::size_t lines = 0;
  int failures = 0;
  while (std::getline(in, line) && failures < 20) {
    if (line.empty() || line[0] == '#' || line[0] == '@') continue;
    std::vector<std::u32string> columns;
    std::istringstream fields(line);
    std::string field;
    for (int k = 0; k < 5 && std::getline(fields, field, ';'); ++k)
      columns.push_back(codePoints(field));
    ASSERT_EQ(columns.size(), 5u) << line;
    ++lines;
    for (std::size_t k = 0; k < 5; ++k) {
      unicode::toNfd(columns[k], nfc);
      composeCanonically(nfc);
      const std::u32string& expected = k < 3 ? columns[1] : columns[3];
      if (std::u32string_view(nfc) != expected) {
        ++failures;
        ADD_FAILURE() << "NFC(c" << k + 1 << ") of " << line << " is" << hex(nfc);
      }
    }
  }
  EXPECT_GT(lines, 10000u) << "the file was cut short";
}

TEST(Composition, HangulAndPairs) {
  EXPECT_EQ(composePair(U'e', U'\u0301'), U'\u00E9');
  EXPECT_EQ(composePair(U'c', U'\u0302'), U'\u0109');
  EXPECT_EQ(composePair(U'u', U'\u0306'), U'\u016D');
  EXPECT_EQ(composePair(U'\u1100', U'\u1161'), U'\uAC00');
  EXPECT_EQ(composePair(U'\uAC00', U'\u11A8'), U'\uAC01');
  EXPECT_EQ(composePair(U'\uAC01', U'\u11A8'), char32_t{0});  // an LVT syllable takes no more
  EXPECT_EQ(composePair(U'e', U'f'), char32_t{0});
  EXPECT_EQ(composePair(U'\u0915', U'\u093C'), char32_t{0});  // excluded: U+0958
}

struct Case {
  SortMode from;
  SortMode to;
  std::string line;      // as read
  std::string expected;  // as written; "!" for a line that `to` cannot hold
};

using M = SortMode;

const Case kCases[] = {
    // Esperanto's letters from every notation into every other.
    {M::Caret, M::Utf8, "C^u g^i h^ j^ S^ u^", "\u0108u \u011Di \u0125 \u0135 \u015C \u016D"},
    {M::Caret, M::XConvention, "C^u g^i", "Cxu gxi"},
    {M::Caret, M::Fox, "c^u U^", "\xD4u \xA6"},
    {M::Caret, M::Latin3, "c^u U^", "\xE6u \xDD"},
    {M::XConvention, M::Caret, "CXu gxi", "C^u g^i"},
    {M::XConvention, M::XConvention, "CXu gxi", "CXu gxi"},  // the x keeps its case
    {M::XConvention, M::Utf8, "CXu", "\u0108u"},
    {M::Fox, M::Utf8, "\xD4u \xA6", "\u0109u \u016C"},
    {M::Fox, M::Latin3, "\xD4u", "\xE6u"},
    {M::Latin3, M::Utf8, "\xE6u \xDD", "\u0109u \u016C"},
    {M::Latin3, M::Fox, "\xE6u", "\xD4u"},
    {M::Utf8, M::Caret, "\u0109u", "c^u"},
    {M::Utf8, M::XConvention, "\u0109u \u016C", "cxu Ux"},
    {M::Utf8, M::Fox, "c\u0302u", "\xD4u"},  // decomposed
    {M::Utf8, M::Latin3, "\u0109u", "\xE6u"},
    // Other characters: UTF-8 in NFC, Latin-3's bytes, or none.
    {M::Utf8, M::Utf8, "e\u0301lan", "\u00E9lan"},
    {M::Utf8, M::Caret, "e\u0301lan c\u0302", "\u00E9lan c^"},
    {M::Utf8, M::Latin3, "e\u0301lan", "\xE9lan"},  // composed first
    {M::Latin3, M::Utf8, "\xE9lan \xA1", "\u00E9lan \u0126"},
    {M::Latin3, M::XConvention, "\xE9lan", "\u00E9lan"},
    {M::Utf8, M::Latin3, "\u03B1\u03B2", "!"},  // Greek
    {M::Utf8, M::Fox, "\u00E9lan", "!"},
    {M::Utf8, M::Utf8, "a\xFF", "!"},  // a byte that is no character
    {M::Caret, M::Utf8, "a\xC3", "!"},
    {M::Latin3, M::Utf8, "a\xA5", "!"},  // unassigned in Latin-3
    {M::Fox, M::Utf8, "a\xE9", "!"},     // FOX has no such letter
    {M::Fox, M::Caret, "a\xE9", "!"},
    // ASCII alone always fits; a tilde after u stays, as the order takes it.
    {M::Fox, M::Latin3, "plain\ttext", "plain\ttext"},
    {M::Caret, M::Utf8, "u~ u^", "u~ \u016D"},
    {M::Caret, M::Fox, "c^", "\xD4"},
    {M::Utf8, M::Utf8, "", ""},
};

TEST(ToNotation, Table) {
  for (const Case& c : kCases) {
    std::string caret(2 * c.line.size(), '\0');
    caret.resize(toCaretNotation(c.from, c.line, caret.data()));
    const std::string asRead = c.from == M::XConvention ? c.line : std::string();
    std::string out;
    const bool fits = writeInNotation(c.from, c.to, caret, asRead, out);
    SCOPED_TRACE(c.line + " from " + std::string(notationName(c.from)) + " to " +
                 std::string(notationName(c.to)));
    EXPECT_EQ(fitsNotation(c.from, c.to, caret), fits);
    if (c.expected == "!") {
      EXPECT_FALSE(fits);
    } else {
      EXPECT_TRUE(fits);
      EXPECT_EQ(out, c.expected);
    }
  }
}

TEST(ToNotation, Names) {
  for (const M mode : {M::Caret, M::XConvention, M::Fox, M::Utf8, M::Latin3}) {
    M named = M::Bytes;
    EXPECT_TRUE(notationNamed(notationName(mode), named));
    EXPECT_EQ(named, mode);
  }
  M named = M::Caret;
  for (const char* name : {"ascii", "bytes", "UTF8", "utf-8", "", "latin"})
    EXPECT_FALSE(notationNamed(name, named)) << name;
}

}  // namespace
}  // namespace zumedo
