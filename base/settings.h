// SPDX-License-Identifier: MIT
// The settings of one run, as one value: what every stage is asked to do.
#pragma once

#include <array>
#include <cstddef>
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

// A key of a table: the fields `first` to `last` (1-based, separators between them included),
// in descending order when `descending`.
struct FieldKey {
  std::uint32_t first = 1;
  std::uint32_t last = 1;
  bool descending = false;
};

// The most keys a run compares; more is a usage error of the program and the library.
constexpr std::size_t kMostFieldKeys = 16;

// How lines are cut into fields and which fields order them. Without keys the line is its own
// key, as it always was, and nothing here changes the order.
struct TableLayout {
  std::array<FieldKey, kMostFieldKeys> keys{};
  std::uint8_t keyCount = 0;  // 0: no keys
  // The separator: one byte, or one UTF-8 character in -e; none (size 0): fields are runs of
  // bytes other than blanks (space and TAB), which separate them and belong to no field.
  std::array<char, 4> separator{};
  std::uint8_t separatorSize = 0;
  // Fields as RFC 4180 writes them: a field in double quotes may hold the separator, doubled
  // quotes and newlines, and its key is its content without the quotes; a record ends at a
  // newline outside quotes.
  bool csv = false;
};

constexpr bool hasFieldKeys(const TableLayout& table) { return table.keyCount != 0; }

// Whether the separator is one byte, or in -e one UTF-8 character; in CSV, no quote.
constexpr bool separatorFits(const TableLayout& table, SortMode mode) {
  if (table.csv && table.separatorSize == 1 && table.separator[0] == '"') return false;
  if (table.separatorSize <= 1) return true;
  if (mode != SortMode::Utf8) return false;
  const auto lead = static_cast<unsigned char>(table.separator[0]);
  const std::size_t size = lead >= 0xF5   ? 0
                           : lead >= 0xF0 ? 4
                           : lead >= 0xE0 ? 3
                           : lead >= 0xC2 ? 2
                                          : 0;
  if (size != table.separatorSize) return false;
  for (std::size_t i = 1; i < size; ++i)
    if ((static_cast<unsigned char>(table.separator[i]) & 0xC0) != 0x80) return false;
  return true;
}

// CSV without a separator of its own: the comma.
constexpr void settleSeparator(TableLayout& table) {
  if (table.csv && table.separatorSize == 0) {
    table.separator[0] = ',';
    table.separatorSize = 1;
  }
}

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
  TableLayout table;             // fields and keys; no keys: the whole line
  // The first records of the input that are written first as they came, in no group (of the
  // later files of the program, the same number is left out).
  std::uint64_t headerRecords = 0;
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
// (Keys of fields are kept: they decide the groups.)
constexpr void dropColumnWhenMerging(RunSettings& settings) {
  if (mergesLines(settings.outputMode)) settings.columnOffset = 0;
}

// The 0-based column of a 1-based column number, as -nn and the library's options give it: the
// number minus one, or 0 (no column key) for a number of 1 or less.
constexpr long long columnFromNumber(long long number) { return number > 1 ? number - 1 : 0; }

}  // namespace zumedo
