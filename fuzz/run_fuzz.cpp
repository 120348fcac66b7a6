// SPDX-License-Identifier: MIT
// Fuzz target: the whole read-store-write path, from a file descriptor to the output bytes.
//
// Input: in byte 0, the low seven bits modulo 6, plus one, give the sort mode and the top bit
// the reverse flag; byte 1 is the key delimiter (0: none); byte 2 is the column offset as a
// signed byte, 0x7F and 0x80 standing for the largest and the smallest offset there is; byte
// 3 plus one is the size of the output buffer. The rest is the input, put in a memory file
// and sorted by sortInput in each of the four output modes.
//
// Checked, against a plain model built here (the caret form of each non-blank line, a stable
// sort by compareEntries, groups of neighbours that compare equal):
// - every run succeeds, and each output mode writes exactly the bytes of the model;
// - every run reports the non-blank lines it stored, and as entries the lines in the default
//   mode and the groups of the model in the merging modes;
// - two stores filled and sorted side by side, one in the default mode and one merging with
//   another delimiter, write what sortInput writes for each alone;
// - the default output is a byte-exact permutation of the non-blank lines after the notation
//   round trip, in the caret and ASCII modes of the lines themselves;
// - the counts of -k add up to the number of non-blank lines, and -k and -v write the same
//   lines in the same order; without a delimiter -u writes what -v writes;
// - sorting the default output (and that of -v) again gives the same bytes.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "collation/sortkey.h"
#include "notation/notation.h"
#include "store/entry_store.h"
#include "sort/sort_entries.h"
#include "sort/sorted_walk.h"
#include "base/byte_order_mark.h"
#include "run/sort_run.h"
#include "run/check_run.h"
#include "write/entry_writer.h"

using namespace zumedo;

namespace {

constexpr OutputMode kOutputModes[] = {OutputMode::AllLines, OutputMode::UniqueFirst,
                                       OutputMode::Counted, OutputMode::UniqueAll};

// Sorts `input` as the file it would be read from; returns what was written, and in
// `outcome` what the run reported.
std::string sortBytes(std::string_view input, const RunSettings& settings, std::size_t bufferSize,
                      RunOutcome& outcome) {
  const int fd = ::memfd_create("zumedo-fuzz-input", MFD_CLOEXEC);
  FUZZ_CHECK(fd >= 0);
  for (std::size_t done = 0; done < input.size();) {
    const ssize_t n = ::write(fd, input.data() + done, input.size() - done);
    if (n < 0 && errno == EINTR) continue;
    FUZZ_CHECK(n > 0);
    done += static_cast<std::size_t>(n);
  }
  FUZZ_CHECK(::lseek(fd, 0, SEEK_SET) == 0);

  std::string written;
  OutputBuffer out = makeOutput(-1, bufferSize);
  out.capture = &written;
  outcome = sortInput(fd, settings, out);
  FUZZ_CHECK(outcome.failure == RunFailure::None);
  FUZZ_CHECK_EQ(outcome.error, 0);
  FUZZ_CHECK_EQ(out.error, 0);
  ::close(fd);
  return written;
}

std::string sortBytes(std::string_view input, const RunSettings& settings, std::size_t bufferSize) {
  RunOutcome outcome;
  return sortBytes(input, settings, bufferSize, outcome);
}

// The lines of an output, each of which must end with a newline.
std::vector<std::string_view> outputLines(std::string_view output) {
  std::vector<std::string_view> lines;
  while (!output.empty()) {
    const std::size_t newline = output.find('\n');
    FUZZ_CHECK(newline != std::string_view::npos);
    lines.push_back(output.substr(0, newline));
    output.remove_prefix(newline + 1);
  }
  return lines;
}

std::vector<std::string_view> nonBlankLines(std::string_view input) {
  std::vector<std::string_view> lines;
  while (!input.empty()) {
    const std::size_t newline = input.find('\n');
    const std::string_view line = input.substr(0, newline);
    if (!line.empty() && line != "\r") lines.push_back(line);
    input.remove_prefix(newline == std::string_view::npos ? input.size() : newline + 1);
  }
  return lines;
}

std::string convertedTo(bool caret, SortMode mode, std::string_view text) {
  std::unique_ptr<char[]> out(new char[2 * text.size()]);
  const std::size_t n =
      caret ? toCaretNotation(mode, text, out.get()) : fromCaretNotation(mode, text, out.get());
  return std::string(out.get(), n);
}

// The count and the text of a line of -k: the count right-aligned in at least five columns,
// then one space.
std::uint64_t countOf(std::string_view line, std::string_view& text) {
  std::size_t i = 0;
  while (i < line.size() && line[i] == ' ') ++i;
  std::uint64_t count = 0;
  const std::size_t digits = i;
  for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
    count = count * 10 + static_cast<std::uint64_t>(line[i] - '0');
  FUZZ_CHECK(i > digits);
  FUZZ_CHECK(i >= 5);
  FUZZ_CHECK(i > 5 ? digits == 0 : true);
  FUZZ_CHECK(i < line.size() && line[i] == ' ');
  text = line.substr(i + 1);
  return count;
}

struct Model {
  std::string allLines;
  std::string uniqueFirst;
  std::string counted;
  std::string uniqueAll;
  std::size_t groups = 0;
};

bool byteOrderMarkFirst(std::string_view input) { return input.substr(0, 3) == kByteOrderMark; }

// The output without what comes before its first line.
std::string_view withoutPrefix(std::string_view output, std::string_view prefix) {
  FUZZ_CHECK(output.substr(0, prefix.size()) == prefix);
  return output.substr(prefix.size());
}

// A line as a run writes it back: its caret form in the notation, with the case of the x of
// each x-convention pair as it came.
std::string writtenOf(SortMode mode, std::string_view asCame, const std::string& caret) {
  std::string written = convertedTo(false, mode, caret);
  if (mode == SortMode::XConvention) restoreXCase(asCame, written.data());
  return written;
}

Model buildModel(const std::vector<std::string_view>& lines, const RunSettings& settings,
                 std::string_view prefix) {
  const SortMode mode = settings.sortMode;
  const Collator collator = collatorFor(settings);
  std::vector<std::string> caret;
  for (const std::string_view line : lines) caret.push_back(convertedTo(true, mode, line));
  std::vector<std::size_t> order(caret.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  const auto compare = [&](std::size_t a, std::size_t b) {
    return compareEntries(collator, caret[a], caret[b]);
  };
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return compare(a, b) < 0; });

  Model model{std::string(prefix), std::string(prefix), std::string(prefix), std::string(prefix),
              0};
  const bool comparesWritten = mode == SortMode::XConvention || mode == SortMode::Fox;
  std::string previous;
  for (std::size_t i = 0; i < order.size();) {
    std::size_t j = i + 1;
    while (j < order.size() && compare(order[i], order[j]) == 0) ++j;
    for (std::size_t k = i; k < j; ++k)
      model.allLines += writtenOf(mode, lines[order[k]], caret[order[k]]) + '\n';
    const std::string& first = caret[order[i]];
    const std::string written = writtenOf(mode, lines[order[i]], first);
    model.uniqueAll += written + '\n';
    char number[32];
    std::snprintf(number, sizeof number, "%5zu ", j - i);
    model.counted += number + written + '\n';
    const std::string compared = comparesWritten ? written : first;
    if (settings.keyDelimiter == 0 || i == 0 ||
        compareKeys(mode, previous, compared, settings.keyDelimiter) != 0)
      model.uniqueFirst += written + '\n';
    previous = compared;
    ++model.groups;
    i = j;
  }
  return model;
}

// The caret forms of the lines, as a run stores them.
std::vector<std::string> caretLines(const std::vector<std::string_view>& lines, SortMode mode) {
  std::vector<std::string> caret;
  caret.reserve(lines.size());
  for (const std::string_view line : lines) caret.push_back(convertedTo(true, mode, line));
  return caret;
}

std::string writtenBy(const EntryStore& store, bool byteOrderMark, std::size_t bufferSize) {
  std::string bytes;
  OutputBuffer out = makeOutput(-1, bufferSize);
  out.capture = &bytes;
  FUZZ_CHECK(writeEntries(contextOf(store), store, byteOrderMark, out));
  FUZZ_CHECK(flushOutput(out));
  FUZZ_CHECK_EQ(out.error, 0);
  return bytes;
}

// Two stores of different settings, filled line by line in turn and sorted one after the
// other, each write what a run of its settings alone writes, and count what it stored.
void checkSideBySide(std::string_view input, const std::vector<std::string_view>& lines,
                     const RunSettings& first, const RunSettings& second, std::size_t bufferSize) {
  const std::vector<std::string> firstCaret = caretLines(lines, first.sortMode);
  const std::vector<std::string> secondCaret = caretLines(lines, second.sortMode);
  const RunContext firstContext(first);
  EntryStore a = makeStore(firstContext);
  const RunContext secondContext(second);
  EntryStore b = makeStore(secondContext);
  const auto insert = [&lines](EntryStore& store, const std::string& caret, std::size_t i) {
    if (contextOf(store).settings.sortMode == SortMode::XConvention &&
        holdsUpperCaseXPair(lines[i])) {
      insertLineAsRead(store, caret, lines[i]);
    } else {
      insertLine(store, caret);
    }
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    insert(a, firstCaret[i], i);
    insert(b, secondCaret[i], i);
  }
  const bool aMark = first.sortMode == SortMode::Utf8 && byteOrderMarkFirst(input);
  const bool bMark = second.sortMode == SortMode::Utf8 && byteOrderMarkFirst(input);
  FUZZ_CHECK_EQ(lineTotal(a), lines.size());
  FUZZ_CHECK_EQ(lineTotal(b), lines.size());
  sortEntries(contextOf(a), a);
  sortEntries(contextOf(b), b);

  RunOutcome alone;
  FUZZ_CHECK(writtenBy(a, aMark, bufferSize) == sortBytes(input, first, bufferSize, alone));
  FUZZ_CHECK_EQ(entryTotal(a), alone.entriesStored);
  FUZZ_CHECK(writtenBy(b, bMark, bufferSize) == sortBytes(input, second, bufferSize, alone));
  FUZZ_CHECK_EQ(entryTotal(b), alone.entriesStored);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint8_t header[4] = {0, 0, 0, 0};
  for (std::size_t i = 0; i < 4 && i < size; ++i) header[i] = data[i];
  const std::size_t skip = size < 4 ? size : 4;
  const std::string_view input(reinterpret_cast<const char*>(data) + skip, size - skip);

  RunSettings settings;
  settings.sortMode = static_cast<SortMode>((header[0] & 0x7F) % 6 + 1);
  settings.reverse = (header[0] & 0x80) != 0;
  settings.keyDelimiter = header[1];
  settings.columnOffset = static_cast<signed char>(header[2]);
  if (header[2] == 0x7F) settings.columnOffset = LLONG_MAX;
  if (header[2] == 0x80) settings.columnOffset = LLONG_MIN;
  const std::size_t bufferSize = std::size_t{header[3]} + 1;
  const SortMode mode = settings.sortMode;

  std::string outputs[4];
  RunOutcome outcomes[4];
  for (int i = 0; i < 4; ++i) {
    RunSettings s = settings;
    s.outputMode = kOutputModes[i];
    outputs[i] = sortBytes(input, s, bufferSize, outcomes[i]);
  }
  const std::string& all = outputs[0];
  const std::string& first = outputs[1];
  const std::string& counted = outputs[2];
  const std::string& unique = outputs[3];

  // UTF-8 input may begin with a byte-order mark: it belongs to no line and is written first.
  const bool mark = mode == SortMode::Utf8 && byteOrderMarkFirst(input);
  const std::string_view prefix = mark ? kByteOrderMark : std::string_view();
  const std::vector<std::string_view> lines = nonBlankLines(input.substr(prefix.size()));
  const Model model = buildModel(lines, settings, prefix);
  // Without one, a first line that begins with the bytes of a mark goes out after a mark, so
  // that the output read again keeps those bytes as the line's.
  const auto marked = [&](const std::string& written) {
    return mode == SortMode::Utf8 && !mark && byteOrderMarkFirst(written)
               ? std::string(kByteOrderMark) + written
               : written;
  };
  FUZZ_CHECK(all == marked(model.allLines));
  FUZZ_CHECK(first == marked(model.uniqueFirst));
  FUZZ_CHECK(counted == marked(model.counted));
  FUZZ_CHECK(unique == marked(model.uniqueAll));
  // Each output's lines, after the mark it begins with.
  const auto linesOf = [&](const std::string& output) {
    const bool marks = mode == SortMode::Utf8 && byteOrderMarkFirst(output);
    return outputLines(withoutPrefix(output, marks ? kByteOrderMark : std::string_view()));
  };
  for (int i = 0; i < 4; ++i) {
    FUZZ_CHECK_EQ(outcomes[i].linesStored, lines.size());
    FUZZ_CHECK_EQ(outcomes[i].entriesStored,
                  kOutputModes[i] == OutputMode::AllLines ? lines.size() : model.groups);
  }

  // The default output holds every non-blank line, as its notation writes it back.
  std::vector<std::string> expected;
  for (const std::string_view line : lines) {
    expected.push_back(hasNotation(mode) ? writtenOf(mode, line, convertedTo(true, mode, line))
                                         : std::string(line));
  }
  std::vector<std::string> got;
  for (const std::string_view line : linesOf(all)) got.emplace_back(line);
  std::sort(expected.begin(), expected.end());
  std::sort(got.begin(), got.end());
  FUZZ_CHECK(got == expected);

  const std::vector<std::string_view> uniqueLines = linesOf(unique);
  const std::vector<std::string_view> countedLines = linesOf(counted);
  FUZZ_CHECK_EQ(countedLines.size(), uniqueLines.size());
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < countedLines.size(); ++i) {
    std::string_view text;
    const std::uint64_t count = countOf(countedLines[i], text);
    FUZZ_CHECK(count >= 1);
    FUZZ_CHECK(text == uniqueLines[i]);
    total += count;
  }
  FUZZ_CHECK_EQ(total, lines.size());
  if (settings.keyDelimiter == 0) FUZZ_CHECK(first == unique);
  FUZZ_CHECK(linesOf(first).size() <= uniqueLines.size());
  FUZZ_CHECK(uniqueLines.size() <= lines.size());

  // Sorting a sorted output again changes nothing.
  RunSettings again = settings;
  FUZZ_CHECK(sortBytes(all, again, bufferSize) == all);
  again.outputMode = OutputMode::UniqueAll;
  FUZZ_CHECK(sortBytes(unique, again, bufferSize) == unique);

  RunSettings merging = settings;
  merging.outputMode = OutputMode::UniqueFirst;
  merging.keyDelimiter = settings.keyDelimiter == 0 ? ' ' : 0;
  merging.reverse = !settings.reverse;
  checkSideBySide(input, lines, settings, merging, bufferSize);
  return 0;
}
