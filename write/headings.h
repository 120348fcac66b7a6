// SPDX-License-Identifier: MIT
// Letter headings (--headings): before the first line of each new first letter, a line with
// that letter's capital, in the output's notation, alone or in the user's format at its %s.
#pragma once

#include <string>
#include <string_view>

#include "base/settings.h"

namespace zumedo {

// The heading of lines that begin with a digit, and of those with no letter or digit, or whose
// first is a caret or tilde of its own.
constexpr std::string_view kDigitHeading = "0-9";
constexpr std::string_view kOtherHeading = "...";

// What a line's heading is found from: the first letter that the order reads, from the column
// on (with the keys of a table, in the text of the first key), up to the key's end; with
// reverseLetters, the last.
struct HeadingRule {
  SortMode mode = SortMode::Caret;
  unsigned char delimiter = 0;
  long long columnOffset = 0;
  bool reverseLetters = false;
  bool numeric = false;
  TableLayout table;
};

inline HeadingRule headingRuleFor(const RunSettings& s) {
  return HeadingRule{s.sortMode,        s.keyDelimiter, s.columnOffset, s.compare.reverseLetters,
                     s.compare.numeric, s.table};
}

// The heading of the line whose caret form is `caret`, in caret form, to `text`, and what tells
// two headings apart to `key` (lines of one heading have equal keys). The letters' capitals: a
// caret pair as one (C^), u~ as one; in -e and -l a letter under its base letter without its
// accents (é under E); other letters beyond ASCII as the line has them; in byte order the first
// character as it is.
void headingOf(const HeadingRule& rule, std::string_view caret, std::string& text,
               std::string& key);

// Whether `format` is a heading format: exactly one %s, where the letter goes, and no other %
// but %%, a percent sign.
bool validHeadingFormat(std::string_view format);

// The heading line without its line end: `letter` alone for an empty format, else the format
// with the letter at its %s and a percent sign for each %%; to `out`.
void formatHeading(std::string_view format, std::string_view letter, std::string& out);

}  // namespace zumedo
