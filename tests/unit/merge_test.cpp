// SPDX-License-Identifier: MIT
// The merge of sorted runs with the entries in memory, and the sizes at which the sort and the
// store change their way of working: on either side of each, in memory, on threads and through
// runs on disk, the output is that of one thread in memory, and it is in order.
#include "run/sort_run.h"
#include "sort/sort_entries.h"
#include "sort/sorted_walk.h"
#include "run/check_run.h"
#include "spill/merge.h"
#include "sort/entry_sort.h"
#include "base/threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zumedo {
namespace {

// Sixteen letters: lines that begin with them share the first chunk of their keys.
const std::string kSharedStart = "aaaaaaaaaaaaaaaa";

std::string joined(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) {
    bytes += line;
    bytes += '\n';
  }
  return bytes;
}

// A store with the sort it belongs to.
struct SortedStore {
  std::unique_ptr<RunContext> context;
  EntryStore store;
};

// The store of `lines`, sorted.
SortedStore sortedStore(const RunSettings& settings, const std::vector<std::string>& lines) {
  SortedStore sorted{std::make_unique<RunContext>(settings), {}};
  sorted.store = makeStore(*sorted.context);
  for (const std::string& line : lines) insertLine(sorted.store, line);
  sortEntries(*sorted.context, sorted.store);
  return sorted;
}

std::string writtenStore(const SortedStore& sorted) {
  std::string written;
  OutputBuffer out = makeOutput(-1, 1 << 12);
  out.capture = &written;
  EXPECT_TRUE(writeEntries(*sorted.context, sorted.store, false, out));
  return written;
}

// The lines of `parts` merged: every part but the last as a run on disk, in order, then the
// last as the store in memory.
std::string mergedParts(const RunSettings& settings,
                        const std::vector<std::vector<std::string>>& parts) {
  std::vector<SpilledRun> runs;
  for (std::size_t p = 0; p + 1 < parts.size(); ++p) {
    const SortedStore part = sortedStore(settings, parts[p]);
    runs.push_back(writeRun(*part.context, part.store, "/tmp"));
  }
  const SortedStore last = sortedStore(settings, parts.back());
  std::string written;
  OutputBuffer out = makeOutput(-1, 1 << 12);
  out.capture = &written;
  EXPECT_TRUE(mergeToOutput(*last.context, runs, last.store, false, out));
  runs.clear();
  return written;
}

// Lines of kSharedStart and a number, shuffled: all their keys agree in their first chunk.
std::vector<std::string> tieRange(std::size_t n, unsigned seed) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < n; ++i) lines.push_back(kSharedStart + std::to_string(i));
  std::shuffle(lines.begin(), lines.end(), std::mt19937(seed));
  return lines;
}

TEST(SortedKeys, EveryEntryHoldsTheFirstChunkOfItsKeyAfterALongTieRange) {
  RunSettings s;
  for (const std::size_t n : {std::size_t{65536}, std::size_t{65537}, std::size_t{200000}}) {
    const std::vector<std::string> lines = tieRange(n, 3);
    const SortedStore sorted = sortedStore(s, lines);
    std::vector<Entry> entries;
    visitEntries(sorted.store, [&entries](const Entry& e) {
      entries.push_back(e);
      return true;
    });
    ASSERT_EQ(entries.size(), n);
    EXPECT_TRUE(keysHoldFirstChunk(entries.data(), entries.size(), sorted.context->collator)) << n;
  }
}

// A tie range longer than one pass of the tie sort takes is split by the next chunk of its keys;
// merged with a run whose lines fall before, inside and after it, it comes out in order.
TEST(MergeRuns, ATieRangeLongerThanOnePassMergesInOrder) {
  RunSettings s;
  for (const std::size_t n : {std::size_t{65536}, std::size_t{65537}}) {
    SCOPED_TRACE(n);
    std::vector<std::string> spilled;
    for (std::size_t i = 0; i < 3000; ++i) {
      spilled.push_back(kSharedStart.substr(1) + std::to_string(i));   // before the tie range
      spilled.push_back(kSharedStart + std::to_string(i * 37) + "x");  // inside it
      spilled.push_back(kSharedStart + "b" + std::to_string(i));       // after it
    }
    const std::vector<std::string> inMemory = tieRange(n, 5);
    std::vector<std::string> all = spilled;
    all.insert(all.end(), inMemory.begin(), inMemory.end());
    const std::string expected = writtenStore(sortedStore(s, all));
    EXPECT_TRUE(mergedParts(s, {spilled, inMemory}) == expected);
    // And the tie range on disk, the other lines in memory.
    std::vector<std::string> swapped = inMemory;
    swapped.insert(swapped.end(), spilled.begin(), spilled.end());
    EXPECT_TRUE(mergedParts(s, {inMemory, spilled}) == writtenStore(sortedStore(s, swapped)));
  }
}

// The tree of losers over 1, 2, 3 and 5 sources of different lengths, which run dry at
// different times: lines equal in order (they differ only after a TAB) come out in the order of
// their sources, and lines whose keys agree in their first chunk are ordered by the rest.
TEST(MergeRuns, SourcesOfEveryCountAndLengthMergeInOrderAndKeepInputOrder) {
  for (const OutputMode mode : {OutputMode::AllLines, OutputMode::Counted}) {
    RunSettings s;
    s.outputMode = mode;
    for (const std::size_t sources : {1u, 2u, 3u, 5u}) {
      SCOPED_TRACE(testing::Message() << sources << " sources, mode " << static_cast<int>(mode));
      std::mt19937 random(static_cast<unsigned>(sources));
      std::vector<std::vector<std::string>> parts(sources);
      for (std::size_t p = 0; p < sources; ++p) {
        const std::size_t lines = 1 + 400 * p + random() % 50;  // the first runs dry first
        for (std::size_t i = 0; i < lines; ++i) {
          switch (random() % 4) {
            case 0:
              parts[p].push_back(
                  std::string("sama\t").append(std::to_string(p)));  // equal anywhere
              break;
            case 1: parts[p].push_back(kSharedStart + "c^" + std::to_string(random() % 100)); break;
            case 2: parts[p].push_back(std::to_string(random() % 1000) + "vorto"); break;
            default:
              parts[p].push_back(
                  std::string("z").append(std::to_string(p)).append("-").append(std::to_string(i)));
          }
        }
      }
      parts.back().push_back("sama\tlasta");  // the last source's, after every other
      std::vector<std::string> all;
      for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
      const std::string expected = writtenStore(sortedStore(s, all));
      const std::string merged = mergedParts(s, parts);
      EXPECT_TRUE(merged == expected) << merged.size() << " and " << expected.size() << " bytes";
      if (mode == OutputMode::AllLines) {
        // The equal lines in the order of their sources.
        std::string equal;
        for (std::size_t at = merged.find("sama\t"); at != std::string::npos;
             at = merged.find("sama\t", at + 1))
          equal += merged[at + 5];
        EXPECT_TRUE(std::is_sorted(equal.begin(), equal.end() - 1)) << equal;
        EXPECT_EQ(equal.back(), 'l');
      }
    }
  }
}

// A file in memory holding `bytes`, or a pipe that a thread fills with them.
struct Input {
  int fd = -1;
  std::thread writer;
};

Input fileInput(const std::string& bytes) {
  Input input;
  input.fd = ::memfd_create("input", MFD_CLOEXEC);
  EXPECT_EQ(::write(input.fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::lseek(input.fd, 0, SEEK_SET);
  return input;
}

Input pipeInput(const std::string& bytes) {
  Input input;
  int ends[2];
  EXPECT_EQ(::pipe(ends), 0);
  input.fd = ends[0];
  input.writer = std::thread([&bytes, end = ends[1]] {
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t n = ::write(end, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(end);
  });
  return input;
}

struct Sorted {
  std::string written;
  RunOutcome outcome;
};

Sorted sortBytes(const std::string& bytes, const RunSettings& settings, bool piped) {
  Input input = piped ? pipeInput(bytes) : fileInput(bytes);
  Sorted sorted;
  OutputBuffer out = makeOutput(-1, 1 << 12);
  out.capture = &sorted.written;
  sorted.outcome = sortInput(input.fd, settings, out);
  if (input.writer.joinable()) input.writer.join();
  ::close(input.fd);
  return sorted;
}

bool inOrder(const std::string& written, const RunSettings& settings) {
  Input input = fileInput(written);
  const CheckOutcome checked = checkInput(input.fd, settings);
  ::close(input.fd);
  return checked.failure == RunFailure::None && checked.inOrder;
}

// One row a side of each size at which the sort or the store changes its way.
struct SizeCase {
  const char* why;
  std::string input;
};

std::vector<SizeCase> sizeCases() {
  std::vector<SizeCase> cases;
  const auto tie = [](std::size_t n) { return joined(tieRange(n, static_cast<unsigned>(n))); };
  for (const std::size_t n : {15u, 16u, 17u, 1023u, 1024u, 1025u, 65535u, 65536u, 65537u})
    cases.push_back({"a tie range sorted by insertion, by the library, by radix passes", tie(n)});
  // Stores sorted and written on one thread, and on several.
  const auto words = [](std::size_t n) {
    std::vector<std::string> lines;
    std::mt19937 random(static_cast<unsigned>(n));
    for (std::size_t i = 0; i < n; ++i)
      lines.push_back(std::to_string(random() % (n / 2)) + (i % 3 == 0 ? "g^o" : "vorto"));
    return joined(lines);
  };
  for (const std::size_t n : {131071u, 131072u, 131073u})
    cases.push_back({"entries sorted and written on threads from this many", words(n)});
  // Lines about the size of an output piece and a run's write buffer, and inputs about that
  // of a threaded read and a round's share.
  for (const std::size_t size : {(1u << 20) - 2, (1u << 20) - 1, (1u << 20), (1u << 20) + 1}) {
    std::string input = "mallonga\n";
    input += std::string(size, 'b') + "\n";
    input += std::string(size - 1, 'b') + "a\n";
    input += "alia\n";
    cases.push_back({"lines about a megabyte long", input});
  }
  for (const std::size_t size : {std::size_t{1} << 20, std::size_t{4} << 20}) {
    for (const long side : {-1, 1}) {
      std::string input;
      std::mt19937 random(static_cast<unsigned>(size));
      while (input.size() + 40 < size) input += std::to_string(random() % 100000) + "linio\n";
      const std::size_t target = static_cast<std::size_t>(static_cast<long>(size) + side);
      input += std::string(target - input.size() - 1, 'q') + "\n";
      cases.push_back({"input about the size of a threaded read or a round's share", input});
    }
  }
  return cases;
}

TEST(SortSizes, EachSideOfEachSizeGivesTheOutputOfOneThreadInMemory) {
  for (const SizeCase& c : sizeCases()) {
    SCOPED_TRACE(testing::Message() << c.why << ", " << c.input.size() << " bytes");
    for (const OutputMode mode : {OutputMode::AllLines, OutputMode::Counted}) {
      RunSettings s;
      s.outputMode = mode;
      const Sorted expected = sortBytes(c.input, s, false);
      ASSERT_EQ(expected.outcome.failure, RunFailure::None);
      // The counts of -k are no part of a line: only the lines of a plain sort are checked.
      if (mode == OutputMode::AllLines) {
        EXPECT_TRUE(inOrder(expected.written, s));
      }
      struct Way {
        unsigned threads;
        std::uint64_t budget;
        bool piped;
      };
      for (const Way way : {Way{4, 0, false}, Way{4, 0, true}, Way{1, 0, true},
                            Way{1, 256 << 10, false}, Way{4, 256 << 10, true}}) {
        SCOPED_TRACE(testing::Message() << way.threads << " threads, budget " << way.budget
                                        << (way.piped ? ", piped" : ", a file") << ", mode "
                                        << static_cast<int>(mode));
        RunSettings run = s;
        run.threads = way.threads;
        run.memoryBudget = way.budget;
        const Sorted got = sortBytes(c.input, run, way.piped);
        ASSERT_EQ(got.outcome.failure, RunFailure::None);
        EXPECT_EQ(got.outcome.linesStored, expected.outcome.linesStored);
        EXPECT_TRUE(got.written == expected.written)
            << got.written.size() << " and " << expected.written.size() << " bytes";
      }
    }
  }
}

// Lines that repeat only far apart: the first lines of the file are all new, so the store does
// not group, and the file is stored on threads as the default mode stores it. With short lines
// the run sees so at the file's start before it reads; with long ones the store finds it from
// its first lines, read on one thread, and the rest follows on threads, after entries that have
// no keys yet. Every merging mode, in each notation that reads characters, gives what one
// thread reading line by line gives: each group once, shown by its first line, with all of its
// lines counted.
TEST(SortSizes, LinesThatRepeatFarApartGiveTheOutputOfOneThread) {
  for (const std::size_t padding : {0u, 40u}) {
    SCOPED_TRACE(testing::Message() << "lines padded by " << padding);
    std::vector<std::string> words;
    std::mt19937 random(29);
    for (std::size_t i = 0; i < 140000; ++i) {
      std::string word = "vort" + std::to_string(random() % 1000000) + std::string(padding, 'o');
      // Variants that -v keeps apart and -u and -k merge, and letters beyond ASCII.
      if (i % 7 == 0) word[0] = 'V';
      if (i % 11 == 0) word += "\xC4\x89o";
      if (i % 13 == 0) word += " kaj\xC3\xA9";
      words.push_back(word);
    }
    std::vector<std::string> lines = words;
    for (int copy = 0; copy < 3; ++copy) {
      std::vector<std::string> shuffled = words;
      std::shuffle(shuffled.begin(), shuffled.end(), random);
      for (std::string& line : shuffled) {
        if (random() % 5 == 0) line[0] = static_cast<char>(line[0] ^ 0x20);
        lines.push_back(line);
      }
    }
    const std::string input = "\xEF\xBB\xBF" + joined(lines);
    for (const SortMode notation : {SortMode::Utf8, SortMode::Caret}) {
      for (const OutputMode mode :
           {OutputMode::Counted, OutputMode::UniqueFirst, OutputMode::UniqueAll}) {
        SCOPED_TRACE(testing::Message() << "notation " << static_cast<int>(notation) << ", mode "
                                        << static_cast<int>(mode));
        RunSettings s;
        s.sortMode = notation;
        s.outputMode = mode;
        s.threads = 1;
        const Sorted expected = sortBytes(input, s, true);
        ASSERT_EQ(expected.outcome.failure, RunFailure::None);
        EXPECT_EQ(expected.outcome.linesStored, lines.size());
        s.threads = 4;
        const Sorted got = sortBytes(input, s, false);
        ASSERT_EQ(got.outcome.failure, RunFailure::None);
        EXPECT_EQ(got.outcome.linesStored, lines.size());
        EXPECT_GT(got.outcome.entriesStored, words.size()) << "the store has stopped grouping";
        EXPECT_TRUE(got.written == expected.written)
            << got.written.size() << " and " << expected.written.size() << " bytes";
      }
    }
  }
}

TEST(Threads, ARunTakesNoMoreThreadsThanItsBudgetGivesRoomFor) {
  struct Case {
    unsigned requested;
    std::uint64_t budget;
    unsigned most;
  };
  const Case kCases[] = {
      {0, 0, 1},         {1, 0, 1},       {8, 0, 8},        {4096, 0, 256},         {8, 8 << 20, 2},
      {256, 8 << 20, 2}, {8, 1 << 20, 1}, {8, 64 << 20, 8}, {300, 4ull << 30, 256},
  };
  // Without limits on the address space and the data, only the count and the budget decide.
  const auto unlimited = [](int resource) {
    struct rlimit limit;
    return ::getrlimit(resource, &limit) == 0 && limit.rlim_cur == RLIM_INFINITY;
  };
  const bool exact = unlimited(RLIMIT_AS) && unlimited(RLIMIT_DATA);
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.requested << " threads, budget " << c.budget);
    const unsigned got = threadsWithinLimits(c.requested, c.budget);
    EXPECT_GE(got, 1u);
    if (exact) {
      EXPECT_EQ(got, c.most);
    } else {
      EXPECT_LE(got, c.most);
    }
  }
  RunSettings s;
  s.threads = 4096;
  EXPECT_LE(RunContext(s).settings.threads, kMostThreads);
}

// The last merge goes on threads only where it pays and its buffers fit: with threads, a
// million entries or more, a writer that does not compare each group with the one before it,
// and no limit on the address space, whose room the threads' arenas and buffers would take
// from a full store.
TEST(Threads, TheLastMergeGoesOnThreadsOnlyWhereItsBuffersFit) {
  const auto mergesAsIf = [](unsigned threads, OutputMode mode, unsigned char delimiter,
                             std::uint64_t entries) {
    RunSettings s;
    s.threads = threads;
    s.outputMode = mode;
    s.keyDelimiter = delimiter;
    const RunContext context(s);
    const EntryStore store = makeStore(context);
    std::vector<SpilledRun> runs(2);
    runs[0].entries = entries / 2;
    runs[1].entries = entries - entries / 2;
    return mergesOnThreads(context, runs, store);
  };
  struct rlimit limit;
  ASSERT_EQ(::getrlimit(RLIMIT_AS, &limit), 0);
  if (limit.rlim_cur == RLIM_INFINITY && !addressSpaceLimited()) {
    EXPECT_TRUE(mergesAsIf(4, OutputMode::AllLines, 0, 1 << 20));
    EXPECT_TRUE(mergesAsIf(4, OutputMode::UniqueFirst, 0, 1 << 20));
    EXPECT_TRUE(mergesAsIf(4, OutputMode::Counted, ' ', 1 << 20));
  }
  EXPECT_FALSE(mergesAsIf(1, OutputMode::AllLines, 0, 1 << 20));
  EXPECT_FALSE(mergesAsIf(4, OutputMode::AllLines, 0, (1 << 20) - 1));
  EXPECT_FALSE(mergesAsIf(4, OutputMode::UniqueFirst, ' ', 1 << 20));
  // Under a limit on the address space, in a process of its own.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    struct rlimit limited = limit;
    limited.rlim_cur = std::uint64_t{64} << 30;
    if (limit.rlim_max != RLIM_INFINITY)
      limited.rlim_cur = std::min(limited.rlim_cur, limit.rlim_max);
    ::setrlimit(RLIMIT_AS, &limited);
    ::_exit(mergesAsIf(4, OutputMode::AllLines, 0, 1 << 20) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "merged on threads under a limit";
}

}  // namespace
}  // namespace zumedo
