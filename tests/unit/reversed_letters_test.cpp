// SPDX-License-Identifier: MIT
// The texts that the a tergo order compares: each letter kept whole and put in reverse order,
// in a table of cases.
#include "collation/reversed_letters.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace zumedo {
namespace {

struct Case {
  SortMode mode;
  unsigned char delimiter;
  bool wholeNumbers;
  std::string text;
  std::string reversed;
};

const Case kCases[] = {
    {SortMode::Caret, 0, false, "", ""},
    {SortMode::Caret, 0, false, "kato", "otak"},
    {SortMode::Caret, 0, false, "Geu^zo", "ozu^eG"},          // Geŭzo
    {SortMode::Caret, 0, false, "c^ac^", "c^ac^"},            // ĉaĉ
    {SortMode::Caret, 0, false, "C^apo", "opaC^"},            // the capital's pair too
    {SortMode::Caret, 0, false, "au~", "u~a"},                // u~ is ŭ as well
    {SortMode::Caret, 0, false, "a^b", "b^a"},                // a takes no supersign
    {SortMode::Caret, 0, false, "^c", "c^"},                  // a caret before its letter
    {SortMode::XConvention, 0, false, "s^ips^o", "os^pis^"},  // the x-form as carets
    {SortMode::Bytes, 0, false, "c^a", "a^c"},                // byte order: no pairs
    {SortMode::Utf8, 0, false, "ab\xC3\xA9",
     "\xC3\xA9"
     "ba"},                                                                  // abé
    {SortMode::Utf8, 0, false, "e\xCC\x81\xCC\xA3x", "xe\xCC\x81\xCC\xA3"},  // a letter's marks
    {SortMode::Utf8, 0, false,
     "\xCC\x81"
     "ab",
     "ba\xCC\x81"},  // a mark with no letter
    {SortMode::Utf8, 0, false, "a\xF0\x9F\x98\x80",
     "\xF0\x9F\x98\x80"
     "a"},  // four bytes
    {SortMode::Utf8, 0, false,
     "a\xFF"
     "b",
     "b\xFF"
     "a"},  // an invalid byte alone
    {SortMode::Utf8, 0, false, "a\xC3",
     "\xC3"
     "a"},  // a sequence cut short
    {SortMode::Latin3, 0, false, "a\xE9\xB6",
     "\xB6\xE9"
     "a"},  // one byte a character
    {SortMode::Fox, 0, false, "a\xE9\xB6",
     "\xB6\xE9"
     "a"},
    {SortMode::Caret, 0, false, "l'amo", "oma'l"},  // punctuation a letter too
    {SortMode::Caret, 0, false, "ab\tcd", "ba"},    // the body alone
    {SortMode::Caret, 0, false, "a12b", "b21a"},
    {SortMode::Caret, 0, true, "a12b", "b12a"},             // numbers whole
    {SortMode::Caret, ':', false, "abc:de:f", "cba:f:ed"},  // key, then the rest
    {SortMode::Caret, 'K', false, "akbc", "akcb"},          // a letter's either case
    {SortMode::Bytes, 'K', false, "akbc", "cbka"},          // byte order: this byte
    {SortMode::Caret, ':', false, ":ab", ":ba"},
};

TEST(ReversedLetters, CasesInATable) {
  for (const Case& c : kCases) {
    std::vector<char> out(c.text.size() + 1, '#');
    const std::size_t size =
        writeLettersReversed(c.mode, c.delimiter, c.wholeNumbers, c.text, out.data());
    EXPECT_EQ(std::string(out.data(), size), c.reversed)
        << static_cast<int>(c.mode) << " " << c.text;
    EXPECT_EQ(out[c.text.size()], '#') << "past the text's room: " << c.text;
  }
}

// A text longer than the room on the stack goes to the string, whole.
TEST(ReversedLetters, LongTextsGoToTheString) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "c^x";
  char room[kReversedRoom];
  std::string longer;
  const std::string_view reversed = lettersReversed(SortMode::Caret, 0, false, text, room, longer);
  ASSERT_EQ(reversed.size(), text.size());
  EXPECT_EQ(reversed.data(), longer.data());
  std::string expected;
  for (int i = 0; i < 200; ++i) expected += "xc^";
  EXPECT_EQ(reversed, expected);
  const std::string_view shortOne = lettersReversed(SortMode::Caret, 0, false, "abc", room, longer);
  EXPECT_EQ(shortOne, "cba");
  EXPECT_EQ(shortOne.data(), room);
}

// Texts of up to 16 bytes are turned around at once into the room, longer ones a letter at a
// time: a short text after a long run of x (a letter that takes no supersign) is turned as the
// short text alone, followed by the x, in every notation.
TEST(ReversedLetters, ShortTextsTurnAsLongOnes) {
  const char pieces[] = {'a', 'c', 'C', 'u', 'U', 'x', '^', '~', '0', '7', ' ', '\''};
  std::mt19937 random(5);
  const std::string run(20, 'x');
  for (const SortMode mode : {SortMode::Caret, SortMode::Bytes, SortMode::Utf8, SortMode::Latin3})
    for (const bool wholeNumbers : {false, true})
      for (int k = 0; k < 3000; ++k) {
        std::string text;
        const std::size_t length = random() % 17;
        for (std::size_t i = 0; i < length; ++i) text += pieces[random() % sizeof pieces];
        char room[kReversedRoom];
        std::string unused;
        const std::string alone(lettersReversed(mode, 0, wholeNumbers, text, room, unused));
        const std::string longer = run + text;
        std::string turned(longer.size(), '#');
        turned.resize(writeLettersReversed(mode, 0, wholeNumbers, longer, turned.data()));
        ASSERT_EQ(turned, alone + run) << static_cast<int>(mode) << " " << text;
      }
}

}  // namespace
}  // namespace zumedo
