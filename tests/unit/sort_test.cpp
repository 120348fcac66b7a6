// SPDX-License-Identifier: MIT
// The sort of entries on its own, against a stable sort by the comparison, on inputs made to
// reach each of its branches: every entry in one bucket, tie ranges longer than the run sorted
// at once, keys that agree past every chunk the radix sort looks at, and lines all equal.
#include "sort/entry_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace zumedo {
namespace {

struct SortSetting {
  SortMode mode;
  bool reverse;
  long long column;
};

// The input order of the lines after sortEntryRange, and after a stable sort by
// compareEntries; the two must be equal.
void expectStableOrder(const std::vector<std::string>& lines, const SortSetting& s,
                       std::size_t sharedBytes) {
  SCOPED_TRACE(testing::Message() << "mode " << static_cast<int>(s.mode) << " reverse " << s.reverse
                                  << " column " << s.column);
  const Collator c = makeCollator(s.mode, 0, s.column, s.reverse);
  std::vector<Entry> entries;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    Entry e{{0, 0},
            lines[i].data(),
            static_cast<std::uint32_t>(lines[i].size()),
            static_cast<std::uint32_t>(i)};
    fillKeyChunk(c, lines[i], 0, e.key);
    entries.push_back(e);
  }
  if (sharedBytes > 0) {
    // What the entries of one bucket share: their first key bytes.
    for (const Entry& e : entries) ASSERT_EQ(e.key[0] >> 48, entries[0].key[0] >> 48);
  }
  SortScratch scratch;
  sortEntryRange(entries.data(), entries.size(), sharedBytes, c, scratch);

  std::vector<std::uint32_t> expected(lines.size());
  for (std::uint32_t i = 0; i < expected.size(); ++i) expected[i] = i;
  std::stable_sort(expected.begin(), expected.end(), [&](std::uint32_t a, std::uint32_t b) {
    return compareEntries(c, lines[a], lines[b]) < 0;
  });
  ASSERT_EQ(entries.size(), expected.size());
  for (std::size_t k = 0; k < entries.size(); ++k) {
    if (entries[k].index != expected[k]) {
      ADD_FAILURE() << "position " << k << ": '" << lines[entries[k].index] << "' where '"
                    << lines[expected[k]] << "' belongs";
      return;
    }
  }
}

// Lines that begin with `prefix` and end in a few random bytes among letters of both cases,
// a caret, punctuation and a TAB, so that deeper key bytes, weights and bytes all decide, and
// some lines repeat.
std::vector<std::string> linesAfter(const std::string& prefix, std::size_t count, unsigned seed) {
  static constexpr char kTail[] = "aAbBzZ^-' \t";
  std::mt19937 random(seed);
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < count; ++i) {
    std::string line = prefix;
    for (int k = static_cast<int>(random() % 5); k > 0; --k)
      line += kTail[random() % (sizeof kTail - 1)];
    lines.push_back(line);
  }
  return lines;
}

const SortSetting kSettings[] = {{SortMode::Caret, false, 0},
                                 {SortMode::Caret, true, 0},
                                 {SortMode::Bytes, false, 0},
                                 {SortMode::Caret, false, 3}};

TEST(SortEntryRange, OneBucketHoldsEveryLine) {
  // 30,000 lines whose keys all begin with "ZZ": one bucket among 65,536.
  const std::vector<std::string> lines = linesAfter("zz", 30000, 1);
  for (const SortSetting& s : kSettings) {
    if (s.column != 0) continue;  // a column key moves the shared bytes
    expectStableOrder(lines, s, 2);
  }
}

TEST(SortEntryRange, TieRangeLongerThanItsSortAtOnce) {
  // More than 65,536 lines share their first 16 key bytes: the run is split by a radix pass
  // over the next chunk instead of being sorted by 64-byte keys at once.
  std::vector<std::string> lines = linesAfter("abcdefghijklmnop", 70000, 2);
  const std::vector<std::string> longer = linesAfter("abcdefghijklmnopqrstuvwxyzabcdefgh", 3000, 3);
  lines.insert(lines.end(), longer.begin(), longer.end());
  std::shuffle(lines.begin(), lines.end(), std::mt19937(4));
  for (const SortSetting& s : kSettings) expectStableOrder(lines, s, 0);
}

TEST(SortEntryRange, KeysEqualInTheirFirst64Bytes) {
  // 70 letters in common: the 64 bytes of the tie keys agree, and a long run is told apart by
  // its fifth chunk; 100 letters: every key byte the radix sort looks at agrees too, and only
  // the comparison itself orders the lines.
  for (const std::size_t common : {std::size_t{70}, std::size_t{100}}) {
    const std::string prefix(common, 'm');
    for (const SortSetting& s : kSettings) {
      expectStableOrder(linesAfter(prefix, 2000, 5), s, 0);   // one tie range
      expectStableOrder(linesAfter(prefix, 70000, 6), s, 0);  // a run split chunk by chunk
    }
  }
}

TEST(SortEntryRange, LongStartsSharedBeyondAscii) {
  // Lines that share 4 KB of Cyrillic, with combining marks and middle dots in it, and end in a
  // few letters, marks and punctuation: the tie sort passes over the shared start once.
  std::mt19937 random(9);
  static const char* const kPieces[] = {"\xD0\xB0", "\xD0\xB8", "\xCC\x86", "l", "\xC2\xB7",
                                        " ",        "a",        "\xD0\x91", "-"};
  std::string start;
  while (start.size() < 4096) start += kPieces[random() % std::size(kPieces)];
  for (const SortMode mode : {SortMode::Utf8, SortMode::Latin3}) {
    std::vector<std::string> lines;
    for (int i = 0; i < 3000; ++i) {
      std::string line = start;
      for (int k = static_cast<int>(random() % 4); k > 0; --k)
        line += kPieces[random() % std::size(kPieces)];
      lines.push_back(line);
    }
    expectStableOrder(lines, SortSetting{mode, false, 0}, 0);
    expectStableOrder(lines, SortSetting{mode, true, 0}, 0);
  }
}

TEST(SortEntryRange, RunsOfMarksSharedUpToTheirEnds) {
  // Lines of a letter and one long run of marks, one cluster, that differ after it: the tie
  // sort passes over the run at once where every line can be cut where they differ, and
  // compares them whole where one cannot (a mark after the run, a middle dot after an l).
  std::mt19937 random(11);
  static const char* const kMarks[] = {"\xCC\x81", "\xCC\xA3", "\xCC\xB4", "\xE0\xBD\xB1"};
  static const char* const kEnds[] = {"a", "b", "\xD0\xB0", "-", "", "\xCC\xA7", "\xC2\xB7"};
  for (const char* const base : {"a", "l"}) {
    std::string start = base;
    while (start.size() < 1200) start += kMarks[random() % std::size(kMarks)];
    for (const std::size_t endings : {std::size_t{4}, std::size_t{5}, std::size_t{7}}) {
      std::vector<std::string> lines;
      for (int i = 0; i < 80; ++i) {
        std::string line = start;
        for (int k = static_cast<int>(random() % 3); k >= 0; --k) line += kEnds[random() % endings];
        lines.push_back(line);
      }
      expectStableOrder(lines, SortSetting{SortMode::Utf8, false, 0}, 0);
      expectStableOrder(lines, SortSetting{SortMode::Utf8, true, 0}, 0);
    }
  }
}

TEST(SortEntryRange, AllLinesEqual) {
  // Identical lines, and lines equal up to a TAB but not after it: one entry's lines, which
  // keep their input order.
  const std::vector<std::string> same(20000, "sama vorto");
  std::vector<std::string> tabbed;
  for (int i = 0; i < 20000; ++i) tabbed.push_back("sama\t" + std::to_string(i % 977));
  for (const SortSetting& s : kSettings) {
    expectStableOrder(same, s, 0);
    expectStableOrder(tabbed, s, 0);
  }
}

TEST(SortEntryRange, ManyWordsSortedInOneArray) {
  // 100,000 words of every start, as one thread sorts them without buckets: a radix level over
  // them all in place, levels through the scratch below 65,536 entries, comparison sorts below
  // 1,024, and repeated words in input order.
  static constexpr char kLetters[] = "abcjsuzABCJSUZ^-' ";
  std::mt19937 random(8);
  std::vector<std::string> lines;
  for (int i = 0; i < 100000; ++i) {
    std::string word;
    for (int k = 1 + static_cast<int>(random() % 12); k > 0; --k)
      word += kLetters[random() % (sizeof kLetters - 1)];
    lines.push_back(word);
  }
  for (const SortSetting& s : kSettings) expectStableOrder(lines, s, 0);
}

TEST(SortEntryRange, ManyMoreWordsTakeTwoKeyBytesAtOnce) {
  // 300,000 words and more: the range in one array is first parted by two key bytes at once,
  // then each part from the third byte on. Among them 80,000 that begin with "ab", a part
  // larger than the scratch that is permuted in place again, and 5,000 repeats of one word.
  static constexpr char kLetters[] = "abcjsuzABCJSUZ^-' ";
  std::mt19937 random(9);
  std::vector<std::string> lines;
  for (int i = 0; i < 300000; ++i) {
    std::string word;
    for (int k = 1 + static_cast<int>(random() % 10); k > 0; --k)
      word += kLetters[random() % (sizeof kLetters - 1)];
    lines.push_back(word);
  }
  const std::vector<std::string> sharing = linesAfter("ab", 80000, 10);
  lines.insert(lines.end(), sharing.begin(), sharing.end());
  lines.insert(lines.end(), 5000, "sama");
  std::shuffle(lines.begin(), lines.end(), std::mt19937(11));
  for (const SortSetting& s : kSettings) expectStableOrder(lines, s, 0);
  // One bucket of that size: the two bytes after the two that its entries share.
  const std::vector<std::string> bucket = linesAfter("zz", 270000, 12);
  for (const SortSetting& s : kSettings)
    if (s.column == 0) expectStableOrder(bucket, s, 2);
}

TEST(SortEntryRange, EmptyAndSingleRanges) {
  const std::vector<std::string> none;
  expectStableOrder(none, kSettings[0], 0);
  expectStableOrder({"unu"}, kSettings[0], 0);
}

// The parts of a range by one key byte hold every entry once, each in the part of its byte,
// in the order of the bytes: what lets threads sort the parts of a large bucket apart.
TEST(PartByKeyByte, EachEntryGoesToThePartOfItsByte) {
  std::mt19937_64 random(11);
  std::vector<Entry> entries(5000);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Bytes 0 and 1 shared, as in a bucket; byte 2 of few values, byte 9 of many.
    entries[i].key[0] = 0x4F4A000000000000ull | (random() % 5 + 0x41) << 40 | (random() & 0xFF);
    entries[i].key[1] = random();
    entries[i].index = static_cast<std::uint32_t>(i);
  }
  for (const int level : {2, 9}) {
    std::vector<Entry> parted = entries;
    std::array<std::size_t, 257> starts;
    partByKeyByte(parted.data(), parted.size(), level, starts);
    EXPECT_EQ(starts[0], 0u);
    EXPECT_EQ(starts[256], parted.size());
    std::vector<bool> seen(entries.size(), false);
    for (std::size_t d = 0; d < 256; ++d) {
      ASSERT_LE(starts[d], starts[d + 1]);
      for (std::size_t k = starts[d]; k < starts[d + 1]; ++k) {
        const std::uint64_t word = parted[k].key[level / 8];
        EXPECT_EQ((word >> (56 - 8 * (level % 8))) & 0xFF, d) << level << " " << k;
        EXPECT_FALSE(seen[parted[k].index]);
        seen[parted[k].index] = true;
      }
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), static_cast<long>(entries.size()));
  }
}

}  // namespace
}  // namespace zumedo
