// SPDX-License-Identifier: MIT
// Letter headings: the heading of a line in every notation, in a table of cases, and the
// heading formats taken and refused.
#include "write/headings.h"

#include <gtest/gtest.h>

#include <string>

namespace zumedo {
namespace {

struct HeadingCase {
  SortMode mode;
  std::string caret;  // the line in caret form, as the writer has it
  std::string heading;
};

const HeadingCase kHeadings[] = {
    {SortMode::Caret, "kato", "K"},
    {SortMode::Caret, "Kato", "K"},
    {SortMode::Caret, "c^apelo", "C^"},
    {SortMode::Caret, "C^apelo", "C^"},
    {SortMode::Caret, "u~a", "U~"},
    {SortMode::Caret, "a^b", "A"},  // a takes no supersign
    {SortMode::Caret, "'stelo", "S"},
    {SortMode::Caret, "-ismo", "I"},
    {SortMode::Caret, "3 katoj", "0-9"},
    {SortMode::Caret, "--", "..."},
    {SortMode::Caret, "", "..."},
    {SortMode::Caret, "^a", "..."},       // a caret of its own sorts after the letters
    {SortMode::Caret, " \tkato", "..."},  // the key ends at the tab
    {SortMode::XConvention, "g^ardeno", "G^"},
    {SortMode::Fox, "\xB6o", "\xB6"},       // a byte beyond the letters as it is
    {SortMode::Utf8, "\xC3\xA9lan", "E"},   // élan under E
    {SortMode::Utf8, "e\xCC\x81lan", "E"},  // decomposed
    {SortMode::Utf8, "\xC3\x89lan", "E"},
    {SortMode::Utf8, "\xCF\x83\xCE\xBA", "\xCF\x83"},  // σ as the line has it
    {SortMode::Utf8,
     "\xC2\xAB"
     "kato",
     "K"},                                // « is passed over
    {SortMode::Utf8, "\xD9\xA3", "0-9"},  // an Arabic-Indic digit
    {SortMode::Latin3, "\xE9lan", "E"},
    {SortMode::Latin3,
     "\xDF"
     "a",
     "\xDF"},                        // ß has no base letter
    {SortMode::Bytes, "kato", "k"},  // byte order: the character as it is
    {SortMode::Bytes, "Kato", "K"},
    {SortMode::Bytes, "'stelo", "..."},
    {SortMode::Bytes, "\xC3\xA9lan", "\xC3\xA9"},
};

TEST(Headings, OfLinesInEveryNotation) {
  for (const HeadingCase& c : kHeadings) {
    HeadingRule rule;
    rule.mode = c.mode;
    std::string text;
    std::string key;
    headingOf(rule, c.caret, text, key);
    EXPECT_EQ(text, c.heading) << static_cast<int>(c.mode) << " " << c.caret;
  }
}

// Lines of one heading have one key, whatever their case and accents; two letters beyond
// ASCII that differ only in case share one too.
TEST(Headings, KeysTellHeadingsApart) {
  HeadingRule rule;
  rule.mode = SortMode::Utf8;
  const auto keyOf = [&rule](const std::string& caret) {
    std::string text;
    std::string key;
    headingOf(rule, caret, text, key);
    return key;
  };
  EXPECT_EQ(keyOf("elan"), keyOf("\xC3\x89lan"));
  EXPECT_NE(keyOf("capo"), keyOf("c^apo"));
  EXPECT_EQ(keyOf("\xCF\x83\xCE\xBA"), keyOf("\xCE\xA3\xCE\xB9"));  // σ and Σ
  EXPECT_NE(keyOf("\xCF\x83\xCE\xBA"), keyOf("\xCF\x84\xCE\xB9"));  // σ and τ
}

// The column, the delimiter and the a tergo order change which letter is read first.
TEST(Headings, TheLetterTheOrderReadsFirst) {
  std::string text;
  std::string key;
  HeadingRule column;
  column.columnOffset = 2;
  headingOf(column, "1 kato", text, key);
  EXPECT_EQ(text, "K");
  HeadingRule backwards;
  backwards.reverseLetters = true;
  headingOf(backwards, "mus^", text, key);
  EXPECT_EQ(text, "S^");
  backwards.delimiter = ':';
  headingOf(backwards, "kato:b", text, key);
  EXPECT_EQ(text, "O");
}

TEST(Headings, FormatsTakenAndRefused) {
  for (const char* good : {"%s", "== %s ==", "%s 100%%", "%%%s%%"})
    EXPECT_TRUE(validHeadingFormat(good)) << good;
  for (const char* bad : {"", "A", "%s%s", "%d", "%s %n", "%s %", "%", "%%", "%5s", "%S"})
    EXPECT_FALSE(validHeadingFormat(bad)) << bad;
}

TEST(Headings, FormattedLines) {
  std::string line;
  formatHeading("", "C^", line);
  EXPECT_EQ(line, "C^");
  formatHeading("== %s ==", "K", line);
  EXPECT_EQ(line, "== K ==");
  formatHeading("%s 100%%", "A", line);
  EXPECT_EQ(line, "A 100%");
  formatHeading("%%%s%%", "%s", line);  // the letter is not read as a format
  EXPECT_EQ(line, "%%s%");
}

}  // namespace
}  // namespace zumedo
