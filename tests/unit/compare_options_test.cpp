// SPDX-License-Identifier: MIT
// The comparison's options: what each leaves out or reads otherwise, in a table of cases, and
// on generated lines that the keys, their first chunks, the grouping and its hash agree with
// the comparison in every notation.
#include "collation/key_chunk.h"
#include "collation/sortkey.h"
#include "collation/unicode_order.h"
#include "store/group_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <memory_resource>
#include <random>
#include <string>
#include <vector>

namespace zumedo {
namespace {

CompareOptions optionsOf(const std::string& names) {
  CompareOptions o;
  o.ignoreCase = names.find('c') != std::string::npos;
  o.ignoreAccents = names.find('a') != std::string::npos;
  o.ignorePunctuation = names.find('p') != std::string::npos;
  o.numeric = names.find('n') != std::string::npos;
  o.reverseLetters = names.find('r') != std::string::npos;
  return o;
}

int sign(int v) { return (v > 0) - (v < 0); }

struct Case {
  SortMode mode;
  // c: ignoreCase, a: ignoreAccents, p: ignorePunctuation, n: numeric, r: reverseLetters
  const char* options;
  std::string a;
  std::string b;
  int order;
};

// Texts in caret form, as the comparison sees them (UTF-8 letters beyond ASCII in -e).
const Case kCases[] = {
    // Case: equal with the option, lower case first without it.
    {SortMode::Utf8, "", "kato", "Kato", -1},
    {SortMode::Utf8, "c", "kato", "Kato", 0},
    {SortMode::Utf8, "c", "KATO", "Kato", 0},
    {SortMode::Caret, "c", "KATO", "kato", 0},
    {SortMode::XConvention, "c", "c^apo", "C^APO", 0},
    {SortMode::Fox, "c", "Zumi", "zumi", 0},
    {SortMode::Latin3, "c", "\xC9lan", "\xE9lan", 0},
    {SortMode::Utf8, "c", "\xC3\x89lan", "\xC3\xA9lan", 0},  // Élan, élan
    {SortMode::Utf8, "c", "kato", "kata", 1},                // letters still decide
    {SortMode::Utf8, "c", "\xCE\xA3", "\xCF\x83", 0},        // Σ σ
    // Byte order folds ASCII letters to upper case, as sort -f does.
    {SortMode::Bytes, "", "a", "B", 1},
    {SortMode::Bytes, "c", "a", "B", -1},
    {SortMode::Bytes, "c", "abc", "ABC", 0},
    {SortMode::Bytes, "c", "a_", "A[", 1},  // '_' after 'Z', as upper case sees it
    // Accents: é = e; ĉ stays a letter of its own.
    {SortMode::Utf8, "", "\xC3\xA9lan", "elan", 1},
    {SortMode::Utf8, "a", "\xC3\xA9lan", "elan", 0},
    {SortMode::Utf8, "a", "\xC3\xA9lan", "Elan", -1},  // case still counts
    {SortMode::Utf8, "ac", "\xC3\xA9lan", "Elan", 0},
    {SortMode::Utf8, "ac", "c^u", "cu", 1},
    {SortMode::Utf8, "a", "e\xCC\x81lan", "\xC3\xA9lan", 0},  // decomposed
    {SortMode::Caret, "a", "kato", "Kato", -1},               // nothing to leave out here
    // Punctuation: distinct unless the option is given.
    {SortMode::Utf8, "", "l'amo", "lamo", 1},
    {SortMode::Utf8, "c", "l'amo", "lamo", 1},
    {SortMode::Utf8, "p", "l'amo", "lamo", 0},
    {SortMode::Utf8, "p",
     "l\xE2\x80\x99"
     "amo",
     "lamo", 0},  // l’amo
    {SortMode::Utf8, "p", "l'amo", "Lamo", -1},
    {SortMode::Utf8, "pc", "l'amo", "Lamo", 0},
    {SortMode::Caret, "p", "la mo", "lamo", 0},
    {SortMode::Bytes, "p", "l'amo", "lamo", 0},
    // Numbers by value, whatever their length.
    {SortMode::Utf8, "", "c^apitro 10", "c^apitro 9", -1},
    {SortMode::Utf8, "n", "c^apitro 10", "c^apitro 9", 1},
    {SortMode::Utf8, "n", "2", "10", -1},
    {SortMode::Utf8, "n", "10", "100", -1},
    {SortMode::Utf8, "n", "99", "100", -1},
    {SortMode::Utf8, "n", "7", "07", -1},  // more leading zeros later
    {SortMode::Utf8, "n", "07", "8", -1},  // but the value first
    {SortMode::Utf8, "n", "0", "00", -1},
    {SortMode::Utf8, "n", "0", "1", -1},
    {SortMode::Utf8, "n", "x9", "xa", -1},  // digits before letters
    {SortMode::Utf8, "n", "a1b", "a1", 1},
    {SortMode::Utf8, "n", "a2b", "a10", -1},
    {SortMode::Utf8, "n", "123456789", "99999999", 1},  // nine digits against eight
    {SortMode::Utf8, "n", "1234567890", "999999999", 1},
    {SortMode::Utf8, "n", std::string(70, '9'), "1" + std::string(70, '0'), -1},
    {SortMode::Utf8, "n", "-5", "3", 1},        // no sign: 5 > 3
    {SortMode::Utf8, "n", "1.5", "1.10", -1},   // no decimal point: 5 < 10
    {SortMode::Utf8, "n", "1,000", "999", -1},  // no thousands separator: 1 < 999
    {SortMode::Caret, "n", "x10", "x9", 1},
    {SortMode::XConvention, "n", "cx10", "cx9", 1},
    {SortMode::Fox, "n", "p10", "p9", 1},
    {SortMode::Latin3, "n", "p10", "p9", 1},
    {SortMode::Bytes, "n", "p10", "p9", 1},
    {SortMode::Bytes, "n", "p10", "pa", -1},
    // Decimal digits of other scripts in -e, by value: fullwidth and Arabic-Indic.
    {SortMode::Utf8, "n", "x\xEF\xBC\x91\xEF\xBC\x90", "x9", 1},  // x１０ > x9
    {SortMode::Utf8, "n", "x\xD9\xA2", "x10", -1},                // x٢ < x10
    {SortMode::Utf8, "n", "x\xD9\xA1\xD9\xA2", "x12", 1},         // x١٢ after x12 (weights)
    {SortMode::Utf8, "n", "x\xD9\xA1\xD9\xA2", "x13", -1},
    {SortMode::Utf8, "n", "x\xEF\xBC\x97", "x7", 1},  // equal value, told apart by the weights
    // A digit run that a delimiter or a control byte ends.
    {SortMode::Utf8, "n", "10 b", "9 a", 1},
    {SortMode::Caret, "n", "a5x12", "a5x9", 1},
    {SortMode::Caret, "n", "12\t5", "12\t40", 0},
    // Without options nothing changes: the bytes still break the last ties.
    {SortMode::Utf8, "", "l'amo", "l,amo", -1},
    {SortMode::Utf8, "c", "l'amo", "l,amo", 0},
    // A tergo: the last letter first, a caret pair or a UTF-8 character with its marks whole.
    {SortMode::Caret, "r", "Geu^zo", "rato", 1},          // o-z-ŭ against o-t-a
    {SortMode::Caret, "r", "bato", "kato", -1},           // o-t-a-b against o-t-a-k
    {SortMode::Caret, "r", "abc^", "abc", 1},             // ĉ after c
    {SortMode::Caret, "r", "ac^", "bc", 1},               // ĉ after c, before a or b count
    {SortMode::Utf8, "r", "ab\xC3\xA9", "abe", 1},        // é whole, after e
    {SortMode::Utf8, "r", "ae\xCC\x81", "be", -1},        // e with U+0301 whole: a before b
    {SortMode::Utf8, "r", "ae\xCC\x81", "a\xC3\xA9", 0},  // canonically equivalent
    {SortMode::Latin3, "r", "a\xE9", "be", -1},           // é of Latin-3, one byte: a before b
    {SortMode::Bytes, "r", "ab", "ba", 1},                // b before a against a before b
    {SortMode::Utf8, "r", "kato", "Kato", -1},            // the lower case first, as forward
    {SortMode::Utf8, "rc", "kato", "KATO", 0},
    {SortMode::Utf8, "rp", "ab-c", "a-bc", 0},   // the punctuation left out wherever it is
    {SortMode::Utf8, "rn", "a10", "b9", 1},      // a number whole and by its value: 10 > 9
    {SortMode::Utf8, "r", "a10", "b9", -1},      // else digit by digit: 0 before 9
    {SortMode::Utf8, "r", "ab\tc", "ab\td", 0},  // a control byte still ends the comparison
};

TEST(CompareOptions, CasesInATable) {
  for (const Case& c : kCases) {
    const Collator collator = makeCollator(c.mode, 0, 0, false, optionsOf(c.options));
    EXPECT_EQ(compareEntries(collator, c.a, c.b), c.order)
        << static_cast<int>(c.mode) << " " << c.options << ": " << c.a << " | " << c.b;
    EXPECT_EQ(compareEntries(collator, c.b, c.a), -c.order) << c.a << " | " << c.b;
  }
}

TEST(CompareOptions, DelimiterEndsTheNumber) {
  const Collator c = makeCollator(SortMode::Caret, '5', 0, false, optionsOf("n"));
  // The letters end at the delimiter 5: "1" and "1" tie there, the weights decide.
  EXPECT_EQ(compareEntries(c, "154", "19"), -1);
  const Collator plain = makeCollator(SortMode::Caret, ' ', 0, false, optionsOf("n"));
  EXPECT_EQ(compareEntries(plain, "9 b", "10 a"), -1);
}

std::string fullKey(const Collator& c, const std::string& line) {
  std::string key(sortKeySize(c, line), '\0');
  writeSortKey(c, line, reinterpret_cast<unsigned char*>(key.data()), key.size());
  return key;
}

int memcmpOrder(const std::string& a, const std::string& b) {
  const int r = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
  if (r != 0) return sign(r);
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

TEST(CompareOptions, TenThousandDigits) {
  const Collator c = makeCollator(SortMode::Utf8, 0, 0, false, optionsOf("n"));
  std::string big(10001, '7');
  big[0] = 'x';
  std::string last = big;
  last.back() = '8';
  std::string longer = big;
  longer.push_back('0');
  std::string zeros(15001, '7');
  zeros[0] = 'x';
  std::fill(zeros.begin() + 1, zeros.begin() + 5001, '0');
  EXPECT_EQ(compareEntries(c, big, last), -1);
  EXPECT_EQ(compareEntries(c, last, longer), -1);
  EXPECT_EQ(compareEntries(c, big, zeros), -1);   // equal value, more zeros later
  EXPECT_EQ(compareEntries(c, zeros, last), -1);  // but the value first
  EXPECT_EQ(memcmpOrder(fullKey(c, big), fullKey(c, last)), -1);
  EXPECT_EQ(memcmpOrder(fullKey(c, zeros), fullKey(c, longer)), -1);
  // The key takes a byte a digit and a few more.
  EXPECT_LT(fullKey(c, big).size(), 2 * big.size() + 16);
}

// Texts whose keys are the longest for their length, lone digits and zeros between letters,
// have the same keys and order whether they are built in a room of their own or into an
// array.
TEST(CompareOptions, KeysOfManyShortNumbers) {
  for (const SortMode mode : {SortMode::Caret, SortMode::Bytes, SortMode::Utf8}) {
    const Collator c = makeCollator(mode, 0, 0, false, optionsOf("n"));
    for (std::size_t n = 1; n < 60; ++n) {
      std::string zeros;
      std::string ones;
      for (std::size_t i = 0; i < n; ++i) {
        zeros.push_back(i % 2 == 0 ? '0' : 'a');
        ones.push_back(i % 2 == 0 ? '1' : 'a');
      }
      std::pmr::vector<unsigned char> whole;
      appendOptionKey(c, zeros, whole);
      unsigned char room[256];
      const std::size_t size = putOptionKey(c, zeros, room, sizeof room);
      ASSERT_EQ(size, whole.size()) << n;
      ASSERT_EQ(std::memcmp(room, whole.data(), size), 0) << n;
      EXPECT_EQ(compareEntries(c, zeros, ones), -1) << n;
      EXPECT_EQ(memcmpOrder(fullKey(c, zeros), fullKey(c, ones)), -1) << n;
    }
  }
}

// The keys of short lines put together from their characters' parts are those of the general
// builder under every set of options.
TEST(CompareOptions, KeysOfPartsAreThoseOfTheLevels) {
  const std::shared_ptr<const CharacterKeys> parts = makeCharacterKeys();
  const std::vector<std::string> pieces = {
      "a",        "A",        "k",  "z",        "^",        "0",        "7",
      "07",       "1",        "9",  " ",        "'",        "-",        "\xC3\xA9",
      "\xC3\x89", "\xC3\x9F", "ss", "\xCE\xA3", "\xCF\x83", "\xD0\x99", "\xE2\x80\x99",
      "\xC2\xB2", "\xC2\xB7", "l"};
  std::mt19937 random(35);
  std::size_t made = 0;
  for (const char* names : {"c", "a", "p", "n", "ca", "cp", "cn", "capn"}) {
    const CompareOptions options = optionsOf(names);
    for (int n = 0; n < 800; ++n) {
      std::vector<char> built = {'\xC3', '\xA9'};  // one character beyond ASCII at least
      for (std::size_t k = random() % 7; k > 0; --k) {
        const std::string& piece = pieces[random() % pieces.size()];
        built.insert(built.end(), piece.begin(), piece.end());
      }
      const std::string text(built.begin(), built.end());
      std::array<std::byte, 1024> bytes;
      std::pmr::monotonic_buffer_resource arena(bytes.data(), bytes.size());
      std::pmr::vector<unsigned char> expected(&arena);
      appendUnicodeKey(SortMode::Utf8, 0, text, UnicodeLevels::Key, expected, SIZE_MAX, options);
      std::string got(expected.size() + 8, '\x55');
      const std::size_t size =
          putKeyOfParts(*parts, SortMode::Utf8, 0, text,
                        reinterpret_cast<unsigned char*>(got.data()), got.size(), options);
      if (size == SIZE_MAX) continue;
      ++made;
      got.resize(std::min(size, got.size()));
      ASSERT_EQ(got, std::string(expected.begin(), expected.end())) << names << " '" << text << "'";
    }
  }
  EXPECT_GT(made, 3000u) << "most of these texts are made of parts";
}

// Lines over the bytes that the options concern: both cases, digit runs, punctuation, spaces,
// carets, accented and other letters and digits of -e, control bytes.
std::vector<std::string> generatedLines(std::size_t count, unsigned seed, bool characters) {
  std::vector<std::string> pieces = {"a",  "A",  "k",  "K", "z", "^", "~", "0", "1",  "9",
                                     "00", "07", "10", " ", "'", ",", "-", ".", "\t", "x"};
  if (characters) {
    for (const char* p :
         {"\xC3\xA9", "\xC3\x89", "e\xCC\x81", "\xC5\x9D", "\xC3\x9F", "\xEF\xBC\x97", "\xD9\xA3",
          "\xE2\x80\x99", "\xCF\x83", "\xCE\xA3", "7\xCC\x81"})
      pieces.push_back(p);
  } else {
    for (const char* p : {"\x85", "\xA0", "\xD4", "\xFC", "\xFF"}) pieces.push_back(p);
  }
  std::mt19937 random(seed);
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < count; ++i) {
    std::string line;
    const std::size_t length = random() % 8;
    for (std::size_t j = 0; j < length; ++j) line += pieces[random() % pieces.size()];
    // Long runs of letters as well, for the keys made at once.
    if (random() % 4 == 0) line = std::string(random() % 20, static_cast<char>('a' + random() % 3));
    lines.push_back(line);
  }
  return lines;
}

const SortMode kModes[] = {SortMode::Caret,       SortMode::Fox,  SortMode::Bytes,
                           SortMode::XConvention, SortMode::Utf8, SortMode::Latin3};
// r: a tergo, alone and with the others.
const char* const kOptionSets[] = {"c", "a", "p", "n", "cn", "capn", "r", "rc", "rn", "rcapn"};

// memcmp of the keys is the comparison; the first chunk of a key is its first 16 bytes; keys
// are prefix-free; two lines are one group exactly when they compare equal, and then their
// group hashes agree.
TEST(CompareOptions, KeysChunksAndGroupsFollowTheComparison) {
  const HashKey hashKey{0x0123456789ABCDEFull, 0xFEDCBA9876543210ull};
  for (const SortMode mode : kModes)
    for (const char* names : kOptionSets)
      for (const int delimiterByte : {0, 0x6B}) {  // none, k (in either case)
        const auto delimiter = static_cast<unsigned char>(delimiterByte);
        const CompareOptions options = optionsOf(names);
        for (const bool reverse : {false, true}) {
          const Collator c = makeCollator(mode, delimiter, 0, reverse, options);
          RunSettings settings;
          settings.sortMode = mode;
          settings.keyDelimiter = delimiter;
          settings.reverse = reverse;
          settings.compare = options;
          const GroupRule rule = groupRuleFor(settings, c);
          const std::vector<std::string> lines = generatedLines(
              90, static_cast<unsigned>(static_cast<int>(mode) * 131 + delimiter + reverse),
              readsCharacters(mode));
          std::vector<std::string> keys;
          for (const std::string& line : lines) {
            keys.push_back(fullKey(c, line));
            std::uint64_t chunk[2];
            fillKeyChunk(c, line, 0, chunk);
            std::string first = keys.back().substr(0, 16);
            first.resize(16, reverse ? '\xFF' : '\0');
            unsigned char expected[16];
            std::memcpy(expected, first.data(), 16);
            std::uint64_t words[2];
            std::memcpy(&words[0], expected, 8);
            std::memcpy(&words[1], expected + 8, 8);
            ASSERT_EQ(chunk[0], __builtin_bswap64(words[0])) << names << " " << line;
            ASSERT_EQ(chunk[1], __builtin_bswap64(words[1])) << names << " " << line;
          }
          for (std::size_t i = 0; i < lines.size(); ++i)
            for (std::size_t j = 0; j < lines.size(); ++j) {
              const int order = compareEntries(c, lines[i], lines[j]);
              ASSERT_EQ(memcmpOrder(keys[i], keys[j]), order)
                  << static_cast<int>(mode) << " " << names << ": " << lines[i] << " | "
                  << lines[j];
              if (keys[i] != keys[j]) {
                const std::size_t n = std::min(keys[i].size(), keys[j].size());
                ASSERT_NE(keys[i].substr(0, n), keys[j].substr(0, n)) << "prefix";
              }
              if (reverse) continue;
              const bool same = sameGroup(lines[i], lines[j], rule);
              ASSERT_EQ(same, order == 0) << names << ": " << lines[i] << " | " << lines[j];
              if (same) {
                ASSERT_EQ(hashOfGroup(hashKey, lines[i], rule),
                          hashOfGroup(hashKey, lines[j], rule));
              }
            }
        }
      }
}

// The options merge what they leave out, so that some lines do merge: a test that could not
// fail otherwise.
TEST(CompareOptions, SomeGeneratedLinesMerge) {
  const Collator c = makeCollator(SortMode::Utf8, 0, 0, false, optionsOf("cap"));
  const Collator plain = makeCollator(SortMode::Utf8, 0, 0, false, CompareOptions{});
  const std::vector<std::string> lines = generatedLines(300, 5, true);
  std::size_t merged = 0;
  for (std::size_t i = 0; i < lines.size(); ++i)
    for (std::size_t j = i + 1; j < lines.size(); ++j)
      merged += compareEntries(c, lines[i], lines[j]) == 0 &&
                compareEntries(plain, lines[i], lines[j]) != 0;
  EXPECT_GT(merged, 0u);
}

}  // namespace
}  // namespace zumedo
