// SPDX-License-Identifier: MIT
// Sorting under a memory budget: the output with runs on disk is the output in memory, byte for
// byte, in every output mode and notation, and however many runs there are.
#include "run/sort_run.h"
#include "sort/sort_entries.h"
#include "sort/sorted_walk.h"
#include "run/check_run.h"
#include "spill/merge.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <deque>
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

struct Sorted {
  std::string written;
  RunOutcome outcome;
};

Sorted sortBytes(const std::string& input, const RunSettings& settings) {
  Sorted sorted;
  const int fd = inputFile(input);
  OutputBuffer out = makeOutput(-1, 1 << 12);
  out.capture = &sorted.written;
  sorted.outcome = sortInput(fd, settings, out);
  ::close(fd);
  return sorted;
}

// Words in caret form with every supersigned letter, capitals, repeats (for the merging modes),
// a column to sort by, spaces for -d, a TAB, blank lines, and a few lines longer than a run's
// read buffer; written in the notation of `mode`.
std::string generatedInput(SortMode mode, std::size_t lines, unsigned seed) {
  static constexpr const char* kPieces[] = {"c^", "g^", "h^", "j^", "s^", "u^", "a", "b",
                                            "c",  "e",  "g",  "o",  "s",  "u",  "z", "C^",
                                            "S^", "U^", "E",  " ",  "-",  "'"};
  std::mt19937 random(seed);
  std::vector<std::string> earlier;
  std::string input = mode == SortMode::Utf8 ? "\xEF\xBB\xBF" : "";
  for (std::size_t i = 0; i < lines; ++i) {
    std::string caret;
    const auto kind = static_cast<unsigned>(random() % 100);
    if (kind < 25 && !earlier.empty()) {
      caret = earlier[random() % earlier.size()];  // a repeat
    } else if (kind == 25) {
      caret.clear();  // a blank line
    } else if (kind == 26 && i % 7 == 0) {
      caret.assign(200000 + random() % 1000, 'a');  // longer than a read buffer
      caret += "s^";
    } else {
      const std::size_t size = 1 + random() % 12;
      for (std::size_t k = 0; k < size; ++k) caret += kPieces[random() % std::size(kPieces)];
      if (kind == 27) caret += "\tnoto";
      earlier.push_back(caret);
    }
    std::string line(caret.size(), '\0');
    line.resize(fromCaretNotation(mode, caret, line.data()));
    // The x-convention keeps the case of an upper-case X as it came.
    if (mode == SortMode::XConvention && kind % 9 == 0) {
      for (char& c : line)
        if (c == 'x') c = 'X';
    }
    input += line;
    input += '\n';
  }
  return input;
}

struct BudgetCase {
  const char* why;
  SortMode mode;
  OutputMode output;
  bool reverse;
  long long column;
  unsigned char delimiter;
};

constexpr auto All = OutputMode::AllLines;
constexpr auto First = OutputMode::UniqueFirst;
constexpr auto Count = OutputMode::Counted;
constexpr auto Each = OutputMode::UniqueAll;

const BudgetCase kCases[] = {
    {"caret, every line", SortMode::Caret, All, false, 0, 0},
    {"caret, counted", SortMode::Caret, Count, false, 0, 0},
    {"caret, unique", SortMode::Caret, Each, false, 0, 0},
    {"caret, unique first up to a space", SortMode::Caret, First, false, 0, ' '},
    {"caret, reverse from the third byte", SortMode::Caret, All, true, 2, 0},
    {"caret, every line up to a space", SortMode::Caret, All, false, 0, ' '},
    {"x-convention, every line", SortMode::XConvention, All, false, 0, 0},
    {"x-convention, counted", SortMode::XConvention, Count, false, 0, 0},
    {"x-convention, unique first up to a space", SortMode::XConvention, First, false, 0, ' '},
    {"FOX, unique first up to a space", SortMode::Fox, First, false, 0, ' '},
    {"FOX, reverse counted", SortMode::Fox, Count, true, 0, 0},
    {"UTF-8, every line", SortMode::Utf8, All, false, 0, 0},
    {"UTF-8, unique", SortMode::Utf8, Each, false, 0, 0},
    {"UTF-8, counted from the second byte", SortMode::Utf8, Count, false, 1, 0},
    {"Latin-3, reverse unique first", SortMode::Latin3, First, true, 0, 0},
    {"bytes, every line from the fourth byte", SortMode::Bytes, All, false, 3, 0},
    {"bytes, counted", SortMode::Bytes, Count, false, 0, 0},
};

RunSettings settingsOf(const BudgetCase& c) {
  RunSettings s;
  s.sortMode = c.mode;
  s.outputMode = c.output;
  s.reverse = c.reverse;
  s.columnOffset = c.column;
  s.keyDelimiter = c.delimiter;
  s.threads = 2;
  return s;
}

// Budgets that split the input into at least 2, 10 and 300 runs: with the smallest, the runs
// are also more than a merge reads at once, and are merged in rounds.
struct Split {
  std::uint64_t budget;
  std::uint64_t leastRuns;
};
constexpr Split kSplits[] = {{1 << 20, 2}, {160 << 10, 10}, {8 << 10, 300}};

TEST(MemoryBudget, RunsOnDiskGiveTheOutputOfAMemorySort) {
  unsigned seed = 1;
  for (const BudgetCase& c : kCases) {
    const std::string input = generatedInput(c.mode, 12000, seed++);
    const RunSettings inMemory = settingsOf(c);
    const Sorted expected = sortBytes(input, inMemory);
    ASSERT_EQ(expected.outcome.failure, RunFailure::None) << c.why;
    EXPECT_EQ(expected.outcome.runsWritten, 0u) << c.why;
    for (const Split& split : kSplits) {
      RunSettings budgeted = inMemory;
      budgeted.memoryBudget = split.budget;
      const Sorted got = sortBytes(input, budgeted);
      ASSERT_EQ(got.outcome.failure, RunFailure::None) << c.why << ", budget " << split.budget;
      EXPECT_GE(got.outcome.runsWritten, split.leastRuns) << c.why << ", budget " << split.budget;
      EXPECT_EQ(got.outcome.linesStored, expected.outcome.linesStored) << c.why;
      EXPECT_TRUE(got.written == expected.written)
          << c.why << ", budget " << split.budget << ": outputs of " << got.written.size()
          << " and " << expected.written.size() << " bytes differ";
    }
  }
}

// The store switches from grouping to keeping each line when most lines are new, and then
// holds a group's lines as entries side by side; a run is written from either kind of store,
// and the parts of a group in runs of both kinds and in memory are written as one, shown by
// its first line, with their counts summed.
TEST(MemoryBudget, GroupsSpanningRunsOfBothKindsAreMergedWithTheirCounts) {
  const auto numbered = [](const char* start, std::size_t number) {
    std::string line(start);
    line.append(std::to_string(number));
    return line;
  };
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < 9000; ++i) lines.push_back(numbered("vorto", i * 7 % 1500));
  for (std::size_t i = 0; i < 9000; ++i) lines.push_back(numbered("v", i));
  for (std::size_t i = 0; i < lines.size(); i += 5) lines[i] = numbered("vorto", i % 40);
  RunSettings s;
  s.outputMode = Count;
  s.keyDelimiter = 0;
  const RunContext context(s);
  EntryStore whole = makeStore(context);
  for (const std::string& line : lines) insertLine(whole, line);
  sortEntries(contextOf(whole), whole);
  std::string expected;
  OutputBuffer wholeOut = makeOutput(-1, 4096);
  wholeOut.capture = &expected;
  ASSERT_TRUE(writeEntries(contextOf(whole), whole, false, wholeOut));

  // Three stores of a third of the lines each: the first two stop grouping, the last does not.
  std::vector<SpilledRun> runs;
  EntryStore last = makeStore(context);
  for (std::size_t part = 0; part < 3; ++part) {
    EntryStore store = makeStore(context);
    if (part < 2) setGroupingCheckAt(store, 100);
    for (std::size_t i = part * lines.size() / 3; i < (part + 1) * lines.size() / 3; ++i)
      insertLine(store, lines[i]);
    EXPECT_EQ(groupsLines(store), part == 2);
    sortEntries(contextOf(store), store);
    if (part < 2) {
      runs.push_back(writeRun(contextOf(store), store, "/tmp"));
    } else {
      last = std::move(store);
    }
  }
  std::string merged;
  OutputBuffer out = makeOutput(-1, 4096);
  out.capture = &merged;
  ASSERT_TRUE(mergeToOutput(contextOf(last), runs, last, false, out));
  runs.clear();
  EXPECT_TRUE(merged == expected);
  EXPECT_NE(expected.find("    6 vorto7\n"), std::string::npos);
}

// The bytes of a run's file.
std::string runBytes(const SpilledRun& run) {
  std::string bytes;
  char buffer[1 << 16];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(run.fd.get(), buffer, sizeof buffer, at);
    EXPECT_GE(n, 0);
    if (n <= 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
}

// A run written on threads, a slice of records each, holds the records that one thread
// writes, in every output mode: with the lines as read of the x-convention, the counts of the
// merging modes, and slices cut where a group has its lines side by side.
TEST(MemoryBudget, ARunWrittenOnThreadsHoldsTheRecordsOfOneThread) {
  std::mt19937 random(21);
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < 150000; ++i) {
    std::string line = "vorto" + std::to_string(random() % 40000);
    if (random() % 3 == 0) line += "c^";
    if (random() % 10 == 0) line.append(300, 'a');  // slices of fewer entries
    lines.push_back(line);
  }
  for (const OutputMode mode : {All, Count, Each}) {
    SCOPED_TRACE(static_cast<int>(mode));
    std::string written[2];
    std::uint64_t entries[2] = {0, 0};
    for (const unsigned threads : {1u, 4u}) {
      RunSettings s;
      s.sortMode = SortMode::XConvention;
      s.outputMode = mode;
      s.keyDelimiter = 0;
      s.threads = threads;
      const RunContext context(s);
      EntryStore store = makeStore(context);
      setGroupingCheckAt(store, 1000);  // most lines are new: groups become entries side by side
      for (std::size_t i = 0; i < lines.size(); ++i) {
        // Every seventh line came with an upper-case X, which its record keeps as read.
        std::string asRead = lines[i];
        if (i % 7 == 0 && asRead.size() > 2 && asRead.compare(asRead.size() - 2, 2, "c^") == 0)
          asRead.replace(asRead.size() - 2, 2, "cX");
        if (asRead != lines[i]) {
          insertLineAsRead(store, lines[i], asRead);
        } else {
          insertLine(store, lines[i]);
        }
      }
      sortEntries(contextOf(store), store);
      SpilledRun run = writeRun(contextOf(store), store, "/tmp");
      written[threads > 1] = runBytes(run);
      entries[threads > 1] = run.entries;
    }
    // Enough entries for threads to write the run, in more than one round of slices of 1 MiB.
    EXPECT_GT(entries[0], 70000u);
    EXPECT_EQ(entries[1], entries[0]);
    EXPECT_GT(written[0].size(), std::size_t{5} << 20);
    EXPECT_TRUE(written[1] == written[0]);
  }
}

// The last merge on threads cuts the keys into ranges at records sampled from the runs and the
// store, and merges each range on its own from where it starts in each of them: the bytes are
// those of one merge, in every mode that merges on threads. Groups with lines in several runs
// and in the store stay whole with their counts summed, equal keys lie on both sides of many
// bounds, and lines longer than a range's read buffer lie at marks.
TEST(MemoryBudget, RangesOfKeysMergedOnThreadsGiveTheBytesOfOneMerge) {
  static constexpr const char* kPieces[] = {"c^", "g^", "s^", "u^", "a", "b", "c", "e",
                                            "o",  "s",  "z",  "C^", "E", " ", "-", "X"};
  unsigned seed = 40;
  for (const BudgetCase& c : kCases) {
    // -u with a delimiter compares each group with the one before it: one merge writes it.
    if (c.output == First && c.delimiter != 0) continue;
    SCOPED_TRACE(c.why);
    RunSettings s = settingsOf(c);
    s.threads = 4;
    std::mt19937 random(seed++);
    std::vector<std::string> earlier;
    const auto nextLine = [&] {
      if (random() % 3 == 0 && !earlier.empty()) return earlier[random() % earlier.size()];
      std::string line;
      for (auto n = static_cast<unsigned>(1 + random() % 6); n > 0; --n)
        line += kPieces[random() % std::size(kPieces)];
      if (random() % 20000 == 0) line.append(70000, 'o');
      earlier.push_back(line);
      return line;
    };
    // Three runs, and the store of the lines after them, whose texts outlive the stores.
    std::deque<std::string> texts;
    std::vector<SpilledRun> runs;
    std::vector<EntryStore> stores;
    const RunContext context(s);
    for (int part = 0; part < 4; ++part) {
      stores.push_back(makeStore(context));
      EntryStore& store = stores.back();
      setGroupingCheckAt(store, 1000);
      for (std::size_t i = 0; i < 20000; ++i) {
        const std::string& line = texts.emplace_back(nextLine());
        const std::size_t x = line.find('X');
        if (c.mode == SortMode::XConvention && x != std::string::npos) {
          // A line that came with "cX": its record keeps it as read.
          std::string& caret = texts.emplace_back(line);
          caret.replace(x, 1, "c^");
          std::string asRead = line;
          asRead.replace(x, 1, "cX");
          insertLineAsRead(store, caret, asRead);
        } else {
          insertLine(store, line);
        }
      }
      sortEntries(contextOf(store), store);
      if (part < 3) runs.push_back(writeRun(contextOf(store), store, "/tmp"));
    }
    const EntryStore& last = stores.back();
    const bool mark = c.mode == SortMode::Utf8;
    std::string expected;
    {
      std::vector<RunReader> readers;
      for (const SpilledRun& run : runs) readers.push_back(openRun(run, contextOf(last).merging));
      OutputBuffer out = makeOutput(-1, 1 << 12);
      out.capture = &expected;
      ASSERT_TRUE(mergeSourcesToOutput(readers, SortedRange{&last, 0, sortedTotal(last)}, s,
                                       contextOf(last).collator, mark, true, out));
    }
    EXPECT_GT(expected.size(), std::size_t{200000});
    for (const std::uint64_t rangeBytes : {std::uint64_t{2048}, std::uint64_t{1} << 20}) {
      std::string got;
      OutputBuffer out = makeOutput(-1, 1 << 12);
      out.capture = &got;
      ASSERT_TRUE(mergeToOutputOnThreads(contextOf(last), runs, last, mark, out, rangeBytes));
      EXPECT_TRUE(got == expected) << "ranges of " << rangeBytes << " bytes: " << got.size()
                                   << " bytes against " << expected.size();
    }
    runs.clear();
  }
}

TEST(MemoryBudget, AFolderThatCannotHoldRunsFailsTheRunAndWritesNothing) {
  RunSettings s;
  s.memoryBudget = 8 << 10;
  s.temporaryFolder = "/nonexistent-folder/runs";
  const Sorted got = sortBytes(generatedInput(SortMode::Caret, 5000, 7), s);
  EXPECT_EQ(got.outcome.failure, RunFailure::Temporary);
  EXPECT_EQ(got.outcome.temporaryStep, TemporaryStep::Create);
  EXPECT_EQ(got.outcome.error, ENOENT);
  EXPECT_EQ(got.outcome.temporaryFolder, "/nonexistent-folder/runs");
  EXPECT_TRUE(got.written.empty());
}

TEST(MemoryBudget, TemporaryFilesHaveNoNameOnceCreated) {
  char folder[] = "/tmp/zumedo-test-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  {
    const FileDescriptor file = createTemporaryFile(folder);
    ASSERT_TRUE(file.valid());
    EXPECT_EQ(::write(file.get(), "abc", 3), 3);
  }
  EXPECT_EQ(::rmdir(folder), 0) << "the folder is empty";
}

TEST(MemoryBudget, TheFolderComesFromTheSettingsThenTheEnvironment) {
  RunSettings s;
  s.temporaryFolder = "/var/tmp";
  EXPECT_EQ(temporaryFolderOf(s), "/var/tmp");
  s.temporaryFolder.clear();
  const char* before = std::getenv("TMPDIR");
  const std::string kept = before != nullptr ? before : "";
  ::setenv("TMPDIR", "/srv/scratch", 1);
  EXPECT_EQ(temporaryFolderOf(s), "/srv/scratch");
  ::setenv("TMPDIR", "", 1);
  EXPECT_EQ(temporaryFolderOf(s), "/tmp");
  if (before != nullptr) {
    ::setenv("TMPDIR", kept.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
}

}  // namespace
}  // namespace zumedo
