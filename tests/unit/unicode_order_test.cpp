// SPDX-License-Identifier: MIT
// The order of -e and -l beyond ASCII: each level by a table of cases, the keys against the
// comparison, ASCII texts against the letter modes' keys, Latin-3 against glibc's iconv.
#include "collation/unicode_order.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <iconv.h>
#include <cstring>
#include <memory>
#include <memory_resource>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "collation/compare.h"
#include "collation/sortkey.h"
#include "notation/notation.h"
#include "notation/to_notation.h"

namespace zumedo {
namespace {

// The caret form of a UTF-8 text, as -e stores it.
std::string caret(std::string_view utf8) {
  // The buffer is only as long as the text, so this relies on the Utf8 mode not writing more bytes
  // than it reads. The Latin-3 test below gives two bytes for each input byte instead.
  std::string out(utf8.size(), '\0');
  out.resize(toCaretNotation(SortMode::Utf8, utf8, out.data()));
  return out;
}

// Puts both texts into caret form before comparing, so the cases can be written as plain UTF-8.
// The default delimiter of 0 is what the table's cases are compared with.
int lines(std::string_view a, std::string_view b, unsigned char delimiter = 0) {
  return compareLines(SortMode::Utf8, caret(a), caret(b), delimiter);
}

// One pair of texts with its expected order. Each pair is compared in both directions, so a row
// needs no mirrored twin.
struct OrderCase {
  const char* before;
  const char* after;  // sorts after `before`; equal when `equal`
  // When true, both directions must give 0, and which text stands first no longer matters.
  bool equal;
  // Goes into the failure message only and has no influence on the result.
  const char* why;
};

// clang-format off
const OrderCase kOrderCases[] = {
    // Letters: accents and case ignored, other letters in the table's place.
    {"elan", "Elan", false, "equal letters and accents: lower case first"},
    {"Elan", "\xC3\xA9lan", false, "an accent weighs more than case"},
    {"\xC3\xA9lan", "\xC3\x89lan", false, "\xC3\xA9 before \xC3\x89"},
    {"\xC3\xA9lan", "zoo", false, "\xC3\xA9 sorts with e, not after z"},
    {"abaiss\xC3\xA2mes", "abaissons", false, "\xC3\xA2 is a, before o"},
    {"muller", "m\xC3\xBCller", false, "\xC3\xBC after u by its accent only"},
    {"m\xC3\xBCller", "mullers", false, "the letters decide before the accent"},
    {"ss", "\xC3\x9F", false, "\xC3\x9F is ss, after it by its accent"},
    {"\xC3\x9F", "st", false, "\xC3\x9F before st"},
    {"ae", "\xC3\xA6", false, "\xC3\xA6 is ae"},
    {"oe", "\xC5\x93", false, "\xC5\x93 is oe"},
    {"o", "\xC3\xB8", false, "\xC3\xB8 is o with a stroke"},
    {"l", "\xC5\x82", false, "\xC5\x82 is l with a stroke"},
    {"z", "\xC3\xBE", false, "\xC3\xBE after z"},
    {"n", "\xC5\x8B", false, "\xC5\x8B after n"},
    {"\xC5\x8B", "o", false, "\xC5\x8B before o"},
    {"x2", "x\xC2\xB2", false, "\xC2\xB2 is 2, after it by its weight"},
    {"c\xC3\xBE", "\xC4\x89", false, "\xC4\x89 (c^) after every c and another letter"},
    {"cz", "c\xCE\xB1", false, "Greek after Latin"},
    {"c\xCE\xB1", "\xC4\x89", false, "\xC4\x89 also after c and a Greek letter"},
    {"\xCE\xB1", "\xCE\x91", false, "Greek lower case first"},
    {"\xCE\x91", "\xCE\xB2", false, "then the next Greek letter"},
    {"\xCE\xB2", "\xD0\xB0", false, "Cyrillic after Greek"},
    {"\xD0\xBC\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0", "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0", false, "\xD0\xBC\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0 before \xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0"},
    {"\xD0\xB8", "\xD0\xB9", false, "\xD0\xB9 has a letter of its own (a contraction of its decomposition)"},
    {"\xD0\xB9", "\xD0\xBA", false, "\xD0\xB9 before \xD0\xBA"},
    {"\xE4\xB8\x80", "^", false, "ideographs by their implicit weights, before the caret"},
    {"u~", "u\xFF", false, "a byte that is no character after the tilde"},
    {"u\xFD", "u\xFE", false, "such bytes by value"},
    // Modifier letters (Lm) are letters, compared by their primary weights, those the table
    // marks variable too; ICU's Esperanto collation orders these pairs so as well.
    {"a\xCB\x88r", "aq", false, "\xCB\x88 is a letter, before q by its primary"},
    {"a\xCA\xB9z", "ab", false, "\xCA\xB9 is a letter, before b"},
    {"a\xCB\x86z", "ab", false, "\xCB\x86 is a letter, before b"},
    {"a", "a\xCB\x88", false, "a modifier letter after the end of a text"},
    // Punctuation, symbols, spaces and format characters are no letters.
    {"lamo", "l'amo", false, "the apostrophe weighs more than a"},
    {"l'amo", "l\xE2\x80\x99" "amo", false, "ASCII punctuation before other characters"},
    {"laboro", "lamo", false, "b before m"},
    {"abc", "ab\xC2\xAD" "c", false, "a soft hyphen is ignored among the letters"},
    {"\xC2\xAB" "cita\xC4\xB5o\xC2\xBB", "citron", false, "quotation marks ignored"},
    {"a b", "a\xC2\xA0" "b", false, "a no-break space weighs as the space, then the bytes decide"},
    // Canonically equivalent texts are equal.
    {"\xC3\xA9lan", "e\xCC\x81lan", true, "NFC and NFD"},
    {"\xE1\xBB\x87", "e\xCC\xA3\xCC\x82", true, "two marks, precomposed and decomposed"},
    {"e\xCC\xA3\xCC\x82", "e\xCC\x82\xCC\xA3", true, "marks in either order of their classes"},
    {"\xEA\xB0\x80", "\xE1\x84\x80\xE1\x85\xA1", true, "a Hangul syllable and its jamo"},
};
// clang-format on

TEST(UnicodeOrder, Cases) {
  for (const OrderCase& c : kOrderCases) {
    SCOPED_TRACE(testing::Message() << c.why << ": '" << c.before << "' vs '" << c.after << "'");
    // The exact value is compared, not just its sign, so compareLines has to return -1, 0 or 1.
    const int expected = c.equal ? 0 : -1;
    EXPECT_EQ(lines(c.before, c.after), expected);
    // Swapping the texts must negate the result. This catches a comparison that answers -1
    // whichever text comes first; for equal texts the expected value stays 0.
    EXPECT_EQ(lines(c.after, c.before), -expected);
  }
}

// Latin-3 texts sort as their UTF-8 forms.
TEST(UnicodeOrder, Latin3SortsAsItsUtf8Form) {
  // iconv_open takes the target encoding first and the source second. It reports failure as the
  // value -1 cast to iconv_t, not as a null pointer, hence the check that follows.
  iconv_t toUtf8 = ::iconv_open("UTF-8", "ISO-8859-3");
  ASSERT_NE(toUtf8, reinterpret_cast<iconv_t>(-1));
  // Takes its text by value because iconv wants a pointer to non-const input.
  const auto utf8Of = [toUtf8](std::string latin3) {
    // Ample room: a Latin-3 character needs at most two bytes in UTF-8. The extra 4 keep the
    // buffer non-empty for an empty text.
    std::string out(4 * latin3.size() + 4, '\0');
    char* in = latin3.data();
    std::size_t inLeft = latin3.size();
    char* to = out.data();
    std::size_t outLeft = out.size();
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and this lambda
    // returns a string.
    EXPECT_NE(::iconv(toUtf8, &in, &inLeft, &to, &outLeft), static_cast<std::size_t>(-1));
    // iconv lowers outLeft by what it wrote. For a two-byte text of one ASCII letter and one
    // accented letter the buffer has 12 bytes, 3 are written, 9 are left, and the size becomes 3.
    out.resize(out.size() - outLeft);
    return out;
  };
  // Each byte here must be assigned in ISO-8859-3, or iconv would reject the text and the
  // expectation in utf8Of would fail.
  const std::string letters = "aAeEsSzZ\xE9\xC9\xE0\xF1\xB1\xA1\xDF\xB9\xE6\xC6\xFD\xFE 'x-";
  // The seed is fixed and the generator's sequence is set by the C++ standard, so a failing pair
  // comes back on the next run.
  std::mt19937 random(3);
  for (int n = 0; n < 3000; ++n) {
    std::string a;
    std::string b;
    // Lengths run from 0 to 5, so empty texts occur, and short ones often share a beginning and
    // leave the order to the later levels.
    for (std::size_t k = random() % 6; k > 0; --k) a += letters[random() % letters.size()];
    for (std::size_t k = random() % 6; k > 0; --k) b += letters[random() % letters.size()];
    std::string caretA(2 * a.size(), '\0');
    caretA.resize(toCaretNotation(SortMode::Latin3, a, caretA.data()));
    std::string caretB(2 * b.size(), '\0');
    caretB.resize(toCaretNotation(SortMode::Latin3, b, caretB.data()));
    // Both sides must agree exactly, equality included: the Latin-3 comparison of the caret forms,
    // and the Utf8 comparison of the same texts after iconv.
    EXPECT_EQ(compareLines(SortMode::Latin3, caretA, caretB, 0), lines(utf8Of(a), utf8Of(b)))
        << "'" << a << "' vs '" << b << "'";
  }
  ::iconv_close(toUtf8);
}

// Converts each of the 256 bytes by itself and compares the code point with latin3Character,
// including the bytes that have no character.
TEST(UnicodeOrder, Latin3CodePointsAreGlibcs) {
  // Naming the byte order keeps iconv from writing a byte order mark, which would take up the four
  // bytes of room. The output is read directly as a char32_t, which presumes a little-endian
  // machine.
  iconv_t toUtf32 = ::iconv_open("UTF-32LE", "ISO-8859-3");
  ASSERT_NE(toUtf32, reinterpret_cast<iconv_t>(-1));
  for (int b = 0; b < 256; ++b) {
    char in[1] = {static_cast<char>(b)};
    char* from = in;
    std::size_t inLeft = 1;
    char32_t cp = 0;
    char* to = reinterpret_cast<char*>(&cp);
    std::size_t outLeft = sizeof cp;
    // Fails for a byte that ISO-8859-3 leaves unassigned. The call with null pointers after it
    // puts the descriptor back into its initial state, so one byte's outcome cannot affect the
    // next.
    const bool converted =
        ::iconv(toUtf32, &from, &inLeft, &to, &outLeft) != static_cast<std::size_t>(-1);
    ::iconv(toUtf32, nullptr, nullptr, nullptr, nullptr);
    SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << b);
    if (converted) {
      EXPECT_EQ(unsigned{latin3Character(static_cast<unsigned char>(b))}, unsigned{cp});
    } else {
      // The mark for no character lies above U+10FFFF, so it cannot be mistaken for a code point.
      EXPECT_EQ(unsigned{latin3Character(static_cast<unsigned char>(b))}, 0xFFFFFFFFu);
    }
  }
  ::iconv_close(toUtf32);
}

// Makes the key level by level with appendUnicodeKey. The tests below use it as the reference for
// keys made in other ways.
std::string keyOf(SortMode mode, std::string_view text, unsigned char delimiter = 0) {
  std::array<std::byte, 1024> bytes;
  // Serves the key from the stack array first and falls back on the default resource when a long
  // key outgrows it. It must be declared before the vector, so that it outlives it.
  std::pmr::monotonic_buffer_resource arena(bytes.data(), bytes.size());
  std::pmr::vector<unsigned char> key(&arena);
  appendUnicodeKey(mode, delimiter, text, UnicodeLevels::Line, key, SIZE_MAX);
  // Copies the bytes out, since the vector's memory ends with the arena when the function returns.
  return std::string(key.begin(), key.end());
}

// A text of ASCII alone has the key of the letter modes; a letter that the table puts with
// an ASCII letter (the fullwidth forms) has that letter's code among the letters.
TEST(UnicodeOrder, AsciiLettersHaveTheKeysOfTheLetterModes) {
  // Contains each delimiter used below except the zero byte, so that delimiters do turn up inside
  // the texts.
  const std::string bytes = "abcxyzABCXYZ0189^~ -',.!:\t\x7F";
  std::mt19937 random(5);
  for (const char delimiter : {'\0', ' ', ':', 'a'}) {
    const Collator c =
        makeCollator(SortMode::Caret, static_cast<unsigned char>(delimiter), 0, false);
    for (int n = 0; n < 2000; ++n) {
      std::string text;
      for (std::size_t k = random() % 20; k > 0; --k) text += bytes[random() % bytes.size()];
      // The string is compared whole, so a size that is too large would show up as trailing zero
      // bytes.
      std::string expected(sortKeySize(c, text), '\0');
      writeSortKey(c, text, reinterpret_cast<unsigned char*>(expected.data()), expected.size());
      EXPECT_EQ(keyOf(SortMode::Utf8, text, static_cast<unsigned char>(delimiter)), expected)
          << "'" << text << "'";
    }
  }
  // k from 0 to 9 stands for the digits, from 10 to 35 for the small letters. For k = 10 the
  // character is U+FF41, its bytes are EF BD 81, and the expected code is 'A'.
  for (int k = 0; k < 36; ++k) {
    // U+FF10 to U+FF19 and U+FF41 to U+FF5A, in UTF-8.
    const auto cp = static_cast<char32_t>(k < 10 ? 0xFF10 + k : 0xFF41 + (k - 10));
    const std::string fullwidth = {static_cast<char>(0xE0 | (cp >> 12)),
                                   static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                                   static_cast<char>(0x80 | (cp & 0x3F))};
    // Capital codes are expected for small letters too, since case does not count among the
    // letters.
    const char ascii = static_cast<char>(k < 10 ? '0' + k : 'A' + (k - 10));
    const std::string key = keyOf(SortMode::Utf8, fullwidth);
    ASSERT_GE(key.size(), 2u);
    // Only the letter's code and the zero that ends the first level are compared. The braces build
    // the string from a list, because a C string would stop at that zero.
    EXPECT_EQ(key.substr(0, 2), std::string({ascii, '\0'})) << "U+" << std::hex << unsigned{cp};
  }
}

// A key put together from the characters' parts is the key made level by level.
TEST(UnicodeOrder, KeysOfPartsAreTheKeysOfTheLevels) {
  const std::shared_ptr<const CharacterKeys> parts = makeCharacterKeys();
  const std::vector<std::string> pieces = {"a",        "L",         "l",
                                           "z",        "0",         "^",
                                           "~",        "'",         " ",
                                           "-",        "\xC3\xA9",  "\xC3\x89",
                                           "\xC3\x9F", "\xC3\xBE",  "\xC5\x93",
                                           "\xC4\xB1", "\xC2\xA0",  "\xC2\xAD",
                                           "\xC2\xB7", "\xC2\xB2",  "\xCE\xB1",
                                           "\xCE\x91", "\xD0\xB9",  "\xD0\x99",
                                           "\xD1\x91", "e\xCC\x81", "\xE2\x80\x99",
                                           "\xFF"};
  std::mt19937 random(13);
  // Counts the keys actually compared. Without it the test would pass even if putKeyOfParts
  // declined each text.
  std::size_t made = 0;
  for (int n = 0; n < 5000; ++n) {
    std::string text;
    for (std::size_t k = random() % 8; k > 0; --k) text += pieces[random() % pieces.size()];
    for (const unsigned char delimiter :
         {static_cast<unsigned char>(0), static_cast<unsigned char>(' ')}) {
      const std::string expected = keyOf(SortMode::Utf8, text, delimiter);
      // Eight spare bytes let a key that is too long show itself, and the filler \x55 makes bytes
      // counted but not written stand out.
      std::string got(expected.size() + 8, '\x55');
      const std::size_t size =
          putKeyOfParts(*parts, SortMode::Utf8, delimiter, text,
                        reinterpret_cast<unsigned char*>(got.data()), got.size());
      // SIZE_MAX says that this text has no key made of parts, which is allowed; it is not a
      // length.
      if (size == SIZE_MAX) continue;
      ++made;
      // The returned size can exceed the room, and the limit keeps resize from padding the string
      // with zeros that were not written.
      got.resize(std::min(size, got.size()));
      EXPECT_EQ(got, expected) << "'" << text << "'";
    }
  }
  // There are 10000 attempts, 5000 texts with two delimiters each, so more than a fifth must
  // succeed.
  EXPECT_GT(made, 2000u) << "most of these texts are made of parts";
}

// Into a room too small, the key of parts puts what fits of the whole key and tells that it is
// longer; into a room it fits, exactly, its whole length.
TEST(UnicodeOrder, KeysOfPartsCutShortByTheirRoom) {
  const std::shared_ptr<const CharacterKeys> parts = makeCharacterKeys();
  for (const std::string text : {"kato", "Kato", "\xC3\xA9l\xC3\xA8ve", "l'\xC3\xA9t\xC3\xA9",
                                 "\xC3\x89LAN", "na\xC3\xAFve", "\xD0\xB9\xD0\x99 x"}) {
    unsigned char whole[256];
    const std::size_t size = putKeyOfParts(*parts, SortMode::Utf8, 0, text, whole, sizeof whole);
    // Both assertions must come before the key is read: size serves as the length of whole from
    // here on.
    ASSERT_NE(size, SIZE_MAX) << text;
    ASSERT_LE(size, sizeof whole) << text;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(whole), size), keyOf(SortMode::Utf8, text))
        << text;
    // Goes one past the exact fit. For a key of 10 bytes, rooms 0 to 9 must report more than the
    // room, while 10 and 11 must both report 10.
    for (std::size_t room = 0; room <= size + 1; ++room) {
      unsigned char cut[256];
      const std::size_t got = putKeyOfParts(*parts, SortMode::Utf8, 0, text, cut, room);
      if (room >= size) {
        EXPECT_EQ(got, size) << text << " in " << room;
      } else {
        // Requires only a result greater than the room, not the full length of the key.
        EXPECT_GT(got, room) << text << " in " << room;
      }
      // The buffer starts uninitialized, so only the bytes that had to be written are compared;
      // with no room that is none.
      EXPECT_EQ(std::memcmp(cut, whole, std::min(room, size)), 0) << text << " in " << room;
    }
  }
}

// Every character that has parts, alone and between letters, has the key of the levels.
TEST(UnicodeOrder, EveryCharacterOfPartsHasTheKeyOfTheLevels) {
  const std::shared_ptr<const CharacterKeys> parts = makeCharacterKeys();
  for (char32_t cp = 0x80; cp < kCharacterKeysEnd; ++cp) {
    // This two-byte form holds only below U+0800, so kCharacterKeysEnd must not go beyond that.
    // U+00E9, for example, gives C3 A9.
    const std::string utf8 = {static_cast<char>(0xC0 | (cp >> 6)),
                              static_cast<char>(0x80 | (cp & 0x3F))};
    // The neighbours and the doubled character check that parts join correctly on each level,
    // which a character alone cannot show.
    for (const std::string& text : {utf8, "a" + utf8 + "b", utf8 + utf8}) {
      const std::string expected = keyOf(SortMode::Utf8, text);
      std::string got(expected.size() + 8, '\x55');
      const std::size_t size =
          putKeyOfParts(*parts, SortMode::Utf8, 0, text,
                        reinterpret_cast<unsigned char*>(got.data()), got.size());
      if (size == SIZE_MAX) continue;
      got.resize(std::min(size, got.size()));
      EXPECT_EQ(got, expected) << "U+" << std::hex << unsigned{cp} << " in '" << text << "'";
    }
  }
}

// The example of docs/sort-key.md.
TEST(UnicodeOrder, TheKeyOfTheDocumentedExample) {
  // The length is given because the key contains zero bytes: 5 for the letters, 4 for the accents,
  // 2 for case and 7 for the text itself make 18. That last part holds the decomposed spelling, so
  // both spellings below can share one key.
  const std::string expected(
      "\x45\x4C\x41\x4E\x00"
      "\xFF\x01\x05\x00"
      "\x02\x00"  // the weights of the letters, left out
      "\x65\xCC\x81\x6C\x61\x6E\x00",
      18);
  EXPECT_EQ(keyOf(SortMode::Utf8, caret("\xC3\xA9lan")), expected);
  EXPECT_EQ(keyOf(SortMode::Utf8, caret("e\xCC\x81lan")), expected);
}

// The keys order texts as the comparison does, and are prefix-free.
TEST(UnicodeOrder, KeysOrderAsTheComparison) {
  // The pieces can combine across their borders: "e" followed by the lone accent equals the
  // precomposed letter, which yields equal texts with different bytes. The single \xC3 stays an
  // invalid byte, since no piece starts with a continuation byte.
  const std::vector<std::string> pieces = {"a",
                                           "e",
                                           "z",
                                           "E",
                                           "^",
                                           "~",
                                           "'",
                                           " ",
                                           "\xC3\xA9",
                                           "e\xCC\x81",
                                           "\xC3\x9F",
                                           "\xC3\xBE",
                                           "\xCE\xB1",
                                           "\xD0\x91",
                                           "\xE4\xB8\x80",
                                           "\xE2\x80\x99",
                                           "\xC2\xAD",
                                           "\xFF",
                                           "\xC3",
                                           "\xCC\x81"};
  std::mt19937 random(11);
  std::vector<std::string> texts;
  for (int n = 0; n < 400; ++n) {
    std::string t;
    for (std::size_t k = random() % 5; k > 0; --k) t += pieces[random() % pieces.size()];
    texts.push_back(t);
  }
  for (const char delimiter : {'\0', ' '}) {
    const Collator c =
        makeCollator(SortMode::Utf8, static_cast<unsigned char>(delimiter), 0, false);
    std::vector<std::string> keys;
    for (const std::string& t : texts) {
      std::string key(sortKeySize(c, t), '\0');
      writeSortKey(c, t, reinterpret_cast<unsigned char*>(key.data()), key.size());
      keys.push_back(key);
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
      // Takes every seventh text as the second one, 58 of the 400, which keeps the number of pairs
      // down while each text still comes first.
      for (std::size_t j = 0; j < texts.size(); j += 7) {
        const int order = compareEntries(c, texts[i], texts[j]);
        // std::string compares its characters as unsigned bytes, so this is the order memcmp would
        // give, also for bytes from 0x80 up.
        const int byKeys = keys[i] < keys[j] ? -1 : (keys[i] == keys[j] ? 0 : 1);
        EXPECT_EQ(order, byKeys) << "'" << texts[i] << "' vs '" << texts[j] << "'";
        if (keys[i] != keys[j]) {
          // rfind with position 0 tests whether keys[j] starts with keys[i]. Equal keys are left
          // out above, as each trivially begins the other.
          EXPECT_NE(keys[j].rfind(keys[i], 0), 0u) << "a key begins another";
        }
      }
    }
  }
}

}  // namespace
}  // namespace zumedo
