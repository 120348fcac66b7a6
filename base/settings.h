// SPDX-License-Identifier: MIT
// The settings of one run, as one value: what every stage is asked to do.
#pragma once

#include <cstdint>
#include <string>

#include "base/progress.h"

namespace zumedo {

// The ordering and notation of a run. Bytes (-a, byte order, ZUMEDO_BYTES) orders by bytes;
// every other mode orders by Esperanto letters over the caret form of the line.
enum class SortMode { Caret = 1, Fox = 2, Bytes = 3, XConvention = 4, Utf8 = 5, Latin3 = 6 };

enum class OutputMode { AllLines = 0, UniqueFirst = 1, Counted = 2, UniqueAll = 3 };

// What the comparison leaves out or reads otherwise, each off unless asked for. Every option
// that any() counts also drops the last level, the bytes, so that lines that differ only in
// what it leaves out are equal (one group in the merging modes, in input order otherwise).
struct CompareOptions {
  bool ignoreCase = false;         // the weights take every letter alike, as a lower-case a
  bool ignoreAccents = false;      // -e and -l: no accent level
  bool ignorePunctuation = false;  // the weights take the letters alone
  bool numeric = false;            // a run of decimal digits is one letter, by its value
  constexpr bool any() const { return ignoreCase || ignoreAccents || ignorePunctuation || numeric; }
  // --reverse-letters, a tergo: every level reads the letters from the text's end
  // (collation/reversed_letters.h); it leaves nothing out, so any() does not count it.
  bool reverseLetters = false;
};

// Everything a run is asked to do, as one value.
struct RunSettings {
  SortMode sortMode = SortMode::Caret;
  bool reverse = false;
  long long columnOffset = 0;  // 0-based byte position of the column key; 0 or less: none
  OutputMode outputMode = OutputMode::AllLines;
  unsigned char keyDelimiter = 0;  // the byte that ends a line's key; 0: none
  // The byte that ends a line of the input and of the output: a newline, or with -z a NUL, and
  // then a newline inside a line is a control byte like any other, which ends its comparison.
  char lineEnd = '\n';
  bool lookForUtf8Letters = false;  // tell whether the input holds UTF-8 supersigned letters
  // --to: every line is written in `targetNotation`, whatever notation it was read in; a line
  // that notation cannot hold ends the run before anything is written.
  bool convertsNotation = false;
  SortMode targetNotation = SortMode::Caret;
  // --debug: under every line written, a line that marks with ^ the bytes its comparison used.
  bool marksKeys = false;
  // --headings: before the first line of each new first letter, a line with the letter's
  // capital (write/headings.h), alone or at the %s of `headingFormat` when that is not empty.
  bool writesHeadings = false;
  std::string headingFormat;
  CompareOptions compare;
  // The most threads the run reads, keys, sorts, merges and writes on; the output is the same
  // for any number.
  unsigned threads = 1;
  // The bytes that the stored input may take before the entries so far go to a temporary file
  // as a sorted run, merged with the others at the end; 0: no limit.
  std::uint64_t memoryBudget = 0;
  std::string temporaryFolder;   // where the runs go; empty: $TMPDIR, else /tmp
  Progress* progress = nullptr;  // what the run tells of its progress; null: nothing
};

// Whether a run in this output mode gathers equal lines into groups: -k, -u and -v, the
// merging modes.
constexpr bool mergesLines(OutputMode mode) { return mode != OutputMode::AllLines; }

// Whether -u leaves out a line whose key repeats the one before it: with a delimiter only, for
// then a key is shorter than its line. The writer and the check both ask.
constexpr bool dropsRepeatedKeys(OutputMode mode, unsigned char keyDelimiter) {
  return mode == OutputMode::UniqueFirst && keyDelimiter != 0;
}

// The merging modes group whole lines, so they take no column key: the program, the library
// and the check all drop it here.
constexpr void dropColumnWhenMerging(RunSettings& settings) {
  if (mergesLines(settings.outputMode)) settings.columnOffset = 0;
}

// The 0-based column of a 1-based column number, as -nn and the library's options give it: the
// number minus one, or 0 (no column key) for a number of 1 or less.
constexpr long long columnFromNumber(long long number) { return number > 1 ? number - 1 : 0; }

}  // namespace zumedo
