// SPDX-License-Identifier: MIT
// The C library through its public header only: sort keys against the comparison, the
// conversions, every error code, and whole runs in one process, on two threads at once and
// through a pipe, against the program run as separate processes.
#include "zumedo/zumedo.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::string_literals;

// Checks the library's sort keys, comparison, conversions and whole runs against each other and
// against output of the program. optionsFor fills a zumedo_options, which a Collator turns into a
// handle for sortKey and compare, or which sortFile hands to zumedo_sort_fd. The key tests require
// memcmpOrder of two keys to equal compare of their texts over generated pairs. The run tests
// mostly write an input into a TempDir, sort it through the library and through runProgram, and
// compare the bytes. The generators take fixed seeds, so a failing pair or line comes back on the
// next run.
const int kNotations[] = {ZUMEDO_CARET, ZUMEDO_FOX,  ZUMEDO_BYTES,
                          ZUMEDO_X,     ZUMEDO_UTF8, ZUMEDO_LATIN3};

// A collator freed at the end of the scope.
struct Collator {
  // Null until creation succeeds, so the destructor then frees null, which
  // EveryCallChecksItsArguments does too. The struct owns the handle, and a copy would free it
  // twice, so the tests build each Collator in place and pass only `handle` on.
  zumedo_collator* handle = nullptr;
  explicit Collator(const zumedo_options& options) {
    // EXPECT and not ASSERT, because a fatal GoogleTest assertion returns from the function and
    // cannot stand in a constructor. The test therefore goes on after a failure here.
    EXPECT_EQ(zumedo_collator_new(&options, &handle), ZUMEDO_OK);
  }
  ~Collator() { zumedo_collator_free(handle); }
};

// zumedo_options_init runs before any field is set, so fields without a parameter here, such as
// `size`, `threads` or `keys`, hold the library's defaults. Tests that need those set them on the
// returned copy.
zumedo_options optionsFor(int notation, int reverse = 0, long long column = 0,
                          unsigned char delimiter = 0, int outputMode = ZUMEDO_ALL_LINES) {
  zumedo_options options;
  zumedo_options_init(&options);
  options.notation = notation;
  options.reverse = reverse;
  options.column = column;
  options.delimiter = delimiter;
  options.output_mode = outputMode;
  return options;
}

// Asks twice: a null buffer of capacity 0 yields the size, then a buffer of exactly that size is
// filled. The first call must fail with ZUMEDO_ERROR_BUFFER even for an empty text, which holds
// because a key is never empty: the empty caret text already takes 4 bytes.
std::string sortKey(const zumedo_collator* collator, const std::string& text) {
  std::size_t size = 0;
  EXPECT_EQ(zumedo_sort_key(collator, text.data(), text.size(), nullptr, 0, &size),
            ZUMEDO_ERROR_BUFFER);
  std::string key(size, '\0');
  std::size_t written = 0;
  EXPECT_EQ(zumedo_sort_key(collator, text.data(), text.size(),
                            reinterpret_cast<unsigned char*>(key.data()), key.size(), &written),
            ZUMEDO_OK);
  // The size announced by the first call must be the size written by the second, or the key would
  // carry trailing zero bytes that change its memcmp order.
  EXPECT_EQ(written, size);
  return key;
}

int compare(const zumedo_collator* collator, const std::string& a, const std::string& b) {
  // 99 is no comparison result, so a call that returned ZUMEDO_OK without setting the result would
  // not pass for -1, 0 or 1.
  int result = 99;
  EXPECT_EQ(zumedo_compare(collator, a.data(), a.size(), b.data(), b.size(), &result), ZUMEDO_OK);
  return result;
}

// Orders keys as a caller would: unsigned bytes over the common length, then the shorter first, so
// "ab" comes before "abc". memcmp promises only a sign, and the tests compare with an exact -1, 0
// or 1, hence the normalising.
int memcmpOrder(const std::string& a, const std::string& b) {
  const int r = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
  if (r != 0) return r < 0 ? -1 : 1;
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// Short texts over what decides an order in some notation: letters of both cases, the base
// letters with caret and x, FOX, Latin-3 and UTF-8 letters (precomposed and decomposed),
// punctuation, spaces, control bytes and bytes of weight 0.
std::vector<std::string> generatedTexts(std::size_t count, unsigned seed) {
  // "\0"s keeps its zero byte, while a plain "\0" would become an empty string. \xC4, \x85 and
  // \xA0 are separate pieces, so UTF-8 texts hold broken sequences as well as letters that form
  // only when two pieces meet, as \xC4 followed by \x85 does.
  const std::vector<std::string> pieces = {
      "a",        "A",        "c",        "C",        "s",    "u",    "z",    "^",    "x",
      "X",        "~",        "0",        "9",        " ",    "-",    "'",    ",",    ":",
      "\t",       "\r",       "\0"s,      "\x7F",     "\xD4", "\xAE", "\xE6", "\xFE", "\xFD",
      "\xC4\x89", "\xC5\x9C", "\xCC\x82", "\xCC\x86", "\xC4", "\x85", "\xA0"};
  std::mt19937 random(seed);
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < count; ++i) {
    std::string text;
    // Takes 0 to 5 pieces, so empty texts and repeated texts can occur and the comparison has to
    // return 0 for some pairs of different indices.
    for (int k = static_cast<int>(random() % 6); k > 0; --k)
      text += pieces[random() % pieces.size()];
    texts.push_back(text);
  }
  return texts;
}

// Builds each key once and then checks every ordered pair, 200 x 200 for each of 6 notations and 5
// variants. Since i and j also meet swapped and equal, this shows as well that the comparison is
// antisymmetric and gives 0 for a text against itself.
TEST(SortKeys, MemcmpOrderIsTheComparisonInEveryMode) {
  const std::vector<std::string> texts = generatedTexts(200, 3);
  struct Variant {
    int reverse;
    long long column;
    unsigned char delimiter;
  };
  for (const int notation : kNotations) {
    // Plain, reversed, from a column, after a delimiter, and all three at once. Both delimiters,
    // ':' and 'A', are among the generated pieces, so some texts contain them and others do not.
    for (const Variant& v : {Variant{0, 0, 0}, Variant{1, 0, 0}, Variant{0, 3, 0},
                             Variant{0, 0, ':'}, Variant{1, 2, 'A'}}) {
      SCOPED_TRACE(testing::Message()
                   << "notation " << notation << " reverse " << v.reverse << " column " << v.column
                   << " delimiter " << static_cast<int>(v.delimiter));
      const Collator collator(optionsFor(notation, v.reverse, v.column, v.delimiter));
      std::vector<std::string> keys;
      for (const std::string& text : texts) keys.push_back(sortKey(collator.handle, text));
      for (std::size_t i = 0; i < texts.size(); ++i) {
        for (std::size_t j = 0; j < texts.size(); ++j) {
          const int expected = compare(collator.handle, texts[i], texts[j]);
          if (memcmpOrder(keys[i], keys[j]) != expected) {
            // Reports indices, since the texts may hold control bytes, and ends the whole test at
            // the first mismatch. One broken rule would otherwise produce thousands of failures.
            ADD_FAILURE() << "texts " << i << " and " << j << " compare " << expected;
            return;
          }
        }
      }
    }
  }
}

// With the comparison's options too, memcmp of the keys is the comparison, and the options do
// merge texts: Kato, kato and KATO, elan and élan, l'amo and lamo, 7 and 7 in another script.
TEST(SortKeys, MemcmpOrderIsTheComparisonWithTheOptions) {
  std::vector<std::string> texts = generatedTexts(100, 7);
  for (const char* more : {"Kato", "kato", "KATO", "elan", "\xC3\xA9lan", "l'amo", "lamo", "x7",
                           "x07", "x10", "x\xEF\xBC\x97"})
    texts.push_back(more);
  // 300 nines exceed any built-in integer type, so the numeric order has to cope with digit runs
  // that cannot be parsed into a machine number.
  texts.push_back("x" + std::string(300, '9'));
  for (const int notation : kNotations) {
    // Each bit switches one option, so 1 to 31 are all the combinations except none, which the
    // previous test covers. For example 5 is ignore_case with ignore_punctuation.
    for (int bits = 1; bits < 32; ++bits) {
      SCOPED_TRACE(testing::Message() << "notation " << notation << " options " << bits);
      // Mixes in the reverse order on multiples of 3 and a space delimiter on multiples of 5
      // without more loops: 6 is reversed, 10 has the delimiter, 15 and 30 have both.
      zumedo_options options = optionsFor(notation, bits % 3 == 0, 0, bits % 5 == 0 ? ' ' : 0);
      options.ignore_case = bits & 1;
      options.ignore_accents = (bits >> 1) & 1;
      options.ignore_punctuation = (bits >> 2) & 1;
      options.numeric = (bits >> 3) & 1;
      options.reverse_letters = (bits >> 4) & 1;
      const Collator collator(options);
      std::vector<std::string> keys;
      for (const std::string& text : texts) keys.push_back(sortKey(collator.handle, text));
      std::size_t equal = 0;
      for (std::size_t i = 0; i < texts.size(); ++i) {
        for (std::size_t j = 0; j < texts.size(); ++j) {
          const int expected = compare(collator.handle, texts[i], texts[j]);
          // Counts ordered pairs of different texts that compare equal, so one merge counts twice.
          // Without this count the test would also pass if the options were ignored by both the
          // keys and the comparison.
          equal += expected == 0 && texts[i] != texts[j];
          if (memcmpOrder(keys[i], keys[j]) != expected) {
            ADD_FAILURE() << "texts " << i << " and " << j << " compare " << expected;
            return;
          }
        }
      }
      // A tergo alone leaves nothing out, so nothing merges.
      if (bits != 16) {
        // The text list must hold at least one pair that merges under each of the other 30
        // combinations in each notation. A new option or notation may need texts of its own in the
        // list above.
        EXPECT_GT(equal, 0u);
      }
    }
  }
}

TEST(SortKeys, TheOptionsOfEachNameAndACallerWithoutThem) {
  zumedo_options options = optionsFor(ZUMEDO_UTF8);
  options.ignore_case = 1;
  const Collator ci(options);
  EXPECT_EQ(compare(ci.handle, "Kato", "kato"), 0);
  // Ignoring case leaves the accent in force, so élan still comes after elan. The next collator
  // keeps ignore_case and adds ignore_accents, and there Élan and elan merge.
  EXPECT_EQ(compare(ci.handle, "\xC3\xA9lan", "elan"), 1);
  options.ignore_accents = 1;
  const Collator aici(options);
  EXPECT_EQ(compare(aici.handle, "\xC3\x89lan", "elan"), 0);
  EXPECT_EQ(compare(aici.handle, "\xC4\x89u", "cu"), 1);  // ĉ is a letter of its own
  options = optionsFor(ZUMEDO_UTF8);
  options.ignore_punctuation = 1;
  const Collator ip(options);
  EXPECT_EQ(compare(ip.handle, "l'amo", "lamo"), 0);
  options = optionsFor(ZUMEDO_UTF8);
  options.numeric = 1;
  const Collator numeric(options);
  // The literal is split because a hex escape takes every hex digit that follows, and the 'a' of
  // "apitro" would become part of \x89. By bytes "10" comes before "9" since '1' is below '9'; as
  // numbers 9 comes first, hence -1.
  EXPECT_EQ(compare(numeric.handle,
                    "\xC4\x89"
                    "apitro 9",
                    "\xC4\x89"
                    "apitro 10"),
            -1);
  options = optionsFor(ZUMEDO_UTF8);
  options.reverse_letters = 1;
  const Collator backwards(options);
  // From the end both words start with o, then z stands against t, and z is later, which gives 1.
  // Read forwards G comes before r, and the result is -1, as the last check of this test expects.
  EXPECT_EQ(compare(backwards.handle, "Ge\xC5\xADzo", "rato"), 1);  // Geŭzo: o, z, ŭ; o, t, a
  EXPECT_EQ(compare(backwards.handle, "ab\xC4\x89", "abc"), 1);     // ĉ whole, after c
  // A caller built against a header without the fields: its options end before them, and
  // what lies after is not read.
  zumedo_options old = optionsFor(ZUMEDO_UTF8);
  old.ignore_case = 1;
  // `size` tells the library how much of the struct the caller knows. Ending it at ignore_case
  // puts the 1 set above beyond the end, so kato and Kato still differ, where collator `ci` gave
  // 0. This works only as long as new fields are appended after the existing ones.
  old.size = offsetof(zumedo_options, ignore_case);
  const Collator plain(old);
  EXPECT_EQ(compare(plain.handle, "kato", "Kato"), -1);
  zumedo_options forward = optionsFor(ZUMEDO_UTF8);
  forward.reverse_letters = 1;
  // The same with the end just before reverse_letters: the fields ahead of it still count, but the
  // set flag does not, so the pair that gave 1 above gives -1.
  forward.size = offsetof(zumedo_options, reverse_letters);
  const Collator unknown(forward);
  EXPECT_EQ(compare(unknown.handle, "Ge\xC5\xADzo", "rato"), -1);
}

// With the keys of a table, in every notation: the memcmp order of the keys is the comparison,
// equal keys are equal texts, and the keys order by their fields alone.
TEST(SortKeys, KeysOfFieldsOrderAsTheComparison) {
  std::vector<std::string> texts = generatedTexts(150, 5);
  // Fields, quotes and doubled quotes of CSV.
  std::mt19937 random(9);
  const std::vector<std::string> joints = {",", "\"", "\"\"", ", ", "\t", " "};
  // Puts 0 to 2 joints at random byte positions into each text. The `+ 1` allows the end as a
  // position and keeps the modulus above zero for an empty text. A joint may fall inside a UTF-8
  // letter and break it, which the keys must survive as well.
  for (std::string& text : texts)
    for (int k = static_cast<int>(random() % 3); k > 0; --k)
      text.insert(random() % (text.size() + 1), joints[random() % joints.size()]);
  // Fields count from 1, and a key names its first and last field, so {2, 3, 0} spans two fields.
  // A null separator means blanks without csv; with csv the default splits at commas, as the table
  // of the TablesAsTheProgramSortsThem test shows.
  struct Variant {
    const char* separator;
    int csv;
    std::vector<zumedo_field_key> keys;
  };
  const std::vector<Variant> variants = {
      {",", 0, {{2, 2, 0}}},
      {",", 0, {{2, 3, 0}, {1, 1, 1}}},
      {"\t", 0, {{1, 2, 0}}},
      {nullptr, 0, {{2, 2, 1}, {1, 1, 0}}},
      {nullptr, 1, {{1, 1, 0}, {2, 3, 1}}},
  };
  for (const int notation : kNotations) {
    for (const Variant& v : variants) {
      for (const int reverse : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "notation " << notation << " separator "
                                        << (v.separator ? v.separator : "blanks") << " csv "
                                        << v.csv << " reverse " << reverse);
        zumedo_options options = optionsFor(notation, reverse);
        options.field_separator = v.separator;
        options.csv = v.csv;
        // `options` holds only a pointer and a count, and both must describe the same array. The
        // array belongs to the variant, which outlives the collator made here.
        options.keys = v.keys.data();
        options.key_count = v.keys.size();
        const Collator collator(options);
        std::vector<std::string> keys;
        for (const std::string& text : texts) keys.push_back(sortKey(collator.handle, text));
        for (std::size_t i = 0; i < texts.size(); ++i) {
          for (std::size_t j = 0; j < texts.size(); ++j) {
            const int expected = compare(collator.handle, texts[i], texts[j]);
            if (memcmpOrder(keys[i], keys[j]) != expected) {
              ADD_FAILURE() << "texts " << i << " and " << j << " compare " << expected;
              return;
            }
          }
        }
      }
    }
  }
  zumedo_field_key second{2, 2, 0};
  zumedo_options options = optionsFor(ZUMEDO_CARET);
  options.field_separator = "\t";
  options.keys = &second;
  options.key_count = 1;
  const Collator collator(options);
  // Only field 2 takes part, so the different first and third fields leave the lines equal. In the
  // next check birdo comes before kato although zzz comes after aaa.
  EXPECT_EQ(compare(collator.handle, "zzz\tkato\t1", "aaa\tkato\t2"), 0);
  EXPECT_EQ(compare(collator.handle, "zzz\tbirdo", "aaa\tkato"), -1);
  EXPECT_EQ(compare(collator.handle, "zzz", "aaa\t"), 0);  // a missing field is empty
}

// Each row spoils one thing in an otherwise usable key, so the error can have only the named
// cause. A new row needs a non-null separator, because strcmp reads it below.
TEST(Errors, BadKeysOfTablesAreArgumentErrors) {
  struct Case {
    const char* why;
    zumedo_field_key key;
    const char* separator;
    long long column;
    unsigned char delimiter;
    int notation;
  };
  const Case cases[] = {
      {"field 0", {0, 1, 0}, ",", 0, 0, ZUMEDO_CARET},
      {"last before first", {3, 2, 0}, ",", 0, 0, ZUMEDO_CARET},
      {"with a column", {1, 1, 0}, ",", 3, 0, ZUMEDO_CARET},
      {"with a delimiter", {1, 1, 0}, ",", 0, ':', ZUMEDO_CARET},
      {"two bytes outside UTF-8", {1, 1, 0}, "\xC2\xB7", 0, 0, ZUMEDO_LATIN3},
      {"longer than a character", {1, 1, 0}, "abcde", 0, 0, ZUMEDO_UTF8},
      {"two characters", {1, 1, 0}, "ab", 0, 0, ZUMEDO_UTF8},
      {"a quote in CSV", {1, 1, 0}, "\"", 0, 0, ZUMEDO_CARET},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    zumedo_options options = optionsFor(c.notation, 0, c.column, c.delimiter);
    options.field_separator = c.separator;
    // Turns csv on for the quote row alone. The other rows stay without it, so that their errors
    // do not depend on CSV rules.
    options.csv = std::strcmp(c.separator, "\"") == 0;
    options.keys = &c.key;
    options.key_count = 1;
    zumedo_collator* collator = nullptr;
    EXPECT_EQ(zumedo_collator_new(&options, &collator), ZUMEDO_ERROR_ARGUMENT);
    EXPECT_EQ(collator, nullptr);
  }
  zumedo_options options = optionsFor(ZUMEDO_CARET);
  // One key more than the limit. Each key is valid in itself, so only the count can be refused.
  options.key_count = ZUMEDO_MOST_FIELD_KEYS + 1;
  std::vector<zumedo_field_key> many(options.key_count, zumedo_field_key{1, 1, 0});
  options.keys = many.data();
  zumedo_collator* collator = nullptr;
  EXPECT_EQ(zumedo_collator_new(&options, &collator), ZUMEDO_ERROR_ARGUMENT);
}

// Every notation reads its own letters: ĉ sorts after every c with a plain letter after it.
TEST(SortKeys, EachNotationReadsItsLetters) {
  struct Case {
    int notation;
    std::string cu;  // ĉu in the notation
  };
  const Collator caret(optionsFor(ZUMEDO_CARET));
  const std::string caretKey = sortKey(caret.handle, "c^u");
  for (const Case& c : {Case{ZUMEDO_CARET, "c^u"}, Case{ZUMEDO_X, "cxu"}, Case{ZUMEDO_FOX, "\xD4u"},
                        Case{ZUMEDO_LATIN3, "\xE6u"}, Case{ZUMEDO_UTF8, "\xC4\x89u"},
                        Case{ZUMEDO_UTF8, "c\xCC\x82u"}}) {
    SCOPED_TRACE(c.cu);
    const Collator collator(optionsFor(c.notation));
    // "czar" tells the two readings apart: if ĉ were taken as c, u against z would put "cu" before
    // "czar" and the result would be 1. With ĉ as a letter of its own, every word in plain c comes
    // first.
    EXPECT_EQ(compare(collator.handle, "czar", c.cu), -1);
    EXPECT_EQ(compare(collator.handle, c.cu, "da"), -1);
    EXPECT_EQ(sortKey(collator.handle, c.cu), caretKey);  // the key of the caret form
  }
  // A text whose caret form is longer than what is converted on the stack.
  std::string longCaret;
  for (int i = 0; i < 400; ++i) longCaret += "c^";
  const Collator fox(optionsFor(ZUMEDO_FOX));
  // 400 bytes of FOX and their 800 bytes of caret form must yield one and the same key.
  EXPECT_EQ(sortKey(fox.handle, std::string(400, '\xD4')), sortKey(caret.handle, longCaret));
  // Here the FOX collator is given the caret spelling itself, and it must compare equal to the
  // one-byte letters, so this notation accepts both.
  EXPECT_EQ(compare(fox.handle, std::string(400, '\xD4'), longCaret), 0);

  const Collator bytes(optionsFor(ZUMEDO_BYTES));
  // ZUMEDO_BYTES compares raw bytes: 'Z' is 0x5A and 'c' is 0x63. In the next check '^', 0x5E, is
  // below 'e', 0x65, so the caret letter comes before "celo", not after every c.
  EXPECT_EQ(compare(bytes.handle, "Zamenhof", "c^iu"), -1);  // capitals first in byte order
  EXPECT_EQ(compare(bytes.handle, "c^iu", "celo"), -1);      // the caret is 0x5E
}

TEST(Conversions, ToAndFromTheCaretForm) {
  // `back` differs from `text` where a notation has several spellings of a letter. "CX" becomes
  // "C^" and returns as "Cx", and an s with a combining circumflex returns as the single
  // character.
  struct Case {
    int notation;
    std::string text;   // in the notation
    std::string caret;  // its caret form
    std::string back;   // the caret form written back
  };
  const Case cases[] = {
      {ZUMEDO_X, "CXAMBRO", "C^AMBRO", "CxAMBRO"},
      {ZUMEDO_FOX, "\xD4\xD5", "c^g^", "\xD4\xD5"},
      {ZUMEDO_LATIN3, "\xFEipo", "s^ipo", "\xFEipo"},
      {ZUMEDO_UTF8, "s\xCC\x82ipo", "s^ipo", "\xC5\x9Dipo"},
      {ZUMEDO_CARET, "u~ c^", "u~ c^", "u~ c^"},
      {ZUMEDO_BYTES, "cx\xD4", "cx\xD4", "cx\xD4"},
      {ZUMEDO_FOX, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The caret form is at most twice as long as the text, as when 2 FOX bytes become 4. The extra
    // byte keeps the buffer non-empty for the empty text. Both conversions share the buffer, so
    // each check cuts it to `size` and leaves out what the earlier call wrote.
    std::string out(2 * c.text.size() + 1, '#');
    std::size_t size = 0;
    ASSERT_EQ(
        zumedo_to_caret(c.notation, c.text.data(), c.text.size(), out.data(), out.size(), &size),
        ZUMEDO_OK);
    EXPECT_EQ(out.substr(0, size), c.caret);
    ASSERT_EQ(zumedo_from_caret(c.notation, c.caret.data(), c.caret.size(), out.data(), out.size(),
                                &size),
              ZUMEDO_OK);
    EXPECT_EQ(out.substr(0, size), c.back);
  }
}

TEST(Errors, EveryCallChecksItsArguments) {
  zumedo_options options = optionsFor(ZUMEDO_CARET);
  // Starts from a non-null pointer, because a null one could not show that a failed creation sets
  // it to null. A caller may then free the handle after an error too.
  zumedo_collator* collator = reinterpret_cast<zumedo_collator*>(&options);  // must be reset
  EXPECT_EQ(zumedo_collator_new(nullptr, &collator), ZUMEDO_ERROR_ARGUMENT);
  EXPECT_EQ(collator, nullptr);
  EXPECT_EQ(zumedo_collator_new(&options, nullptr), ZUMEDO_ERROR_ARGUMENT);
  zumedo_options uninitialised = options;
  // A size of 0 stands for options that never went through zumedo_options_init. That is an
  // argument error, whereas an unknown notation or output mode below is ZUMEDO_ERROR_MODE.
  uninitialised.size = 0;
  EXPECT_EQ(zumedo_collator_new(&uninitialised, &collator), ZUMEDO_ERROR_ARGUMENT);
  for (const int notation : {0, 7, -1}) {
    zumedo_options bad = optionsFor(notation);
    EXPECT_EQ(zumedo_collator_new(&bad, &collator), ZUMEDO_ERROR_MODE) << notation;
    EXPECT_EQ(collator, nullptr);
  }
  zumedo_options badMode = optionsFor(ZUMEDO_CARET, 0, 0, 0, 4);
  EXPECT_EQ(zumedo_collator_new(&badMode, &collator), ZUMEDO_ERROR_MODE);
  // Descriptors 0 and 1 are the test's own input and output, so the options have to be refused
  // before anything is read or written. Otherwise the test could wait on its terminal.
  EXPECT_EQ(zumedo_sort_fd(&badMode, 0, 1, nullptr), ZUMEDO_ERROR_MODE);
  EXPECT_EQ(zumedo_sort_fd(nullptr, 0, 1, nullptr), ZUMEDO_ERROR_ARGUMENT);

  const Collator good(options);
  std::size_t size = 0;
  int result = 0;
  unsigned char key[4] = {7, 7, 7, 7};
  EXPECT_EQ(zumedo_sort_key(nullptr, "a", 1, key, 4, &size), ZUMEDO_ERROR_ARGUMENT);
  EXPECT_EQ(zumedo_sort_key(good.handle, "a", 1, key, 4, nullptr), ZUMEDO_ERROR_ARGUMENT);
  // A null text is an error only with a length above 0; with length 0 it is the empty text, as
  // checked below. Likewise a null buffer with capacity 4 is refused, while sortKey's null with
  // capacity 0 asks for the size.
  EXPECT_EQ(zumedo_sort_key(good.handle, nullptr, 1, key, 4, &size), ZUMEDO_ERROR_ARGUMENT);
  EXPECT_EQ(zumedo_sort_key(good.handle, "a", 1, nullptr, 4, &size), ZUMEDO_ERROR_ARGUMENT);
  // Too small a buffer: the size it needs, and nothing written.
  EXPECT_EQ(zumedo_sort_key(good.handle, "abc", 3, key, 4, &size), ZUMEDO_ERROR_BUFFER);
  EXPECT_EQ(size, 7u);  // the letters, the mark of their own weights, two empty segments
  // The buffer was filled with 7s, so a partly written key would show here.
  EXPECT_EQ(key[0], 7);
  EXPECT_EQ(zumedo_sort_key(good.handle, nullptr, 0, key, 4, &size), ZUMEDO_OK);  // empty text
  // The fixed part of a key without letters: "abc" needed 7, so its three plain letters add 3
  // bytes to these 4. The buffer holds exactly 4, which shows that an exact fit is enough.
  EXPECT_EQ(size, 4u);

  EXPECT_EQ(zumedo_compare(nullptr, "a", 1, "b", 1, &result), ZUMEDO_ERROR_ARGUMENT);
  EXPECT_EQ(zumedo_compare(good.handle, "a", 1, "b", 1, nullptr), ZUMEDO_ERROR_ARGUMENT);
  EXPECT_EQ(zumedo_compare(good.handle, nullptr, 1, "b", 1, &result), ZUMEDO_ERROR_ARGUMENT);

  char out[2] = {'#', '#'};
  EXPECT_EQ(zumedo_to_caret(9, "a", 1, out, 2, &size), ZUMEDO_ERROR_MODE);
  EXPECT_EQ(zumedo_from_caret(0, "a", 1, out, 2, &size), ZUMEDO_ERROR_MODE);
  EXPECT_EQ(zumedo_to_caret(ZUMEDO_FOX, "a", 1, out, 2, nullptr), ZUMEDO_ERROR_ARGUMENT);
  // Two FOX letters become c^g^, 4 bytes against room for 2. As with the keys, the needed size is
  // reported and the output stays untouched.
  EXPECT_EQ(zumedo_to_caret(ZUMEDO_FOX, "\xD4\xD5", 2, out, 2, &size), ZUMEDO_ERROR_BUFFER);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(out[0], '#');
  EXPECT_EQ(zumedo_from_caret(ZUMEDO_UTF8, "c^u", 3, out, 2, &size), ZUMEDO_ERROR_BUFFER);
  // ĉ takes two bytes in UTF-8 and u one.
  EXPECT_EQ(size, 3u);

  // Relies on the codes up to ZUMEDO_ERROR_TEMPORARY being consecutive. Each must have a text
  // other than the one for an unknown code such as -1.
  for (int code = ZUMEDO_OK; code <= ZUMEDO_ERROR_TEMPORARY; ++code)
    EXPECT_STRNE(zumedo_strerror(code), zumedo_strerror(-1)) << code;
  EXPECT_STREQ(zumedo_strerror(12345), "unknown result code");
  // The functions answer for the linked library and the macros for the header it was compiled
  // with, so a mismatch of the two shows here.
  EXPECT_EQ(zumedo_sort_key_version(), ZUMEDO_SORT_KEY_VERSION);
  EXPECT_STREQ(zumedo_version(), ZUMEDO_VERSION);
  // Both calls must accept null. There is nothing to compare: a crash would be the failure.
  zumedo_collator_free(nullptr);
  zumedo_options_init(nullptr);
}

// A folder of its own for the files of one test, removed with its files at the end.
class TempDir {
 public:
  // mkdtemp writes the chosen name over the X's, so `name` has to be a writable array and not a
  // pointer to a literal. The object owns the folder: a copy would remove it while the other is
  // still in use, so helpers take it by reference.
  TempDir() {
    char name[] = "/tmp/zumedo-api-XXXXXX";
    path_ = mkdtemp(name) != nullptr ? name : "";
    EXPECT_FALSE(path_.empty());
  }
  ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Returns void because the ASSERT macros need that, and they leave only this function, not the
// calling test. fclose is checked since buffered bytes may reach the disk only there.
void writeFile(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  ASSERT_EQ(std::fclose(f), 0);
}

std::string readFile(const std::string& path) {
  std::string bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  // A missing file yields a marker instead of an empty string, so it cannot pass where a test
  // expects an output with nothing in it.
  if (f == nullptr) return "<missing " + path + ">";
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
  std::fclose(f);
  return bytes;
}

// The program, as a process of its own, with `args` (fixed texts of the tests) on `input`.
std::string runProgram(const TempDir& dir, const std::string& args, const std::string& input) {
  // Every call reuses this one name and the shell truncates it, so the bytes are returned by value
  // before another run replaces them.
  const std::string out = dir.file("program-out");
  // `args` enters the shell command as it stands, so it may hold several options and must bring
  // its own quotes where a value has spaces, as the headings test does.
  const std::string command =
      std::string(ZUMEDO_PROGRAM) + " " + args + " < '" + input + "' > '" + out + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return readFile(out);
}

// The library's run of `options` from the file `input` to the file `output`.
int sortFile(const zumedo_options& options, const std::string& input, const std::string& output,
             zumedo_run_result* result = nullptr) {
  // The results of open are not checked here: a failed one passes -1 on, and the run then returns
  // a read or write error that the caller's check of the code reports.
  const int in = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
  // O_TRUNC empties what an earlier run left, so an empty file after a failed run means that this
  // run wrote nothing.
  const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int rc = zumedo_sort_fd(&options, in, out, result);
  ::close(in);
  ::close(out);
  return rc;
}

// Words of every kind, repeated and shuffled, with x-convention, caret and UTF-8 letters.
std::string generatedInput(std::size_t lines, unsigned seed) {
  // 19 entries with "kato: cat" twice make 18 different words. Bare or with a number from 0 to 49
  // they give at most 18 x 51 = 918 different lines, so the counted and unique modes have much to
  // merge even in short inputs.
  const char* words[] = {"cxambro",      "Cxambro",        "cikonio",   "ĉu",        "ĉambro",
                         "ŝipo",         "sabato",         "kato: cat", "kato: cat", "hundo: dog",
                         "hundo: hound", "c^evalo: horse", "zorgi",     "aux:to",    "AUXTO",
                         "ne plu",       "ne-plu",         "neplu",     "s^i: she"};
  std::mt19937 random(seed);
  std::string input;
  for (std::size_t i = 0; i < lines; ++i) {
    input += words[random() % (sizeof words / sizeof words[0])];
    if (random() % 3 == 0) input += std::to_string(random() % 50);
    input += '\n';
  }
  return input;
}

// The two fields must describe the same run, since each test compares the output of one with that
// of the other. A change to `args` needs the matching change in `options`.
struct RunCase {
  const char* args;  // the program's options
  zumedo_options options;
};

std::vector<RunCase> runCases() {
  // In the second case -x is the notation, -i the reverse order, -u ZUMEDO_UNIQUE_FIRST and -d:
  // the delimiter. Neighbours in this list differ in notation and output mode, which the test on
  // two threads relies on when it pairs them.
  return {{"-e -k", optionsFor(ZUMEDO_UTF8, 0, 0, 0, ZUMEDO_COUNTED)},
          {"-x -i -u -d:", optionsFor(ZUMEDO_X, 1, 0, ':', ZUMEDO_UNIQUE_FIRST)},
          {"-a -4", optionsFor(ZUMEDO_BYTES, 0, 4)},
          {"-e -v -3", optionsFor(ZUMEDO_UTF8, 0, 3, 0, ZUMEDO_UNIQUE_ALL)}};
}

TEST(Runs, TwoRunsInOneProcessWriteWhatTwoProcessesWrite) {
  TempDir dir;
  const std::string input = dir.file("input");
  writeFile(input, generatedInput(30000, 5));
  for (const RunCase& c : runCases()) {
    SCOPED_TRACE(c.args);
    const std::string expected = runProgram(dir, c.args, input);
    zumedo_run_result result;
    // The cases run one after another in this process, so a setting left behind by one would show
    // up in the next output, while the program starts fresh each time.
    ASSERT_EQ(sortFile(c.options, input, dir.file("library-out"), &result), ZUMEDO_OK);
    EXPECT_EQ(readFile(dir.file("library-out")), expected);
    // Counts the lines read, not those written: it stays 30000 in the modes that merge lines.
    EXPECT_EQ(result.lines, 30000u);
    EXPECT_EQ(result.os_error, 0);
  }
}

// The a tergo order and the headings write what the program writes; a heading format with
// another conversion than its one %s fails the run before anything is read.
TEST(Runs, ReverseLettersAndHeadingsWriteWhatTheProgramWrites) {
  TempDir dir;
  const std::string input = dir.file("input");
  writeFile(input, generatedInput(3000, 9));
  zumedo_options options = optionsFor(ZUMEDO_UTF8, 0, 0, 0, ZUMEDO_COUNTED);
  options.reverse_letters = 1;
  ASSERT_EQ(sortFile(options, input, dir.file("library-out")), ZUMEDO_OK);
  EXPECT_EQ(readFile(dir.file("library-out")), runProgram(dir, "-e -k --reverse-letters", input));
  options.reverse_letters = 0;
  options.headings = 1;
  ASSERT_EQ(sortFile(options, input, dir.file("library-out")), ZUMEDO_OK);
  EXPECT_EQ(readFile(dir.file("library-out")), runProgram(dir, "-e -k --headings", input));
  // The %% has to come out as one percent sign. The program receives the same format in shell
  // quotes because of its space and brackets.
  options.heading_format = "[%s] 100%%";
  ASSERT_EQ(sortFile(options, input, dir.file("library-out")), ZUMEDO_OK);
  EXPECT_EQ(readFile(dir.file("library-out")),
            runProgram(dir, "-e -k '--headings=[%s] 100%%'", input));
  options.heading_format = "%s %n";
  EXPECT_EQ(sortFile(options, input, dir.file("library-out")), ZUMEDO_ERROR_ARGUMENT);
  // Without `headings` the format is not read.
  options.headings = 0;
  EXPECT_EQ(sortFile(options, input, dir.file("library-out")), ZUMEDO_OK);
}

// to_notation writes what the program's --to writes, and a line it cannot hold fails the run
// before anything is written.
TEST(Runs, ToNotationWritesWhatTheProgramsToWrites) {
  TempDir dir;
  const std::string input = dir.file("input");
  writeFile(input, generatedInput(3000, 7));
  zumedo_options options = optionsFor(ZUMEDO_UTF8, 0, 0, 0, ZUMEDO_COUNTED);
  options.to_notation = ZUMEDO_X;
  ASSERT_EQ(sortFile(options, input, dir.file("library-out")), ZUMEDO_OK);
  EXPECT_EQ(readFile(dir.file("library-out")), runProgram(dir, "-e -k --to=x", input));

  // The second line is a Greek alpha, which Latin-3 does not have. "alfa" could be written, yet
  // the output must be empty, so a bad line is found before the first good one goes out.
  writeFile(input, "alfa\n\xCE\xB1\n");
  options.to_notation = ZUMEDO_LATIN3;
  EXPECT_EQ(sortFile(options, input, dir.file("library-out")), ZUMEDO_ERROR_NOTATION);
  EXPECT_EQ(readFile(dir.file("library-out")), "");
  options.to_notation = ZUMEDO_BYTES;
  // ZUMEDO_BYTES names no letters to convert, so it is refused as target and, below, as source
  // with a target set.
  EXPECT_EQ(sortFile(options, input, dir.file("library-out")), ZUMEDO_ERROR_MODE);
  options.to_notation = ZUMEDO_UTF8;
  options.notation = ZUMEDO_BYTES;
  EXPECT_EQ(sortFile(options, input, dir.file("library-out")), ZUMEDO_ERROR_MODE);
}

TEST(Conversions, FromOneNotationToAnother) {
  // "CXu" from ZUMEDO_X to itself stays as it is, whereas a trip through the caret form would give
  // "Cxu". The lone \xFF is not UTF-8 and fails even when source and target are both UTF-8.
  const struct {
    int from;
    int to;
    std::string text;
    int code;
    std::string expected;
  } cases[] = {
      {ZUMEDO_X, ZUMEDO_UTF8, "CXu", ZUMEDO_OK, "\xC4\x88u"},
      {ZUMEDO_X, ZUMEDO_X, "CXu", ZUMEDO_OK, "CXu"},
      {ZUMEDO_UTF8, ZUMEDO_FOX, "c\xCC\x82u", ZUMEDO_OK, "\xD4u"},
      {ZUMEDO_LATIN3, ZUMEDO_UTF8, "\xE9", ZUMEDO_OK, "\xC3\xA9"},
      {ZUMEDO_UTF8, ZUMEDO_LATIN3, "\xCE\xB1", ZUMEDO_ERROR_NOTATION, ""},
      {ZUMEDO_UTF8, ZUMEDO_UTF8, "\xFF", ZUMEDO_ERROR_NOTATION, ""},
      {ZUMEDO_BYTES, ZUMEDO_UTF8, "a", ZUMEDO_ERROR_MODE, ""},
      {ZUMEDO_UTF8, 0, "a", ZUMEDO_ERROR_MODE, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    char out[16];
    std::size_t size = 99;
    ASSERT_EQ(zumedo_convert(c.from, c.to, c.text.data(), c.text.size(), out, sizeof out, &size),
              c.code);
    // `out` is not initialised, so it is read only after a conversion that succeeded.
    if (c.code == ZUMEDO_OK) {
      EXPECT_EQ(std::string(out, size), c.expected);
    }
  }
  // Too small a buffer: the size it needs.
  char out[1];
  std::size_t size = 0;
  EXPECT_EQ(zumedo_convert(ZUMEDO_X, ZUMEDO_UTF8, "cxu", 3, out, 1, &size), ZUMEDO_ERROR_BUFFER);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(zumedo_convert(ZUMEDO_X, ZUMEDO_UTF8, "cxu", 3, out, 1, nullptr),
            ZUMEDO_ERROR_ARGUMENT);
  EXPECT_STRNE(zumedo_strerror(ZUMEDO_ERROR_NOTATION), zumedo_strerror(-1));
}

TEST(Runs, TwoRunsAtOnceOnTwoThreadsWriteWhatTwoProcessesWrite) {
  TempDir dir;
  const std::string input = dir.file("input");
  writeFile(input, generatedInput(60000, 6));
  const std::vector<RunCase> cases = runCases();
  std::vector<std::string> expected;
  // The program's outputs are collected before any thread starts, because runProgram uses one file
  // name for all its runs.
  for (const RunCase& c : cases) expected.push_back(runProgram(dir, c.args, input));

  // Pairs each case with the next: 0 with 1, 1 with 2, 2 with 3. The two runs always want
  // different options, so state shared between them would spoil at least one output.
  for (std::size_t first = 0; first + 1 < cases.size(); ++first) {
    const std::size_t second = first + 1;
    // Each thread writes only its own element and its own output file, and both are read after the
    // joins, so the test itself adds no data race.
    int codes[2] = {-1, -1};
    const std::string outputs[2] = {dir.file("thread-0"), dir.file("thread-1")};
    std::thread a([&] { codes[0] = sortFile(cases[first].options, input, outputs[0]); });
    std::thread b([&] { codes[1] = sortFile(cases[second].options, input, outputs[1]); });
    a.join();
    b.join();
    EXPECT_EQ(codes[0], ZUMEDO_OK);
    EXPECT_EQ(codes[1], ZUMEDO_OK);
    EXPECT_EQ(readFile(outputs[0]), expected[first]) << cases[first].args;
    EXPECT_EQ(readFile(outputs[1]), expected[second]) << cases[second].args;
  }
}

// More than one input block through a pipe in the default mode, where the store keeps every
// block the lines point into; one line is longer than a block. The program reads the same
// bytes from a regular file, in one block.
TEST(Runs, StandardInputOfManyBlocksThroughAPipe) {
  TempDir dir;
  std::string input = generatedInput(400000, 7);
  // 5 << 20 is 5 MiB. Wherever the middle falls, one newline is added: the text before it ends
  // with the m's, and the rest goes on as a line of its own. That makes 400001 lines.
  input.insert(input.size() / 2, std::string(5 << 20, 'm') + "\n");
  ASSERT_GT(input.size(), 8u << 20);
  const std::string file = dir.file("input");
  writeFile(file, input);
  const std::string expected = runProgram(dir, "-e", file);

  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  // Writing needs its own thread: a pipe holds little, so filling it before the sort starts to
  // read would block forever. The writer closes its end when done or on an error, because the sort
  // sees the end of input only then.
  std::thread writer([&] {
    std::size_t done = 0;
    while (done < input.size()) {
      // write may take fewer bytes than offered, so `done` advances by what it returned.
      const ssize_t n = ::write(pipeFds[1], input.data() + done,
                                std::min<std::size_t>(input.size() - done, 65536));
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(pipeFds[1]);
  });
  const std::string output = dir.file("library-out");
  const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  zumedo_run_result result;
  const zumedo_options options = optionsFor(ZUMEDO_UTF8);
  EXPECT_EQ(zumedo_sort_fd(&options, pipeFds[0], out, &result), ZUMEDO_OK);
  writer.join();
  ::close(pipeFds[0]);
  ::close(out);
  EXPECT_EQ(result.lines, 400001u);
  // The default mode merges nothing, so there are as many entries as lines.
  EXPECT_EQ(result.entries, 400001u);
  // EXPECT_TRUE on the equality and not EXPECT_EQ, which would print both outputs of several
  // megabytes on a failure.
  EXPECT_TRUE(readFile(output) == expected);
}

// The buckets sorted on several threads: the same bytes for every thread count, in every
// output mode, notation, reverse order and column.
TEST(Runs, SortOnThreadsWritesWhatOneThreadWrites) {
  TempDir dir;
  const std::string input = dir.file("input");
  // Enough distinct lines that the merging modes sort on threads too.
  std::string lines = generatedInput(100000, 8);
  // 7919 shares no factor with 200000, so the remainders run through 0 to 199999 once each in
  // scattered order: i = 1 gives 7919, i = 26 gives 5894. The largest product, 1583792081, still
  // fits a 32-bit int; beyond about 271000 lines it would not.
  for (int i = 0; i < 200000; ++i) lines += "vorto" + std::to_string(i * 7919 % 200000) + "\n";
  writeFile(input, lines);
  for (const RunCase& c : runCases()) {
    std::string first;
    for (const unsigned threads : {1u, 2u, 3u, 8u}) {
      zumedo_options options = c.options;
      options.threads = threads;
      ASSERT_EQ(sortFile(options, input, dir.file("threads-out")), ZUMEDO_OK);
      const std::string written = readFile(dir.file("threads-out"));
      // The run on one thread is the reference, so 1 has to stay first in the list.
      if (threads == 1) first = written;
      EXPECT_TRUE(written == first) << c.args << " on " << threads << " threads";
    }
    // Without this, runs that all wrote nothing would count as equal.
    EXPECT_FALSE(first.empty());
  }
}

TEST(Runs, ABufferSizeSendsRunsToTheTemporaryFolderAndWritesTheSame) {
  TempDir dir;
  const std::string input = dir.file("input");
  writeFile(input, generatedInput(40000, 9));
  // `temporary_directory` holds only a pointer, so the path needs a named string that outlives the
  // runs. An empty name gives the folder itself with a trailing slash.
  const std::string folder = dir.file("");
  for (const RunCase& c : runCases()) {
    SCOPED_TRACE(c.args);
    const std::string expected = runProgram(dir, c.args, input);
    zumedo_options options = c.options;
    // 64 KiB. The shortest line is "ĉu" with its newline, 4 bytes, so 40000 lines are at least
    // 160000 bytes and cannot fit.
    options.buffer_size = 64 << 10;
    options.temporary_directory = folder.c_str();
    zumedo_run_result result;
    ASSERT_EQ(sortFile(options, input, dir.file("budget-out"), &result), ZUMEDO_OK);
    EXPECT_TRUE(readFile(dir.file("budget-out")) == expected);
    EXPECT_EQ(result.lines, 40000u);
  }
  zumedo_options options = optionsFor(ZUMEDO_CARET);
  options.buffer_size = 64 << 10;
  options.temporary_directory = "/nonexistent-zumedo-folder";
  zumedo_run_result result;
  EXPECT_EQ(sortFile(options, input, dir.file("budget-out"), &result), ZUMEDO_ERROR_TEMPORARY);
  // The system's own error travels through the result next to the library's code, so a caller can
  // tell a missing folder from, say, a full disk.
  EXPECT_EQ(result.os_error, ENOENT);
}

TEST(Runs, ReadAndWriteFailuresAreResultCodes) {
  TempDir dir;
  const std::string input = dir.file("input");
  writeFile(input, "b\na\n");
  const zumedo_options options = optionsFor(ZUMEDO_CARET);
  zumedo_run_result result;
  // Descriptor 1 is the test's own output, which stays clean because reading fails first.
  EXPECT_EQ(zumedo_sort_fd(&options, -1, 1, &result), ZUMEDO_ERROR_READ);
  EXPECT_EQ(result.os_error, EBADF);
  const int in = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_EQ(zumedo_sort_fd(&options, in, -1, &result), ZUMEDO_ERROR_WRITE);
  EXPECT_EQ(result.os_error, EBADF);
  // Both lines were read before the write failed, and the count survives the failure.
  EXPECT_EQ(result.lines, 2u);
  ::close(in);
}

}  // namespace

// zumedo_sort_fd with the options of a table writes what the program writes with --key,
// --field-separator, --csv and --header, and an input of CSV that ends inside quotes is a
// read error that writes nothing.
TEST(Runs, TablesAsTheProgramSortsThem) {
  TempDir dir;
  const std::string input = dir.file("input");
  const std::string output = dir.file("output");
  // The record with id 1 has a newline inside its quotes, so it spans two physical lines that must
  // move together. The doubled quotes of the last record stand for quotes in its text.
  const std::string table =
      "id,vorto\n3,\"kato, granda\"\n1,\"c^evalo\nkun linio\"\n2,birdo\n"
      "4,kato\n5,\"\"\"a\"\"\"\n";
  zumedo_field_key second{2, 2, 0};
  zumedo_options options = optionsFor(ZUMEDO_CARET);
  options.csv = 1;
  options.keys = &second;
  options.key_count = 1;
  options.header = 1;
  writeFile(input, table);
  ASSERT_EQ(sortFile(options, input, output), ZUMEDO_OK);
  EXPECT_EQ(readFile(output), runProgram(dir, "--csv --key=2 --header", input));
  // The literal is a second check, because the program could share an error with the library. The
  // header stays first, and "kato" comes before "kato, granda" as its prefix.
  EXPECT_EQ(readFile(output),
            "id,vorto\n5,\"\"\"a\"\"\"\n2,birdo\n1,\"c^evalo\nkun linio\"\n"
            "4,kato\n3,\"kato, granda\"\n");
  writeFile(input, "a,b\n\"open,x\n");
  const int in = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
  // No O_CREAT is needed, as the runs above made the file. O_TRUNC removes their output, or the
  // check for an empty file could not hold.
  const int out = ::open(output.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  zumedo_run_result result;
  EXPECT_EQ(zumedo_sort_fd(&options, in, out, &result), ZUMEDO_ERROR_READ);
  ::close(in);
  ::close(out);
  EXPECT_EQ(readFile(output), "");
  zumedo_bytes* run = nullptr;
  // A run sorted on its own does not accept these table options and must leave no bytes object
  // behind.
  EXPECT_EQ(zumedo_run_sort(&options, "a\n", 2, 0, &run), ZUMEDO_ERROR_ARGUMENT);
  EXPECT_EQ(run, nullptr);
}

// zumedo_sort_buffer writes what zumedo_sort_fd writes from a file of the same bytes, for every
// output mode, notation and option of a whole sort, a byte-order mark and a last line without
// a newline included.
TEST(Runs, ABufferSortsAsAFileDoes) {
  TempDir dir;
  const std::string input = dir.file("input");
  const std::string output = dir.file("output");
  // Declared before `cases` because the options stored there keep a pointer to it.
  zumedo_field_key second{2, 2, 0};
  std::vector<std::pair<std::string, zumedo_options>> cases;
  for (const RunCase& c : runCases()) cases.emplace_back(c.args, c.options);
  zumedo_options o = optionsFor(ZUMEDO_UTF8, 0, 0, 0, ZUMEDO_COUNTED);
  o.headings = 1;
  cases.emplace_back("-e -k --headings", o);
  o = optionsFor(ZUMEDO_UTF8);
  o.reverse_letters = 1;
  o.to_notation = ZUMEDO_X;
  o.threads = 4;
  cases.emplace_back("-e --reverse-letters --to=x --parallel=4", o);
  o = optionsFor(ZUMEDO_CARET, 0, 0, 0, ZUMEDO_UNIQUE_FIRST);
  o.field_separator = ":";
  o.keys = &second;
  o.key_count = 1;
  o.ignore_case = 1;
  cases.emplace_back("-s -u --field-separator=: --key=2 --ignore-case", o);
  const std::string inputs[] = {generatedInput(20000, 11),
                                "\xEF\xBB\xBF" + generatedInput(300, 12) + "zorgi: last"};
  for (const std::string& bytes : inputs) {
    writeFile(input, bytes);
    for (const auto& [args, options] : cases) {
      SCOPED_TRACE(args);
      zumedo_run_result fromFile;
      ASSERT_EQ(sortFile(options, input, output, &fromFile), ZUMEDO_OK);
      // A fresh copy for each case: whatever the call does with its buffer, `bytes` stays as it
      // was written to the file.
      std::string lines = bytes;
      zumedo_bytes* out = nullptr;
      zumedo_run_result fromBuffer;
      ASSERT_EQ(zumedo_sort_buffer(&options, lines.data(), lines.size(), &out, &fromBuffer),
                ZUMEDO_OK);
      EXPECT_EQ(std::string(zumedo_bytes_data(out), zumedo_bytes_size(out)), readFile(output));
      EXPECT_EQ(fromBuffer.lines, fromFile.lines);
      EXPECT_EQ(fromBuffer.entries, fromFile.entries);
      // The caller owns the output and frees it with this call. The bytes were copied into a
      // string for the comparison before that.
      zumedo_bytes_free(out);
    }
  }
}

// zumedo_sort_buffer's failures leave no output: arguments, a table of CSV or with a header,
// and a line that the notation of to_notation cannot hold.
TEST(Errors, ABufferSortThatFailsGivesNoOutput) {
  zumedo_options options = optionsFor(ZUMEDO_UTF8);
  std::string lines = "alfa\n\xCE\xB1\n";
  zumedo_bytes* out = nullptr;
  EXPECT_EQ(zumedo_sort_buffer(&options, lines.data(), lines.size(), nullptr, nullptr),
            ZUMEDO_ERROR_ARGUMENT);
  EXPECT_EQ(zumedo_sort_buffer(&options, nullptr, 3, &out, nullptr), ZUMEDO_ERROR_ARGUMENT);
  EXPECT_EQ(zumedo_sort_buffer(nullptr, lines.data(), lines.size(), &out, nullptr),
            ZUMEDO_ERROR_ARGUMENT);
  options.to_notation = ZUMEDO_LATIN3;
  // Starts with 1 in every field, so the zero in os_error shows that the failed call set it.
  zumedo_run_result result{1, 1, 1};
  EXPECT_EQ(zumedo_sort_buffer(&options, lines.data(), lines.size(), &out, &result),
            ZUMEDO_ERROR_NOTATION);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(result.os_error, 0);
  // 0 means no conversion. It goes back to that so the next errors come from csv or header alone,
  // each tried without the other.
  options.to_notation = 0;
  for (const bool csv : {true, false}) {
    options.csv = csv ? 1 : 0;
    options.header = csv ? 0 : 1;
    EXPECT_EQ(zumedo_sort_buffer(&options, lines.data(), lines.size(), &out, nullptr),
              ZUMEDO_ERROR_ARGUMENT);
    EXPECT_EQ(out, nullptr);
  }
  options.csv = 0;
  options.header = 0;
  // An empty buffer may be null and is no error. It still yields an object, of size 0, that has to
  // be freed.
  ASSERT_EQ(zumedo_sort_buffer(&options, nullptr, 0, &out, nullptr), ZUMEDO_OK);
  EXPECT_EQ(zumedo_bytes_size(out), 0u);
  zumedo_bytes_free(out);
}
