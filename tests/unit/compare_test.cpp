// SPDX-License-Identifier: MIT
// The comparisons, case by case; every case is also checked with its operands swapped.
#include "collation/compare.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace zumedo {
namespace {

using namespace std::string_view_literals;

// Tables of two texts, a delimiter and an expected result drive one loop, runCases, which hands
// every row to the comparison under test. Comparisons that take no delimiter are wrapped in a
// lambda that drops it, so one row type serves them all. The last table expects two results per
// row, one for lines and one for keys, and so has a loop of its own.
struct Case {
  std::string_view a;
  std::string_view b;
  unsigned char delimiter;
  // Matched exactly, not by sign: a comparison that returned 2 for "greater" would fail.
  int expected;
  const char* why;
};

// Compare is a template parameter so that a plain function and a lambda both fit; it must accept
// three arguments, even if it ignores the delimiter.
template <typename Compare>
void runCases(const Case* begin, const Case* end, Compare compare) {
  for (const Case* c = begin; c != end; ++c) {
    // All rows fail at the same two lines below, so the trace is what tells which row it was.
    SCOPED_TRACE(testing::Message() << c->why << ": '" << c->a << "' vs '" << c->b << "'");
    EXPECT_EQ(compare(c->a, c->b, c->delimiter), c->expected);
    // A tie expects 0 both ways, so a comparison that favours its first argument on equal texts
    // fails here.
    EXPECT_EQ(compare(c->b, c->a, c->delimiter), -c->expected);
  }
}

// The rows with a NUL need the sv suffix: a plain literal would become a view that stops at the
// NUL, leaving "abc" on both sides. "a\xFD" is cut before the b because a hex escape would take b
// as another digit.
const Case kLetterCases[] = {
    {"abc", "abd", 0, -1, "letters differ"},
    {"abc", "ABD", 0, -1, "case is folded first"},
    {"abc", "Abc", 0, -1, "equal letters: lower case wins the weights"},
    {"Abc", "abd", 0, -1, "letters decide before weights"},
    {"cz", "c^a", 0, -1, "caret sorts after Z"},
    {"c^a", "d", 0, -1, "c^ stays among the c"},
    {"u^", "u~", 0, -1, "tilde after caret"},
    {"ab-c", "abc", 0, 1, "punctuation skipped, then the hyphen weighs more than c"},
    {"abc", "abc!", 0, -1, "NUL weight meets the exclamation mark"},
    {"a'b", "a,b", 0, 0, "apostrophe and comma tie in the letters and weights"},
    {"", "!!", 0, -1, "empty text against punctuation: weights decide"},
    {"", "", 0, 0, "two empty texts"},
    {"abc\tX", "abc\tY", 0, 0, "a TAB ends the text"},
    {"abc\0z"sv, "abc\0a"sv, 0, 0, "a NUL ends the text"},
    {"ab", "abc", 0, -1, "a shorter key first"},
    {"9", "A", 0, -1, "digits before letters"},
    {"Z", "\x80", 0, -1, "bytes from 0x80 after ASCII"},
    {"a\xFD"
     "b",
     "ab", 0, -1, "0xFD is skipped; its weight 0 ends the first text in the weights"},
    {"a\xFC", "a", 0, 1, "0xFC is a sort letter"},
    {"ab:z", "ab:a", ':', 1, "letters end at the delimiter, weights run across it"},
    {"ab:z", "ab", ':', 1, "key ends at the delimiter, weights look past it"},
    {"xa", "xA", 'a', -1, "a lower-case delimiter never ends the key"},
    {"xab", "xAc", 'a', -1, "letters run past the lower-case delimiter"},
    {"xab", "xAc", 'A', -1, "an upper-case delimiter ends at either case; weights decide"},
    {"xAc", "xaa", 'A', 1, "ended at A and at a: x then weights, A weighs more than a"},
};

TEST(CompareLetters, Cases) {
  runCases(std::begin(kLetterCases), std::end(kLetterCases), compareLetters);
}

// A byte of weight 0 counts like the end of the text: "a\xE0z" ties with "a", and the z is never
// reached.
const Case kWeightCases[] = {
    {"abc", "Abc", 0, -1, "a weighs less than A"},
    {"ab", "abc", 0, -1, "shorter text first"},
    {"ab\x01z", "ab\x01y", 0, 0, "control byte ends"},
    {"a\x85z", "a\x85y", 0, 0, "0x80-0x9F weigh 0"},
    {"a\xE0z", "a", 0, 0, "0xE0-0xFF weigh 0"},
    {"a:b", "a:c", ':', -1, "the delimiter plays no part"},
    {"a b", "a!b", 0, 1, "space weighs most"},
    {"a\xA0", "a ", 0, 0, "no-break space weighs as space"},
};

TEST(CompareWeights, Cases) {
  runCases(
      std::begin(kWeightCases), std::end(kWeightCases),
      [](std::string_view a, std::string_view b, unsigned char) { return compareWeights(a, b); });
}

// "ab\x1f" is cut before the c, which would otherwise be read as part of the escape.
const Case kKeyEndCases[] = {
    {"B", "a", 0, -1, "upper case before lower case"},
    {"ab:z", "ab:a", ':', 0, "ends at the delimiter"},
    {"ab:z", "ab", ':', 0, "a delimiter and the end are the same end"},
    {"ab",
     "ab\x1f"
     "c",
     0, 0, "control byte ends"},
    {"a-b", "ab", 0, -1, "nothing skipped"},
    {"\xFF", "\x80", 0, 1, "unsigned bytes"},
};

TEST(CompareBytesToKeyEnd, Cases) {
  runCases(std::begin(kKeyEndCases), std::end(kKeyEndCases), compareBytesToKeyEnd);
}

// The first pair ties in kKeyEndCases, where the colon ends it; here z against a decides, giving
// 1.
const Case kLineEndCases[] = {
    {"ab:z", "ab:a", ':', 1, "the delimiter plays no part"},
    {"a'b", "a,b", 0, -1, "apostrophe 0x27 before comma 0x2C"},
    {"ab\tz", "ab\ta", 0, 0, "TAB ends"},
};

TEST(CompareBytesToLineEnd, Cases) {
  runCases(std::begin(kLineEndCases), std::end(kLineEndCases),
           [](std::string_view a, std::string_view b, unsigned char) {
             return compareBytesToLineEnd(a, b);
           });
}

struct ModeCase {
  SortMode mode;
  std::string_view a;
  std::string_view b;
  unsigned char delimiter;
  int lines;  // compareLines
  int keys;   // compareKeys
  const char* why;
};

// Where the keys differ, the lines give the same result; where they tie, the lines may still
// differ. "a'b" and "a,b" have equal keys, then 0x27 against 0x2C gives -1. In Bytes mode "ab:z"
// and "ab:a" tie as keys because both end at the colon, while in Fox mode the weights read on past
// it.
const ModeCase kModeCases[] = {
    {SortMode::Caret, "a'b", "a,b", 0, -1, 0, "bytes break the weight tie"},
    {SortMode::Caret, "abc\tX", "abc\tY", 0, 0, 0, "equal up to a TAB"},
    {SortMode::Bytes, "abc\tX", "abc\tY", 0, 0, 0, "equal up to a TAB in byte order"},
    {SortMode::Bytes, "ab:z", "ab:a", ':', 1, 0, "keys equal, lines ordered by bytes"},
    {SortMode::Bytes, "ab:a", "ab:a", ':', 0, 0, "same line"},
    {SortMode::Bytes, "B", "a", 0, -1, -1, "byte order"},
    {SortMode::Fox, "ab:a", "ab:z", ':', -1, -1, "letter modes: weights run across the delimiter"},
    {SortMode::XConvention, "abc", "Abc", 0, -1, -1, "every letter mode is the same order"},
    {SortMode::Utf8, "cz", "c^a", 0, -1, -1, "caret after Z"},
    {SortMode::Latin3, "abc", "abc", 0, 0, 0, "same line"},
};

TEST(CompareLinesAndKeys, Cases) {
  for (const ModeCase& c : kModeCases) {
    SCOPED_TRACE(testing::Message() << c.why << ": '" << c.a << "' vs '" << c.b << "'");
    EXPECT_EQ(compareLines(c.mode, c.a, c.b, c.delimiter), c.lines);
    EXPECT_EQ(compareLines(c.mode, c.b, c.a, c.delimiter), -c.lines);
    EXPECT_EQ(compareKeys(c.mode, c.a, c.b, c.delimiter), c.keys);
    EXPECT_EQ(compareKeys(c.mode, c.b, c.a, c.delimiter), -c.keys);
  }
}

}  // namespace
}  // namespace zumedo
