// SPDX-License-Identifier: MIT
// The sort keys must order lines exactly as the comparisons do: checked on generated lines
// over the bytes that matter (letters of both cases, caret, tilde, punctuation, control bytes,
// bytes of weight 0 and high bytes), in every mode and with several delimiters.
#include "collation/sortkey.h"
#include "collation/unicode_order.h"
#include "collation/weights.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace zumedo {
namespace {

const SortMode kModes[] = {SortMode::Caret,       SortMode::Fox,  SortMode::Bytes,
                           SortMode::XConvention, SortMode::Utf8, SortMode::Latin3};

std::vector<std::string> generatedLines(std::size_t count, unsigned seed) {
  const std::string alphabet =
      std::string("aAbBcCzZ^~09 !',-:.\t\x01", 22) + '\0' + "\x7F\x85\xA0\xD4\xFC\xFD\xFF";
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

std::string fullKey(const Collator& c, const std::string& line) {
  std::string key(sortKeySize(c, line), '\0');
  const std::size_t n =
      writeSortKey(c, line, reinterpret_cast<unsigned char*>(key.data()), key.size());
  EXPECT_EQ(n, key.size());
  return key;
}

int sign(int v) { return (v > 0) - (v < 0); }

int memcmpOrder(const std::string& a, const std::string& b) {
  const int r = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
  if (r != 0) return sign(r);
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

struct KeySetting {
  long long column;
  bool reverse;
};
const KeySetting kKeySettings[] = {{0, false}, {0, true}, {1, false}, {3, true}};

class SortKey : public testing::TestWithParam<unsigned char> {};

// The full keys, column and reverse included, order the lines as compareEntries does, and two
// keys are equal only for one entry; without a column that order is compareLines.
TEST_P(SortKey, FullKeyOrderIsTheOrderOfTheLines) {
  const unsigned char delimiter = GetParam();
  const std::vector<std::string> lines = generatedLines(250, 7 + delimiter);
  for (const SortMode mode : kModes) {
    for (const KeySetting& k : kKeySettings) {
      const Collator c = makeCollator(mode, delimiter, k.column, k.reverse);
      std::vector<std::string> keys;
      for (const std::string& line : lines) keys.push_back(fullKey(c, line));
      for (std::size_t i = 0; i < lines.size(); ++i) {
        for (std::size_t j = 0; j < lines.size(); ++j) {
          const int expected = compareEntries(c, lines[i], lines[j]);
          const bool plain = k.column == 0 && !k.reverse;
          if (memcmpOrder(keys[i], keys[j]) != expected ||
              (plain && expected != compareLines(mode, lines[i], lines[j], delimiter))) {
            ADD_FAILURE() << "mode " << static_cast<int>(mode) << " column " << k.column
                          << " reverse " << k.reverse << ": '" << lines[i] << "' vs '" << lines[j]
                          << "' compare " << expected;
            return;
          }
        }
      }
    }
  }
}

// The first bytes of a key, zero-padded, are the full key's and never contradict the order.
TEST_P(SortKey, PrefixIsTheFullKeysAndNeverContradictsTheOrder) {
  const unsigned char delimiter = GetParam();
  const std::vector<std::string> lines = generatedLines(250, 11 + delimiter);
  for (const SortMode mode : kModes) {
    for (const long long column : {0LL, 1LL, 3LL}) {
      const Collator c = makeCollator(mode, delimiter, column, false);
      std::vector<std::string> prefixes;
      for (const std::string& line : lines) {
        std::string prefix(8, '\x55');
        const bool ended =
            sortKeyBytes(c, line, reinterpret_cast<unsigned char*>(prefix.data()), 8);
        std::string expected = fullKey(c, line);
        EXPECT_EQ(ended, expected.size() < 8) << line;
        expected.resize(8, '\0');
        EXPECT_EQ(prefix, expected) << line;
        prefixes.push_back(prefix);
      }
      for (std::size_t i = 0; i < lines.size(); ++i) {
        for (std::size_t j = 0; j < lines.size(); ++j) {
          const int byPrefix = memcmpOrder(prefixes[i], prefixes[j]);
          const int order = compareEntries(c, lines[i], lines[j]);
          if (byPrefix != 0 && byPrefix != order) {
            ADD_FAILURE() << "mode " << static_cast<int>(mode) << " column " << column << ": '"
                          << lines[i] << "' vs '" << lines[j] << "' compare " << order;
            return;
          }
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Delimiters, SortKey, testing::Values(0, ':', 'a', 'A', ' ', '^'));

struct KeyBytesCase {
  SortMode mode;
  unsigned char delimiter;
  long long column;
  bool reverse;
  std::string_view line;
  std::string_view key;
};

using namespace std::string_view_literals;

const KeyBytesCase kKeyBytesCases[] = {
    // letters; the mark of the weights against the letters' lower-cased (1 below, 2 equal: no
    // weights, 3 above), the weights; the bytes, left out where each weight is one byte's alone
    {SortMode::Caret, 0, 0, false, "a", "A\0\x02\0\0"sv},
    {SortMode::Caret, 0, 0, false, "c^a", "C^A\0\x02\0\0"sv},
    {SortMode::Caret, 0, 0, false, "", "\0\x02\0\0"sv},
    {SortMode::Caret, 0, 0, false, "Ab", "AB\0\x03\x02\x03\0\0"sv},
    {SortMode::Caret, ':', 0, false, "b:a", "B\0\x03\x03\x63\x01\0b:a\0"sv},
    {SortMode::Caret, 0, 0, false, "a\tb", "A\0\x02\0\0"sv},
    {SortMode::Caret, 0, 0, false, "-a", "A\0\x03\x43\x01\0\0"sv},
    // weights that two bytes share: ' and , (68), space and 0xA0 (100), : and others (99)
    {SortMode::Caret, 0, 0, false, "l'a", "LA\0\x03\x17\x44\x01\0l'a\0"sv},
    {SortMode::Caret, 0, 0, false, "a b", "AB\0\x03\x01\x64\x03\0a b\0"sv},
    // weights that end before the bytes, at DEL: the letters' own, or fewer
    {SortMode::Caret, 0, 0, false, "a\x7F", "A\0\x02\0a\x7F\0"sv},
    {SortMode::Caret, 0, 0, false,
     "a\x7F"
     "b",
     "AB\0\x01\x01\0a\x7F"
     "b\0"sv},
    {SortMode::Utf8, 0, 0, false, "a\tb", "A\0\x02\0\0"sv},
    {SortMode::Utf8, 0, 0, false, "a\t\xC3\xA9", "A\0\x02\0\0"sv},
    {SortMode::Latin3, 0, 0, false, "C\0\xFD"sv, "C\0\x03\x06\0\0"sv},
    {SortMode::Bytes, 0, 0, false, "a", "a\0"sv},
    {SortMode::Bytes, ':', 0, false, "b:a", "b\0b:a\0"sv},
    {SortMode::Bytes, 0, 0, true, "a", "\x9E\xFF"sv},
    {SortMode::Bytes, 0, 2, false, "xyab", "ab\0xyab\0"sv},
    {SortMode::Bytes, 0, 5, false, "xy", "\0xy\0"sv},
};

TEST(SortKeyBytes, Cases) {
  for (const KeyBytesCase& k : kKeyBytesCases) {
    SCOPED_TRACE(testing::Message() << "'" << k.line << "'");
    const Collator c = makeCollator(k.mode, k.delimiter, k.column, k.reverse);
    EXPECT_EQ(fullKey(c, std::string(k.line)), k.key);
  }
}

// The key built a byte at a time from the collator's tables, as the format describes it.
std::string segmentsByteByByte(const Collator& c, std::string_view text) {
  std::string key;
  const auto bytesUpTo = [&key, text](unsigned char delimiter) {
    for (const char ch : text) {
      const auto b = static_cast<unsigned char>(ch);
      if (b < 0x20 || (delimiter != 0 && b == delimiter)) break;
      key += ch;
    }
    key += '\0';
  };
  if (c.mode == SortMode::Bytes) {
    bytesUpTo(c.delimiter);
    if (c.delimiter != 0) bytesUpTo(0);
    return key;
  }
  for (const char ch : text) {
    const unsigned char code = c.letterCodes[static_cast<unsigned char>(ch)];
    if (code == kLetterEnds) break;
    if (code != kLetterSkipped) key += static_cast<char>(code);
  }
  key += '\0';
  std::string weights;
  for (const char ch : text) {
    const unsigned char weight = tieBreakWeights[static_cast<unsigned char>(ch)];
    if (weight == 0) break;
    weights += static_cast<char>(weight);
  }
  // The weights that the letters give lower-cased, up to the first 0.
  std::string ofLetters;
  for (std::size_t i = 0; key[i] != '\0'; ++i) {
    const unsigned char weight = tieBreakWeights[toLowerAscii(static_cast<unsigned char>(key[i]))];
    if (weight == 0) break;
    ofLetters += static_cast<char>(weight);
  }
  if (weights == ofLetters) {
    key += '\x02';
  } else {
    key += weights < ofLetters ? '\x01' : '\x03';
    key += weights;
  }
  key += '\0';
  // The bytes are left out when each weight up to the first control byte is one byte's alone.
  bool told = true;
  for (const char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x20) break;
    const auto weight = tieBreakWeights[b];
    const auto sharing = std::count(tieBreakWeights.begin(), tieBreakWeights.end(), weight);
    told = told && weight != 0 && sharing == 1;
  }
  if (told)
    key += '\0';
  else
    bytesUpTo(0);
  return key;
}

// Keys are built several bytes at a time where the bytes allow it: on long runs of letters,
// broken anywhere by other bytes, every key and every prefix of one is the key built a byte
// at a time.
TEST(SortKeyBytes, LongRunsOfLettersGiveTheKeyOfTheFormat) {
  const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const std::string others = std::string("^~09 !',-:.@[`{\t\x01\x7F\x80\xA0\xD4\xFF", 22) + '\0';
  std::string asciiOthers;
  for (const char b : others)
    if (static_cast<unsigned char>(b) < 0x80) asciiOthers += b;
  std::mt19937 random(29);
  for (const SortMode mode : kModes) {
    for (const char delimiter : {'\0', ':', 'a', 'A', ' ', 'z', '^'}) {
      for (const KeySetting setting : kKeySettings) {
        const Collator c = makeCollator(mode, static_cast<unsigned char>(delimiter), setting.column,
                                        setting.reverse);
        for (int n = 0; n < 300; ++n) {
          std::string line;
          const std::size_t length = random() % 41;
          // -e and -l read bytes of 0x80 or more as characters, in an order of their own.
          const std::string& kinds = readsCharacters(mode) ? asciiOthers : others;
          for (std::size_t i = 0; i < length; ++i)
            line += random() % 8 != 0 ? letters[random() % letters.size()]
                                      : kinds[random() % kinds.size()];
          std::string expected = segmentsByteByByte(c, columnText(line, setting.column));
          if (setting.column > 0) expected += segmentsByteByByte(c, line);
          std::string complemented = expected;
          if (setting.reverse)
            for (char& b : complemented) b = static_cast<char>(~b);
          ASSERT_EQ(fullKey(c, line), complemented) << "'" << line << "'";
          for (std::size_t limit = 1; limit <= expected.size() + 1; ++limit) {
            std::string prefix(limit, '\x55');
            const bool ended =
                sortKeyBytes(c, line, reinterpret_cast<unsigned char*>(prefix.data()), limit);
            std::string want = expected.substr(0, limit);
            want.resize(limit, '\0');
            ASSERT_EQ(prefix, want) << "'" << line << "', " << limit << " bytes";
            ASSERT_EQ(ended, expected.size() < limit) << "'" << line << "', " << limit << " bytes";
          }
        }
      }
    }
  }
}

// The key start built sixteen letters at a time is the general key's first sixteen bytes, for
// every length around the segments' bounds, and it is taken for every text of letters and
// carets where the collator allows it.
TEST(LetterKeyStart, IsTheStartOfTheKeyAndTakesEveryTextOfLettersAndCarets) {
  const std::string letters = "abcjsuxyzABCJSUXYZ^^";
  const std::string others = std::string("~09 !',-:.@[`{\t\x01\x7F\x80\xA0\xD4\xFF", 22) + '\0';
  std::mt19937 random(31);
  for (const SortMode mode : kModes) {
    for (const char delimiter : {'\0', ':', 'a', 'A', ' ', '^', '\t'}) {
      for (const long long column : {0LL, 2LL}) {
        const Collator c = makeCollator(mode, static_cast<unsigned char>(delimiter), column, false);
        // Allowed where every letter and the caret stand for themselves in the letter key.
        bool allowed = mode != SortMode::Bytes && column == 0 && c.letterCodes['^'] == '^';
        for (const char letter : letters)
          if (c.letterCodes[static_cast<unsigned char>(letter)] !=
              toUpperAscii(static_cast<unsigned char>(letter)))
            allowed = false;
        ASSERT_EQ(c.plainLetterKeys, allowed);
        for (int n = 0; n < 400; ++n) {
          std::string line;
          const std::size_t length = random() % 24;
          const bool plain = random() % 2 == 0;
          for (std::size_t i = 0; i < length; ++i)
            line += plain || random() % 6 != 0 ? letters[random() % letters.size()]
                                               : others[random() % others.size()];
          const bool lettersOnly =
              line.substr(0, 16).find_first_not_of(letters) == std::string::npos;
          std::uint64_t key[2] = {1, 1};
          bool ended = false;
          const bool built = letterKeyStart(c, line, key, ended);
          ASSERT_EQ(built, allowed && lettersOnly) << "'" << line << "'";
          if (!built) continue;
          unsigned char want[16];
          const bool wantEnded = sortKeyBytes(c, line, want, 16);
          std::uint64_t wantKey[2];
          for (int half = 0; half < 2; ++half) {
            std::memcpy(&wantKey[half], want + 8 * half, 8);
            wantKey[half] = __builtin_bswap64(wantKey[half]);
          }
          ASSERT_EQ(key[0], wantKey[0]) << "'" << line << "'";
          ASSERT_EQ(key[1], wantKey[1]) << "'" << line << "'";
          ASSERT_EQ(ended, wantEnded) << "'" << line << "'";
        }
      }
    }
  }
}

TEST(SortKeyBytes, TooSmallABufferIsLeftAloneAndTheSizeReported) {
  const Collator c = makeCollator(SortMode::Caret, 0, 0, false);
  unsigned char key[4] = {7, 7, 7, 7};
  EXPECT_EQ(writeSortKey(c, "abc", key, sizeof key), 7u);
  EXPECT_EQ(key[0], 7);
  EXPECT_EQ(key[3], 7);
}

TEST(ColumnText, ShorterLineHasEmptyColumn) {
  EXPECT_EQ(columnText("abcdef", 2), "cdef");
  EXPECT_EQ(columnText("ab", 2), "");
  EXPECT_EQ(columnText("a", 5), "");
  EXPECT_EQ(columnText("abc", 0), "abc");
  EXPECT_EQ(columnText("abc", -4), "abc");
}

TEST(CompareEntries, ColumnFirstThenWholeLineThenReverse) {
  const Collator column = makeCollator(SortMode::Caret, 0, 2, false);
  const Collator reverse = makeCollator(SortMode::Caret, 0, 2, true);
  EXPECT_EQ(compareEntries(column, "zza", "aab"), -1);
  EXPECT_EQ(compareEntries(column, "xxa", "aaa"), 1);
  EXPECT_EQ(compareEntries(reverse, "xxa", "aaa"), -1);
  EXPECT_EQ(compareEntries(column, "ab\tc", "ab\td"), 0);
  EXPECT_EQ(compareEntries(makeCollator(SortMode::Caret, 0, 5, false), "ab", "zz"),
            -1);  // both columns empty
}

// The letter table belongs to the collator: two collators with different delimiters give
// their own orders side by side.
TEST(Collator, DelimitersOfTwoCollatorsDoNotMeet) {
  const Collator colon = makeCollator(SortMode::Caret, ':', 0, false);
  const Collator none = makeCollator(SortMode::Caret, 0, 0, false);
  EXPECT_EQ(compareEntries(colon, "ab:z", "abc"), -1);  // key "AB" before "ABC"
  EXPECT_EQ(compareEntries(none, "ab:z", "abc"), 1);    // letters "ABZ" after "ABC"
  EXPECT_EQ(compareEntries(colon, "ab:z", "abc"), -1);
}

// Long texts that share their start beyond ASCII are compared from a character that no level
// reaches back across, and the first bytes of a long text's key are made from its start: both
// must agree with the full keys, whatever stands where they share their start. The pieces hold
// combining marks, contractions that a starter goes on (l and the middle dot, Thai vowels and
// consonants), marks that begin contractions, invalid bytes, delimiters and DEL.
TEST(SharedCharacters, ComparisonsAndKeyStartsAgreeWithTheFullKeys) {
  struct Setting {
    SortMode mode;
    unsigned char delimiter;
    std::vector<std::string> pieces;
  };
  const std::vector<std::string> utf8 = {"\xD0\xB0",
                                         "\xD0\xB8",
                                         "\xD0\x98",
                                         "\xCC\x86",
                                         "\xCC\x81",
                                         "\xCC\xA3",
                                         "l",
                                         "L",
                                         "\xC2\xB7",
                                         "\xE0\xB9\x80",
                                         "\xE0\xB8\x81",
                                         "\xE0\xBD\xB1",
                                         "\xE0\xBD\xB2",
                                         "\xC4",
                                         "\xBF",
                                         "c^",
                                         "e",
                                         "E",
                                         " ",
                                         "-",
                                         ":",
                                         "\x7F",
                                         "\xC3\xA9",
                                         "\xE4\xB8\x80"};
  const std::vector<std::string> latin3 = {"\xE6", "\xC6", "\xB7", "l", "\xA5", "\xE9",
                                           "a",    "A",    " ",    ":", "\xFF", "\x7F"};
  const Setting settings[] = {
      {SortMode::Utf8, 0, utf8}, {SortMode::Utf8, ':', utf8}, {SortMode::Latin3, 0, latin3}};
  std::mt19937 random(8);
  for (const Setting& s : settings) {
    SCOPED_TRACE(static_cast<int>(s.mode));
    const Collator c = makeCollator(s.mode, s.delimiter, 0, false);
    const auto pieces = [&](std::size_t count) {
      std::string text;
      for (std::size_t k = 0; k < count; ++k) text += s.pieces[random() % s.pieces.size()];
      return text;
    };
    int failures = 0;
    for (int round = 0; round < 300 && failures < 5; ++round) {
      const std::string start = pieces(20 + random() % 200);
      std::vector<std::string> lines;
      for (int k = 0; k < 8; ++k) lines.push_back(start + pieces(random() % 4));
      for (const std::string& a : lines) {
        const std::string key = fullKey(c, a);
        for (const std::size_t limit : {16u, 64u, 128u}) {
          std::string bytes(limit, '\0');
          sortKeyBytes(c, a, reinterpret_cast<unsigned char*>(bytes.data()), limit);
          std::string expected = key.substr(0, limit);
          expected.resize(limit, '\0');
          if (bytes != expected) {
            ++failures;
            ADD_FAILURE() << "the first " << limit << " key bytes of '" << a << "'";
          }
        }
        for (const std::string& b : lines) {
          if (sign(compareEntries(c, a, b)) != memcmpOrder(key, fullKey(c, b))) {
            ++failures;
            ADD_FAILURE() << "'" << a << "' against '" << b << "'";
          }
        }
      }
    }
  }
}

// The first bytes of a long text's key come from the letters of its start's characters when
// they make them all and no level of what follows reaches back into them: whatever follows
// the letters that fill the bytes (a mark that makes another letter of the one before, as
// the breve makes й of и, a middle dot after an l, a mark that begins contractions, a Thai
// consonant after a prevowel, a delimiter, DEL, a tab), the bytes are those of the full key.
TEST(SharedCharacters, KeyStartsFromLettersEndWhereNothingReachesBack) {
  const std::vector<std::string> alone = {"\xD0\xB0", "\xD0\xB8", "\xD0\x98", "e",
                                          "E",        "l",        "\xC3\xA9", "-"};
  const std::vector<std::string> followers = {
      "\xCC\x86", "\xCC\x81", "\xCC\xA3", "\xC2\xB7", "\xE0\xBD\xB1", "\xE0\xB8\x81",
      ":",        "\x7F",     "\t",       "\xC4",     "\xE4\xB8\x80", ""};
  std::mt19937 random(12);
  for (const SortMode mode : {SortMode::Utf8, SortMode::Latin3}) {
    for (const char delimiter : {'\0', ':'}) {
      SCOPED_TRACE(testing::Message() << static_cast<int>(mode) << " " << delimiter);
      const Collator c = makeCollator(mode, static_cast<unsigned char>(delimiter), 0, false);
      for (std::size_t before = 0; before < 40; ++before) {
        for (const std::string& follower : followers) {
          std::string text;
          // Four bytes of letters for each и: 4 and 16 of them fill the bytes exactly.
          for (std::size_t k = 0; k < before; ++k)
            text += before % 4 == 0 ? alone[1] : alone[random() % alone.size()];
          if (before > 0 && random() % 2 == 0) text += random() % 2 == 0 ? "\xD0\xB8" : "l";
          text += mode == SortMode::Latin3 && follower.size() > 1 ? "\xB7" : follower;
          for (std::size_t k = 0; k < 60; ++k) text += alone[random() % alone.size()];
          const std::string key = fullKey(c, text);
          for (const std::size_t limit : {16u, 64u}) {
            std::string bytes(limit, '\0');
            sortKeyBytes(c, text, reinterpret_cast<unsigned char*>(bytes.data()), limit);
            std::string expected = key.substr(0, limit);
            expected.resize(limit, '\0');
            EXPECT_EQ(bytes, expected) << "the first " << limit << " key bytes of '" << text << "'";
          }
        }
      }
    }
  }
}

// The first bytes of the key of a long run of characters beyond ASCII come from the first of
// its elements when they give them all: runs of letters, marks (some of which begin
// contractions that later ones complete), ignorable punctuation, ideographs and invalid bytes,
// long and mostly without letters, each have the first bytes of their full key.
TEST(SharedCharacters, KeyStartsOfLongRunsAreThoseOfTheFullKeys) {
  const std::vector<std::string> letters = {"\xD0\xB8",     "\xC3\xA9",     "\xE0\xBD\x80",
                                            "\xE4\xB8\x80", "\xE0\xB9\x80", "\xE0\xB8\x81"};
  const std::vector<std::string> others = {"\xCC\x86",     "\xCC\x81",     "\xE0\xBD\xB1",
                                           "\xE0\xBD\xB2", "\xE0\xBD\xB4", "\xE0\xBE\x80",
                                           "\xC2\xB7",     "\xE2\x80\x94", "\xC4"};
  std::mt19937 random(13);
  const Collator c = makeCollator(SortMode::Utf8, 0, 0, false);
  // Letters with many marks: a start of 154 bytes that gives seven letters and 70 accents, more
  // than 16 bytes of key, then twenty letters, which the first bytes are made of.
  std::string marked;
  for (int k = 0; k < 7; ++k) {
    marked += "a";
    for (int m = 0; m < 10; ++m) marked += "\xCC\x86";
  }
  marked += std::string(20, 'z');
  EXPECT_EQ(fullKey(c, marked).substr(0, 16), "AAAAAAAZZZZZZZZZ");
  std::string start(16, '\0');
  sortKeyBytes(c, marked, reinterpret_cast<unsigned char*>(start.data()), 16);
  EXPECT_EQ(start, "AAAAAAAZZZZZZZZZ");
  EXPECT_EQ(compareEntries(c, marked, "aaaaaaab"), 1);
  for (int round = 0; round < 200; ++round) {
    // From every letter to one in a hundred.
    const unsigned share = 1 + static_cast<unsigned>(round % 100);
    std::string text = "a";
    const std::size_t length = 200 + random() % 400;
    for (std::size_t k = 0; k < length; ++k)
      text += random() % 100 < share ? letters[random() % letters.size()]
                                     : others[random() % others.size()];
    const std::string key = fullKey(c, text);
    for (const std::size_t limit : {16u, 64u}) {
      std::string bytes(limit, '\0');
      sortKeyBytes(c, text, reinterpret_cast<unsigned char*>(bytes.data()), limit);
      std::string expected = key.substr(0, limit);
      expected.resize(limit, '\0');
      EXPECT_EQ(bytes, expected) << "the first " << limit << " key bytes, round " << round;
    }
  }
}

// Lines that share a letter and a long run of marks (one cluster, which no place within can
// cut) and differ after it are compared from where they differ when both can be cut there:
// the comparisons must agree with the full keys whatever follows the run, a starter, a mark
// (of a lower class than the run's, or one that goes on with a contraction that a mark of the
// run begins), a middle dot after an l, a Thai consonant after a prevowel, an invalid byte, a
// delimiter, DEL, or nothing.
TEST(SharedCharacters, RunsOfMarksAreComparedFromWhereTheyDiffer) {
  const std::vector<std::string> marks = {"\xCC\x81", "\xCC\xA3",     "\xCC\xA7",
                                          "\xCC\xB4", "\xE0\xBD\xB1", "\xE0\xBD\xB2"};
  const std::vector<std::string> ends = {"",
                                         "a",
                                         "b",
                                         "B",
                                         "\xD0\xB0",
                                         "\xCC\xB4",
                                         "\xCC\x81",
                                         "\xE0\xBD\xB2",
                                         "\xE0\xBD\xB4",
                                         "\xE0\xBE\x80",
                                         "\xC2\xB7",
                                         "l",
                                         "l\xC2\xB7",
                                         "\xE0\xB9\x80",
                                         "\xE0\xB8\x81",
                                         "\xC4",
                                         ":",
                                         "\x7F",
                                         " a",
                                         "\xC3\xA9"};
  std::mt19937 random(10);
  for (const char delimiter : {'\0', ':'}) {
    SCOPED_TRACE(static_cast<int>(delimiter));
    const Collator c =
        makeCollator(SortMode::Utf8, static_cast<unsigned char>(delimiter), 0, false);
    for (const char* const base : {"a", "l", "\xE0\xB9\x80"}) {
      std::string start = base;
      for (int k = 0; k < 200; ++k) start += marks[random() % marks.size()];
      std::vector<std::string> lines;
      for (const std::string& end : ends) {
        lines.push_back(start + end);
        lines.push_back(start + end + ends[random() % ends.size()]);
      }
      for (const std::string& a : lines) {
        const std::string key = fullKey(c, a);
        for (const std::string& b : lines)
          EXPECT_EQ(sign(compareEntries(c, a, b)), memcmpOrder(key, fullKey(c, b)))
              << "'" << a.substr(start.size()) << "' against '" << b.substr(start.size()) << "'";
      }
    }
  }
}

}  // namespace
}  // namespace zumedo
