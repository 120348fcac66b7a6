// SPDX-License-Identifier: MIT
// The levels beyond ASCII on random runs of marks: the decomposition of a text against the
// general UTF-8 reader and NFD, and the letters and accents of a long run of clusters put in one
// pass against those put through the array of its elements.
#include "collation/unicode_levels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "unicode/unicode.h"

namespace zumedo::levels {
namespace {

// A generator of its own, so that each run of the test sees the same texts.
struct Random {
  std::uint64_t state;
  std::size_t below(std::size_t bound) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<std::size_t>((state >> 33) % bound);
  }
};

// Characters of a few kinds and byte sequences that are none: marks of one class and of several,
// marks of class 0, characters that decompose, letters of four bytes, the Tibetan marks that
// begin and complete contractions, l and its middle dot, ^ and ~, and bytes that the UTF-8
// reader refuses (an overlong form, a surrogate, a continuation byte alone, a lead byte cut
// short, beyond U+10FFFF) next to the first and last sequences it takes of each length.
const char* const kPieces[] = {
    "a",
    "b",
    "l",
    "^",
    "~",
    " ",
    "\xCC\x81",
    "\xCC\x80",
    "\xCC\xA3",
    "\xCC\x96",
    "\xCC\xA7",
    "\xCC\xB4",
    "\xD6\xB0",
    "\xE0\xBD\xB1",
    "\xE0\xBD\xB2",
    "\xE0\xBE\x80",
    "\xE0\xBD\xB4",
    "\xE0\xBD\xBF",
    "\xE0\xA4\xBE",
    "\xCD\x84",
    "\xE0\xBD\xB3",
    "\xC3\xA9",
    "\xC4\x89",
    "\xEA\xB0\x80",
    "\xE0\xBD\x80",
    "\xC2\xB7",
    "\xF0\x9F\x98\x80",
    "\xF0\x90\x80\x80",
    "\xE4\xB8\x80",
    "\xC2\x80",
    "\xDF\xBF",
    "\xE0\xA0\x80",
    "\xED\x9F\xBF",
    "\xEE\x80\x80",
    "\xEF\xBF\xBF",
    "\xE0\x9F\xBF",
    "\xED\xA0\x80",
    "\x80",
    "\xBF",
    "\xC0\x80",
    "\xC2",
    "\xE1\x80",
    "\xF4\x90\x80\x80",
    "\xFF",
};
constexpr std::size_t kPieceCount = sizeof kPieces / sizeof kPieces[0];

std::string randomText(Random& random) {
  std::string alphabet[6];
  const std::size_t kinds = 1 + random.below(6);
  for (std::size_t k = 0; k < kinds; ++k) alphabet[k] = kPieces[random.below(kPieceCount)];
  const std::size_t length = random.below(4) == 0 ? random.below(8) : 20 + random.below(400);
  std::string text = random.below(2) == 0 ? "a" : "";
  for (std::size_t k = 0; k < length; ++k) text += alphabet[random.below(kinds)];
  return text;
}

// The characters of a text as the general reader takes them, bytes that are none as
// kInvalidByte plus their value, then NFD between those bytes.
std::u32string decompositionByReader(std::string_view text) {
  std::u32string chars;
  for (std::size_t pos = 0; pos < text.size();) {
    const unicode::DecodedChar d = unicode::decodeUtf8(text, pos);
    chars += d.valid ? d.value : kInvalidByte + d.value;
  }
  std::u32string nfd;
  std::pmr::u32string run;
  for (std::size_t i = 0; i < chars.size();) {
    std::size_t j = i;
    while (j < chars.size() && !isInvalidByte(chars[j])) ++j;
    unicode::toNfd(std::u32string_view(chars).substr(i, j - i), run);
    nfd.append(run.begin(), run.end());
    if (j < chars.size()) nfd += chars[j++];
    i = j;
  }
  return nfd;
}

TEST(UnicodeLevels, DecompositionAgreesWithTheGeneralReaderOnRandomTexts) {
  Random random{43};
  for (int round = 0; round < 3000; ++round) {
    const std::string text = randomText(random);
    Work w;
    decomposeText(SortMode::Utf8, text, w);
    ASSERT_EQ(std::u32string(w.nfd.begin(), w.nfd.end()), decompositionByReader(text))
        << "round " << round;
  }
}

// The letters and accents that putClusters puts for the text of `w` as it comes (in one pass
// where it can) are those it puts with a bound on the elements that no text reaches, which
// takes it through their array.
void expectPassAsArray(Work& w, int round) {
  Key viaPass(&w.arena);
  putClusters(w, 0, w.nfd.size(), viaPass);
  const Key accentsViaPass(w.accents.begin(), w.accents.end(), &w.arena);
  w.accents.clear();
  Key viaArray(&w.arena);
  putClusters(w, 0, w.nfd.size(), viaArray, SIZE_MAX - 1);
  ASSERT_EQ(viaPass, viaArray) << "round " << round;
  ASSERT_EQ(accentsViaPass, w.accents) << "round " << round;
}

// putClusters puts a long run of clusters whose characters each have an element of their own
// in one pass; with a bound on the elements (one no text reaches) it goes through their array.
TEST(UnicodeLevels, OnePassOverLongRunsAgreesWithTheArrayOfElements) {
  Random random{2027};
  std::size_t onePass = 0;
  for (int round = 0; round < 3000; ++round) {
    const std::string text = randomText(random);
    Work w;
    decomposeText(SortMode::Utf8, text, w);
    ASSERT_NO_FATAL_FAILURE(expectPassAsArray(w, round));
    bool single = w.nfd.size() > 64;
    unicode::CollationElement x{};
    for (const char32_t c : w.nfd)
      single =
          single && !isInvalidByte(c) && c != '^' && c != '~' && unicode::singleElementOf(c, x);
    onePass += single;
  }
  // Enough of the texts take the pass for the comparison to mean something.
  EXPECT_GT(onePass, 300u);
}

// Long runs of the Tibetan characters that begin contractions (U+0F71, U+0FB2, U+0FB3 and the
// vowel signs U+0F72, U+0F74, U+0F80, which also go on from them), with and without those
// that go on from them: next to them, far after them, far before them, in a later cluster,
// among other marks and letters. Where no contraction can match, each character has its
// element alone and the pass puts the run; where one can, the array does. The two agree.
TEST(UnicodeLevels, OnePassOverRunsOfContractionStartersAgreesWithTheArrayOfElements) {
  const char32_t starters[] = {0x0F71, 0x0FB2, 0x0FB3, 0x0F72, 0x0F74, 0x0F80};
  const char32_t others[] = {0x0F71, 0x0F72, 0x0F74, 0x0F80, 0x0FB2, 0x0FB3, 0x0F40,
                             0x0301, 0x0323, 0x05B0, 'a',    'b',    0x0F7F, 0x0F73};
  Random random{43017};
  std::size_t withStarters = 0;
  std::size_t fallBack = 0;
  for (int round = 0; round < 4000; ++round) {
    // Mostly one or two characters that begin contractions, over and over, and now and then
    // another character (perhaps one that goes on from one of them) anywhere in the run.
    std::u32string text = random.below(2) == 0 ? U"a" : U"";
    const char32_t first = starters[random.below(std::size(starters))];
    const char32_t second = starters[random.below(std::size(starters))];
    const std::size_t length = 65 + random.below(400);
    const std::size_t otherCount = random.below(4);
    std::size_t places[3] = {random.below(length), random.below(length), random.below(length)};
    for (std::size_t k = 0; k < length; ++k) {
      char32_t c = random.below(3) == 0 ? second : first;
      for (std::size_t o = 0; o < otherCount; ++o)
        if (places[o] == k) c = others[random.below(std::size(others))];
      text += c;
    }
    Work w;
    unicode::toNfd(text, w.nfd);
    ASSERT_NO_FATAL_FAILURE(expectPassAsArray(w, round));
    unicode::CollationElement x{};
    bool starter = false;
    for (const char32_t c : w.nfd) starter = starter || unicode::loneElementOfStarter(c, x);
    if (!starter) continue;
    if (unicode::noContractionIn(w.nfd)) {
      ++withStarters;
    } else {
      ++fallBack;
    }
  }
  // Both the runs that the pass takes with such characters and those it leaves are many.
  EXPECT_GT(withStarters, 500u);
  EXPECT_GT(fallBack, 500u);
}

}  // namespace
}  // namespace zumedo::levels
