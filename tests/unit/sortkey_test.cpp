// The sort keys must order lines exactly as the comparisons do: checked on generated lines
// over the bytes that matter (letters of both cases, caret, tilde, punctuation, control bytes,
// bytes of weight 0 and high bytes), in every mode and with several delimiters.
#include "collation/sortkey.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace zumedo {
namespace {

const SortMode kModes[] = {SortMode::Caret, SortMode::Fox,  SortMode::Ascii,
                           SortMode::XConvention, SortMode::Utf8, SortMode::Latin3};

std::vector<std::string> generatedLines(std::size_t count, unsigned seed) {
  const std::string alphabet = std::string("aAbBcCzZ^~09 !',-:.\t\x01", 22) + '\0' +
                               "\x7F\x85\xA0\xD4\xFC\xFD\xFF";
  std::mt19937 random(seed);
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < count; ++i) {
    std::string line;
    const std::size_t length = random() % 7;
    for (std::size_t j = 0; j < length; ++j) line += alphabet[random() % alphabet.size()];
    lines.push_back(line);
  }
  return lines;
}

std::string fullKey(SortMode mode, const std::string& line) {
  std::string key(3 * line.size() + 3, '\0');
  key.resize(buildSortKey(mode, line, reinterpret_cast<unsigned char*>(key.data()), key.size()));
  return key;
}

int sign(int v) { return (v > 0) - (v < 0); }

int memcmpOrder(const std::string& a, const std::string& b) {
  const int r = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
  if (r != 0) return sign(r);
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

class SortKey : public testing::TestWithParam<unsigned char> {
 protected:
  void SetUp() override { keyDelimiter = GetParam(); }
  void TearDown() override { keyDelimiter = 0; }
};

TEST_P(SortKey, FullKeyOrderIsLineOrder) {
  const std::vector<std::string> lines = generatedLines(300, 7 + GetParam());
  for (const SortMode mode : kModes) {
    std::vector<std::string> keys;
    for (const std::string& line : lines) keys.push_back(fullKey(mode, line));
    for (std::size_t i = 0; i < lines.size(); ++i) {
      for (std::size_t j = 0; j < lines.size(); ++j) {
        const int expected = compareLines(mode, lines[i], lines[j]);
        if (memcmpOrder(keys[i], keys[j]) != expected) {
          ADD_FAILURE() << "mode " << static_cast<int>(mode) << ": '" << lines[i] << "' vs '"
                        << lines[j] << "' compare " << expected;
          return;
        }
      }
    }
  }
}

TEST_P(SortKey, PrefixNeverContradictsTheOrder) {
  const std::vector<std::string> lines = generatedLines(300, 11 + GetParam());
  for (const SortMode mode : kModes) {
    for (const long long column : {0LL, 1LL, 3LL}) {
      for (const std::string& a : lines) {
        const std::uint64_t pa = sortKeyPrefix(mode, a, column);
        for (const std::string& b : lines) {
          const std::uint64_t pb = sortKeyPrefix(mode, b, column);
          const int order = compareEntries(mode, a, b, column, false);
          if ((pa < pb && order >= 0) || (pa > pb && order <= 0)) {
            ADD_FAILURE() << "mode " << static_cast<int>(mode) << " column " << column << ": '"
                          << a << "' vs '" << b << "' compare " << order;
            return;
          }
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Delimiters, SortKey, testing::Values(0, ':', 'a', 'A', ' ', '^'));

TEST(SortKeyPrefix, ShortKeyIsPaddedWithZeros) {
  // "a": letters "A\0", weights "\1\0", bytes "a\0", then zeros.
  EXPECT_EQ(sortKeyPrefix(SortMode::Caret, "a", 0), 0x4100'0100'6100'0000ull);
  EXPECT_EQ(sortKeyPrefix(SortMode::Ascii, "a", 0), 0x6100'0000'0000'0000ull);
}

TEST(ColumnText, ShorterLineHasEmptyColumn) {
  EXPECT_EQ(columnText("abcdef", 2), "cdef");
  EXPECT_EQ(columnText("ab", 2), "");
  EXPECT_EQ(columnText("a", 5), "");
  EXPECT_EQ(columnText("abc", 0), "abc");
  EXPECT_EQ(columnText("abc", -4), "abc");
}

TEST(CompareEntries, ColumnFirstThenWholeLineThenReverse) {
  EXPECT_EQ(compareEntries(SortMode::Caret, "zza", "aab", 2, false), -1);
  EXPECT_EQ(compareEntries(SortMode::Caret, "xxa", "aaa", 2, false), 1);
  EXPECT_EQ(compareEntries(SortMode::Caret, "xxa", "aaa", 2, true), -1);
  EXPECT_EQ(compareEntries(SortMode::Caret, "ab\tc", "ab\td", 2, false), 0);
  EXPECT_EQ(compareEntries(SortMode::Caret, "ab", "zz", 5, false), -1);  // both columns empty
}

}  // namespace
}  // namespace zumedo
