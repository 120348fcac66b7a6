// SPDX-License-Identifier: MIT
// The merge of sorted inputs over inputs larger than its blocks: lines that repeat, lines whose
// first key chunks are equal, and lines out of order where a block ends, in every notation and
// output mode, against the sort of the same inputs.
#include "run/merge_run.h"
#include "run/sort_run.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "notation/notation.h"

namespace zumedo {
namespace {

// A file in memory holding `bytes`, read from its start.
int inputFile(const std::string& bytes) {
  const int fd = ::memfd_create("input", MFD_CLOEXEC);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::lseek(fd, 0, SEEK_SET);
  return fd;
}

struct Written {
  std::string bytes;
  RunOutcome outcome;
};

Written sorted(const std::string& input, const RunSettings& settings) {
  Written w;
  const int fd = inputFile(input);
  OutputBuffer out = makeOutput(-1, 1 << 12);
  out.capture = &w.bytes;
  w.outcome = sortInput(fd, settings, out);
  ::close(fd);
  return w;
}

Written merged(const std::vector<std::string>& inputs, const RunSettings& settings) {
  Written w;
  std::vector<int> fds;
  for (const std::string& input : inputs) fds.push_back(inputFile(input));
  OutputBuffer out = makeOutput(-1, 1 << 12);
  out.capture = &w.bytes;
  w.outcome = mergeInputs(fds, settings, out);
  for (const int fd : fds) ::close(fd);
  return w;
}

// Sixteen letters: lines that begin with them share the first chunk of their keys, and only
// the comparison of their texts orders them.
const std::string kSharedStart = "aaaaaaaaaaaaaaaa";

// Lines in caret form, in the notation of `mode`: words with supersigned letters and capitals,
// a third of them after the shared start, each repeated up to four times, a blank line now and
// then, and halfway a line longer than a block of the merge.
std::string generatedLines(SortMode mode, std::size_t lines, unsigned seed) {
  static constexpr const char* kPieces[] = {"c^", "g^", "u^", "a", "b", "e", "o", "s",
                                            "z",  "C^", "S^", "E", " ", "-", "x"};
  std::mt19937 random(seed);
  std::string input;
  bool longLine = false;
  for (std::size_t i = 0; i < lines;) {
    std::string caret = random() % 3 == 0 ? kSharedStart : "";
    const auto kind = static_cast<unsigned>(random() % 4000);
    if (!longLine && i >= lines / 2) {
      longLine = true;
      caret.assign((1 << 20) + random() % 1000, 'o');
    } else {
      const std::size_t size = 1 + random() % 8;
      for (std::size_t k = 0; k < size; ++k) caret += kPieces[random() % std::size(kPieces)];
    }
    std::string line(2 * caret.size(), '\0');
    line.resize(fromCaretNotation(mode, caret, line.data()));
    if (mode == SortMode::XConvention && kind % 7 == 0) {
      for (char& c : line)
        if (c == 'x') c = 'X';
    }
    for (unsigned copies = 1 + random() % 4; copies > 0 && i < lines; --copies, ++i) {
      input += line;
      input += '\n';
      if (random() % 500 == 0) input += '\n';
    }
  }
  return input;
}

struct MergeCase {
  const char* why;
  SortMode mode;
  OutputMode output;
  bool reverse;
  unsigned char delimiter;
};

const MergeCase kCases[] = {
    {"caret, every line", SortMode::Caret, OutputMode::AllLines, false, 0},
    {"caret, counted", SortMode::Caret, OutputMode::Counted, false, 0},
    {"caret, unique first up to a space", SortMode::Caret, OutputMode::UniqueFirst, false, ' '},
    {"x-convention, every line", SortMode::XConvention, OutputMode::AllLines, false, 0},
    {"x-convention, unique", SortMode::XConvention, OutputMode::UniqueAll, false, 0},
    {"FOX, reverse, every line", SortMode::Fox, OutputMode::AllLines, true, 0},
    {"Latin-3, counted", SortMode::Latin3, OutputMode::Counted, false, 0},
    {"UTF-8, every line", SortMode::Utf8, OutputMode::AllLines, false, 0},
    {"UTF-8, reverse, unique", SortMode::Utf8, OutputMode::UniqueAll, true, 0},
    {"bytes, every line", SortMode::Bytes, OutputMode::AllLines, false, 0},
};

TEST(MergeInputs, InputsLargerThanABlockMergeToTheSortOfThem) {
  for (const MergeCase& c : kCases) {
    SCOPED_TRACE(c.why);
    RunSettings order;
    order.sortMode = c.mode;
    order.reverse = c.reverse;
    order.keyDelimiter = c.delimiter;
    order.threads = 1;
    // Three inputs of 2 MB and more, each sorted: every one crosses the ends of blocks.
    std::vector<std::string> inputs;
    for (unsigned i = 0; i < 3; ++i) {
      const Written piece = sorted(generatedLines(c.mode, 80000, 7 + i), order);
      ASSERT_EQ(piece.outcome.failure, RunFailure::None);
      ASSERT_GT(piece.bytes.size(), std::size_t{1} << 20);
      inputs.push_back(piece.bytes);
    }
    RunSettings settings = order;
    settings.outputMode = c.output;
    const Written expected = sorted(inputs[0] + inputs[1] + inputs[2], settings);
    const Written merge = merged(inputs, settings);
    EXPECT_EQ(merge.outcome.failure, RunFailure::None);
    EXPECT_TRUE(merge.bytes == expected.bytes);
  }
}

// Lines of the shared start and five digits, which only the comparison of their texts orders,
// 22 bytes each with their newline: the 47,663rd runs past the first block of 1 MB.
std::vector<std::string> numberedLines(std::size_t lines) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < lines; ++i)
    out.push_back(kSharedStart + std::to_string(100000 + i).substr(1));
  return out;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\n";
  return bytes;
}

TEST(MergeInputs, ALineOutOfOrderIsFoundWhereverABlockEnds) {
  RunSettings settings;
  settings.sortMode = SortMode::Caret;
  settings.threads = 1;
  const std::vector<std::string> lines = numberedLines(100000);
  const Written inOrder = merged({joined(lines), "m\n"}, settings);
  EXPECT_EQ(inOrder.outcome.failure, RunFailure::None);
  EXPECT_EQ(inOrder.outcome.linesStored, lines.size() + 1);
  // The line before and the line out of order on either side of the first block's end, and
  // within the first block, in the second input; the first line after the one out of order
  // is the one named.
  for (const std::size_t swapped : {std::size_t{47660}, std::size_t{47661}, std::size_t{47662},
                                    std::size_t{1000}, std::size_t{99998}}) {
    SCOPED_TRACE(swapped);
    std::vector<std::string> disordered = lines;
    std::swap(disordered[swapped], disordered[swapped + 1]);
    const Written w = merged({"m\n", joined(disordered)}, settings);
    EXPECT_EQ(w.outcome.failure, RunFailure::Disorder);
    EXPECT_EQ(w.outcome.failedInput, 1u);
    EXPECT_EQ(w.outcome.unfitLine, swapped + 2);
    EXPECT_EQ(w.outcome.disorderedLine, lines[swapped]);
  }
  // A line that repeats the one before it after a line out of order: the line out of order is
  // named, not passed over as a repeat.
  std::vector<std::string> repeated = {"b", "b", "a", "a"};
  const Written w = merged({joined(repeated)}, settings);
  EXPECT_EQ(w.outcome.failure, RunFailure::Disorder);
  EXPECT_EQ(w.outcome.unfitLine, 3u);
}

}  // namespace
}  // namespace zumedo
