// SPDX-License-Identifier: MIT
// The store through its interface: insert lines, sort, write in each output mode.
#include "store/entry_store.h"
#include "sort/sort_entries.h"
#include "sort/sorted_walk.h"
#include "write/entry_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "collation/sortkey.h"
#include "base/siphash.h"
#include "notation/notation.h"

namespace zumedo {
namespace {

using namespace std::string_literals;

struct StoreCase {
  const char* why;
  std::vector<std::string> lines;
  SortMode mode;
  OutputMode output;
  bool reverse;
  long long column;
  unsigned char delimiter;
  std::string expected;
};

struct Stored {
  std::string written;
  std::uint64_t entries;
  std::uint64_t lines;
};

Stored storeAndWrite(const std::vector<std::string>& lines, RunSettings settings,
                     unsigned char delimiter) {
  settings.keyDelimiter = delimiter;
  const RunContext context(settings);
  EntryStore store = makeStore(context);
  for (const std::string& line : lines) insertLine(store, line);
  sortEntries(contextOf(store), store);
  Stored result{{}, entryTotal(store), lineTotal(store)};
  OutputBuffer out = makeOutput(-1, 16);
  out.capture = &result.written;
  EXPECT_TRUE(writeEntries(contextOf(store), store, false, out));
  return result;
}

std::string runStore(const std::vector<std::string>& lines, const RunSettings& settings,
                     unsigned char delimiter) {
  return storeAndWrite(lines, settings, delimiter).written;
}

constexpr auto C = SortMode::Caret;
constexpr auto A = SortMode::Bytes;
constexpr auto All = OutputMode::AllLines;
constexpr auto First = OutputMode::UniqueFirst;
constexpr auto Count = OutputMode::Counted;
constexpr auto Each = OutputMode::UniqueAll;

const StoreCase kCases[] = {
    {"every line written, repeats included", {"b", "a", "b"}, C, All, false, 0, 0, "a\nb\nb\n"},
    {"counted: count in five columns",
     {"b", "a", "b"},
     C,
     Count,
     false,
     0,
     0,
     "    1 a\n    2 b\n"},
    {"unique: each entry once", {"b", "a", "b"}, C, Each, false, 0, 0, "a\nb\n"},
    {"unique first without delimiter: each entry once",
     {"b", "a", "b"},
     C,
     First,
     false,
     0,
     0,
     "a\nb\n"},
    {"lower case first", {"Esperanto", "esperanto"}, C, All, false, 0, 0, "esperanto\nEsperanto\n"},
    {"reverse: the opposite order",
     {"Esperanto", "esperanto", "abc"},
     C,
     All,
     true,
     0,
     0,
     "Esperanto\nesperanto\nabc\n"},
    {"column key decides first", {"zza", "aab"}, C, All, false, 2, 0, "zza\naab\n"},
    {"equal column keys: the whole line decides",
     {"xxa", "aaa"},
     C,
     All,
     false,
     2,
     0,
     "aaa\nxxa\n"},
    {"a line shorter than the column has an empty column key",
     {"abcb", "zz", "abca"},
     C,
     All,
     false,
     3,
     0,
     "zz\nabca\nabcb\n"},
    {"every line kept, each its own text, in input order",
     {"hundo\tdog", "abc", "hundo\thound", "hundo\tcur"},
     C,
     All,
     false,
     0,
     0,
     "abc\nhundo\tdog\nhundo\thound\nhundo\tcur\n"},
    {"reverse keeps input order among equal lines",
     {"hundo\tdog", "abc", "hundo\thound"},
     C,
     All,
     true,
     0,
     0,
     "hundo\tdog\nhundo\thound\nabc\n"},
    {"equal lines merge, shown by the first",
     {"hundo\tdog", "hundo\thound"},
     C,
     Count,
     false,
     0,
     0,
     "    2 hundo\tdog\n"},
    {"equal up to a NUL are one entry, written whole",
     {"ab\0x"s, "ab\0y"s},
     C,
     Each,
     false,
     0,
     0,
     "ab\0x\n"s},
    {"byte order", {"b", "a", "B", "_"}, A, All, false, 0, 0, "B\n_\na\nb\n"},
    {"unique first, byte order, delimiter: one line per key",
     {"ab:1", "ab:2", "ac:1"},
     A,
     First,
     false,
     0,
     ':',
     "ab:1\nac:1\n"},
    {"unique first, letters, delimiter: the weights run past it",
     {"ab:1", "ab:2"},
     C,
     First,
     false,
     0,
     ':',
     "ab:1\nab:2\n"},
    {"unique first, letters, delimiter: weights equal up to a byte of weight 0",
     {"ab:1\x85"
      "y",
      "ab:1\x85"
      "x",
      "ab:'", "ab:,"},
     C,
     First,
     false,
     0,
     ':',
     "ab:1\x85"
     "x\nab:'\n"},
    {"unique first writes a first entry whose key is empty",
     {"\tx", ":y", "b"},
     A,
     First,
     false,
     0,
     ':',
     "\tx\nb\n"},
    {"unique first with reverse compares neighbours in written order",
     {"ab:1", "ac:1", "ab:2"},
     A,
     First,
     true,
     0,
     ':',
     "ac:1\nab:2\n"},
    {"counted with a column key: lines equal in both are one entry",
     {"xxa", "aaa", "xxa"},
     C,
     Count,
     false,
     2,
     0,
     "    1 aaa\n    2 xxa\n"},
    {"reverse counted", {"a", "b", "a"}, C, Count, true, 0, 0, "    1 b\n    2 a\n"},
    {"unique first in UTF-8 compares the caret forms and writes UTF-8",
     {"c^a:,", "c^a:'", "c^b:1"},
     SortMode::Utf8,
     First,
     false,
     0,
     ':',
     "\xC4\x89"
     "a:'\n\xC4\x89"
     "b:1\n"},
    {"every line in Latin-3, written back",
     {"s^ipo", "sipo"},
     SortMode::Latin3,
     All,
     false,
     0,
     0,
     "sipo\n\xFEipo\n"},
    {"counted in the x-convention",
     {"c^u", "c^u"},
     SortMode::XConvention,
     Count,
     false,
     0,
     0,
     "    2 cxu\n"},
};

TEST(Store, Cases) {
  for (const StoreCase& c : kCases) {
    SCOPED_TRACE(c.why);
    RunSettings settings;
    settings.sortMode = c.mode;
    settings.outputMode = c.output;
    settings.reverse = c.reverse;
    settings.columnOffset = c.column;
    EXPECT_EQ(runStore(c.lines, settings, c.delimiter), c.expected);
  }
}

TEST(Store, CountsPastSixteenBits) {
  const std::vector<std::string> lines(70000, "vorto");
  RunSettings settings;
  settings.outputMode = OutputMode::Counted;
  const Stored stored = storeAndWrite(lines, settings, 0);
  EXPECT_EQ(stored.written, "70000 vorto\n");
  EXPECT_EQ(stored.entries, 1u);
  EXPECT_EQ(stored.lines, 70000u);
}

// Entries are groups in the merging modes and lines in the default mode.
TEST(Store, CountersCountEntriesAndLines) {
  static_assert(sizeof(StoreState::entryTotal) == 8 && sizeof(StoreState::lineTotal) == 8);
  RunSettings settings;
  settings.outputMode = OutputMode::UniqueAll;
  const Stored merged = storeAndWrite({"a", "b", "a", "c"}, settings, 0);
  EXPECT_EQ(merged.entries, 3u);
  EXPECT_EQ(merged.lines, 4u);
  settings.outputMode = OutputMode::AllLines;
  const Stored all = storeAndWrite({"a", "b", "a", "c"}, settings, 0);
  EXPECT_EQ(all.entries, 4u);
  EXPECT_EQ(all.lines, 4u);
}

TEST(Store, SortedAndShuffledInputGiveTheSameOutput) {
  std::vector<std::string> lines;
  for (int i = 0; i < 5000; ++i) lines.push_back("vorto" + std::to_string(i * 7919 % 5000));
  RunSettings settings;
  const std::string once = runStore(lines, settings, 0);
  std::vector<std::string> sorted;
  for (std::size_t start = 0, end; start < once.size(); start = end + 1) {
    end = once.find('\n', start);
    sorted.push_back(once.substr(start, end - start));
  }
  ASSERT_EQ(sorted.size(), lines.size());
  EXPECT_EQ(runStore(sorted, settings, 0), once);
  std::vector<std::string> backwards(sorted.rbegin(), sorted.rend());
  EXPECT_EQ(runStore(backwards, settings, 0), once);
}

// The whole order against a plain stable sort by the comparison, on more lines than fit the
// store's first array, with shared prefixes, repeats, case, punctuation and control bytes.
TEST(Store, MatchesAStableSortByTheComparison) {
  std::mt19937 random(17);
  const char* stems[] = {"malsanulejo", "Malsanulejo", "mal-sanulejo", "c^ambro", "cambro",
                         "abc\tX",      "abc\tY",      "zz",           "u~",      "u^"};
  std::vector<std::string> lines;
  for (int i = 0; i < 40000; ++i) {
    std::string line = stems[random() % 10];
    for (int k = random() % 4; k > 0; --k) line += "aAjn:'-\x01"[random() % 9];
    lines.push_back(line);
  }
  struct Setting {
    SortMode mode;
    bool reverse;
    long long column;
    unsigned char delimiter;
  };
  for (const Setting& t :
       {Setting{C, false, 0, 0}, Setting{C, true, 0, 0}, Setting{C, false, 3, 0},
        Setting{A, true, 2, ':'}, Setting{A, false, 0, 0}, Setting{C, false, 0, ':'}}) {
    SCOPED_TRACE(testing::Message() << "mode " << static_cast<int>(t.mode) << " reverse "
                                    << t.reverse << " column " << t.column);
    RunSettings settings;
    settings.sortMode = t.mode;
    settings.reverse = t.reverse;
    settings.columnOffset = t.column;
    const std::string written = runStore(lines, settings, t.delimiter);
    const Collator c = makeCollator(t.mode, t.delimiter, t.column, t.reverse);
    std::vector<std::string> expected = lines;
    std::stable_sort(
        expected.begin(), expected.end(),
        [&](const std::string& a, const std::string& b) { return compareEntries(c, a, b) < 0; });
    std::string joined;
    for (const std::string& line : expected) joined += line + "\n";
    EXPECT_TRUE(written == joined);
  }
}

TEST(Output, WriteFailureIsReportedAndStopsWriting) {
  OutputBuffer out = makeOutput(-1, 4);  // fd -1: every write fails with EBADF
  EXPECT_TRUE(writeBytes(out, "abc"));
  EXPECT_FALSE(writeBytes(out, "defgh"));
  EXPECT_EQ(out.error, EBADF);
  EXPECT_FALSE(writeBytes(out, "x"));
  EXPECT_FALSE(flushOutput(out));
}

}  // namespace
}  // namespace zumedo

namespace zumedo {
namespace {

// The published test vector of SipHash-2-4 (key 00 01 ... 0f, message 00 01 ... 0e), and that
// of the empty message: the rounds and the padding are those of SipHash, whose 1-3 variant
// the groups use.
TEST(GroupHash, SipHashTestVectors) {
  const HashKey key{0x0706050403020100ull, 0x0F0E0D0C0B0A0908ull};
  std::string message;
  for (char c = 0; c < 15; ++c) message += c;
  EXPECT_EQ(sipHash(key, message, 2, 4), 0xA129CA6149BE45E5ull);
  EXPECT_EQ(sipHash(key, "", 2, 4), 0x726FDB47DD0E0E31ull);
  EXPECT_NE(groupHash(key, message), groupHash(HashKey{1, 2}, message));
}

// What the merging modes write does not depend on the key of their hash.
TEST(GroupHash, OutputDoesNotDependOnTheKey) {
  std::mt19937 random(23);
  std::vector<std::string> lines;
  for (int i = 0; i < 30000; ++i) {
    std::string line = "vorto" + std::to_string(random() % 3000);
    if (random() % 4 == 0) line += "\tglozo" + std::to_string(i);
    lines.push_back(line);
  }
  for (const OutputMode mode :
       {OutputMode::Counted, OutputMode::UniqueAll, OutputMode::UniqueFirst}) {
    RunSettings settings;
    settings.outputMode = mode;
    settings.keyDelimiter = mode == OutputMode::UniqueFirst ? 'o' : 0;
    std::string first;
    for (const HashKey& key : {HashKey{0, 0}, HashKey{1, 2}, randomHashKey(), randomHashKey()}) {
      const RunContext context(settings);
      EntryStore store = makeStore(context, key);
      for (const std::string& line : lines) insertLine(store, line);
      sortEntries(contextOf(store), store);
      std::string written;
      OutputBuffer out = makeOutput(-1, 1 << 12);
      out.capture = &written;
      ASSERT_TRUE(writeEntries(contextOf(store), store, false, out));
      if (first.empty()) first = written;
      EXPECT_TRUE(written == first) << "output mode " << static_cast<int>(mode);
    }
    EXPECT_FALSE(first.empty());
  }
}

}  // namespace
}  // namespace zumedo

namespace zumedo {
namespace {

// A line longer than the output buffer is converted in pieces of 4 KiB, none of which ends
// inside a caret pair: wherever the pair falls, the line comes out whole, its x in the case it
// came.
TEST(Output, LongLinesConvertedInPiecesKeepEveryPair) {
  for (const SortMode mode : {SortMode::Utf8, SortMode::Fox, SortMode::XConvention}) {
    for (std::size_t at = 4085; at < 4100; ++at) {  // about the end of the first piece
      std::string asCame = std::string(at, 'a') +
                           (mode == SortMode::Utf8  ? "\xC4\x89"
                            : mode == SortMode::Fox ? "\xD4"
                                                    : "cX") +
                           "u" + std::string(30, 'b') + "S" +
                           (mode == SortMode::XConvention ? "x" : "^");
      std::string caret(2 * asCame.size(), '\0');
      caret.resize(toCaretNotation(mode, asCame, caret.data()));
      std::string expected(caret.size(), '\0');
      expected.resize(fromCaretNotation(mode, caret, expected.data()));
      if (mode == SortMode::XConvention) restoreXCase(asCame, expected.data());
      RunSettings settings;
      settings.sortMode = mode;
      const RunContext context(settings);
      EntryStore store = makeStore(context);
      if (mode == SortMode::XConvention) {
        insertLineAsRead(store, caret, asCame);
      } else {
        insertLine(store, caret);
      }
      sortEntries(contextOf(store), store);
      std::string written;
      OutputBuffer out = makeOutput(-1, 16);
      out.capture = &written;
      ASSERT_TRUE(writeEntries(contextOf(store), store, false, out));
      EXPECT_EQ(written, expected + "\n") << "mode " << static_cast<int>(mode) << " at " << at;
    }
  }
}

// The limit of entries is a failure of its own, before the line is counted.
TEST(Store, MoreEntriesThanTheLimitIsAFailureOfItsOwn) {
  for (const OutputMode mode : {OutputMode::AllLines, OutputMode::Counted}) {
    RunSettings settings;
    settings.outputMode = mode;
    const RunContext context(settings);
    EntryStore store = makeStore(context);
    stateOf(store).entryTotal = kMostEntries;  // as if that many were stored
    EXPECT_THROW(insertLine(store, "vorto"), TooManyEntries);
    EXPECT_EQ(lineTotal(store), 0u);
  }
}

}  // namespace
}  // namespace zumedo

namespace zumedo {
namespace {

// A merging store that stops grouping when most lines are distinct writes what one that
// groups to the end writes: the groups, their counts, and for -u the lines whose keys differ.
TEST(Store, UngroupedMergingWritesWhatGroupingWrites) {
  std::mt19937 random(29);
  std::vector<std::string> lines;
  for (int i = 0; i < 400; ++i) lines.push_back("unika" + std::to_string(i));  // all distinct
  for (int i = 0; i < 20000; ++i) {
    std::string line = "vorto" + std::to_string(random() % 500);
    if (random() % 5 == 0) line += "\tglozo";
    lines.push_back(line);
    if (random() % 7 == 0) lines.push_back(line);          // a repeat of the line before
    if (random() % 11 == 0) lines.push_back(line + "\r");  // of its group, but not identical
  }
  // More lines than a tie range sorted at once, with equal first key chunks: the sort gives
  // them their second chunks, and the groups among them must still be gathered. With them the
  // store is large enough to be keyed on several threads.
  for (int i = 0; i < 120000; ++i)
    lines.push_back("komunakomencokomunakomenco" + std::to_string(random() % 40000));
  struct Setting {
    OutputMode mode;
    unsigned char delimiter;
    long long column;
    bool reverse;
  };
  for (const Setting& t :
       {Setting{OutputMode::Counted, 0, 0, false}, Setting{OutputMode::UniqueAll, 0, 0, true},
        Setting{OutputMode::UniqueFirst, 'o', 0, false},
        Setting{OutputMode::Counted, 0, 3, false}}) {
    RunSettings settings;
    settings.outputMode = t.mode;
    settings.keyDelimiter = t.delimiter;
    settings.columnOffset = t.column;
    settings.reverse = t.reverse;
    // Grouping to the end; ungrouped; ungrouped with the keys made at the sort on threads.
    std::string written[3];
    for (int run = 0; run < 3; ++run) {
      settings.threads = run == 2 ? 3 : 1;
      const RunContext context(settings);
      EntryStore store = makeStore(context);
      setGroupingCheckAt(store, run > 0 ? 300 : ~std::uint64_t{0});
      for (const std::string& line : lines) insertLine(store, line);
      EXPECT_EQ(groupsLines(store), run == 0);
      sortEntries(contextOf(store), store);
      OutputBuffer out = makeOutput(-1, 1 << 12);
      out.capture = &written[run];
      ASSERT_TRUE(writeEntries(contextOf(store), store, false, out));
    }
    EXPECT_FALSE(written[0].empty());
    EXPECT_TRUE(written[0] == written[1]) << "output mode " << static_cast<int>(t.mode);
    EXPECT_TRUE(written[0] == written[2]) << "output mode " << static_cast<int>(t.mode);
  }
}

}  // namespace
}  // namespace zumedo

namespace zumedo {
namespace {

// The bytes before the first control byte, as the definition of "one group" reads.
std::string_view bodyOf(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && static_cast<unsigned char>(text[i]) >= 0x20) ++i;
  return text.substr(0, i);
}

bool groupsByDefinition(std::string_view a, std::string_view b, long long column) {
  if (bodyOf(a) != bodyOf(b)) return false;
  return column <= 0 || bodyOf(columnText(a, column)) == bodyOf(columnText(b, column));
}

// Lines are one group when their bytes agree up to the first control byte (and so do their
// columns): control bytes before, at and after where two texts differ, and at word edges.
TEST(Store, SameGroupComparesTheBytesBeforeTheFirstControlByte) {
  struct Case {
    std::string a, b;
    long long column;
    bool same;
  };
  const std::vector<Case> cases = {
      {"", "", 0, true},
      {"abc", "abc", 0, true},
      {"abc", "abd", 0, false},
      {"abc", "abc\tx", 0, true},
      {"abc\ty", "abc\tx", 0, true},
      {"abc\r", "abc", 0, true},
      {"abc", "abcd", 0, false},
      {"ab\001c", "ab\002d", 0, true},
      {"abcdefgh\tijk", "abcdefgh\tijX", 0, true},
      {"abcdefghijklmnopq\tr", "abcdefghijklmnopq", 0, true},
      {"abcdefghijklmnopqr", "abcdefghijklmnopq", 0, false},
      {"abcdefghijklmnop\x1f", "abcdefghijklmnop ", 0, false},
      {"\xC4\x89"
       "a",
       "\xC4\x89"
       "a\n",
       0, true},
      {"ab\tcd", "ab\tce", 3, false},
      {"ab\tcd", "ab\tcd\tx", 3, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sameGroup(c.a, c.b, GroupRule{c.column}), c.same) << c.a << " | " << c.b;
    EXPECT_EQ(sameGroup(c.b, c.a, GroupRule{c.column}), c.same) << c.b << " | " << c.a;
  }
  std::mt19937 random(41);
  const char alphabet[] = {'a', 'b', '\t', '\001', ' ', '\x1f', '\xC4'};
  for (int round = 0; round < 20000; ++round) {
    std::string a;
    const std::size_t size = random() % 40;
    for (std::size_t i = 0; i < size; ++i)
      a += alphabet[random() % 8 == 0 ? random() % sizeof alphabet : random() % 2];
    std::string b = a;
    for (auto edits = static_cast<int>(random() % 3); edits > 0 && !b.empty(); --edits)
      b[random() % b.size()] = alphabet[random() % sizeof alphabet];
    if (random() % 3 == 0) b.resize(random() % (b.size() + 2), 'a');
    const auto column = static_cast<long long>(random() % 4 == 0 ? random() % 10 : 0);
    ASSERT_EQ(sameGroup(a, b, GroupRule{column}), groupsByDefinition(a, b, column))
        << a << " | " << b;
  }
}

}  // namespace
}  // namespace zumedo
