// SPDX-License-Identifier: MIT
// The driver of a sort: the reading path, the store, the runs on disk and the output.
#include "run/sort_run.h"

#include <cerrno>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

#include "read/line_reader.h"
#include "read/line_step.h"
#include "run/spilled.h"
#include "run/threaded_input.h"
#include "sort/sort_entries.h"
#include "spill/merge.h"
#include "write/entry_writer.h"

namespace zumedo {

namespace {

// Where the lines read on one thread go: the store, through the one step of every line.
struct LineSink {
  EntryStore& store;
  LineFacts& facts;
  LinePlan plan;
  std::string asRead;  // an x-convention line with an upper-case X pair, before conversion
  bool first = true;
  bool stopsWhenDecided = false;  // stop reading once the store has decided whether to group
};

[[gnu::always_inline]] inline bool storeLine(LineSink& sink, char* data, std::size_t size) {
  EntryStore& store = sink.store;
  // A caret form longer than its line is written once, where the store keeps it; a line that
  // only repeats a group gives that room back.
  char* kept = nullptr;
  std::size_t keptSize = 0;
  const auto room = [&sink, &store, &kept, &keptSize](std::size_t bytes, RoomFor what) {
    if (what == RoomFor::LineAsRead) {
      sink.asRead.resize(bytes);
      return sink.asRead.data();
    }
    kept = reserveText(store, bytes);
    keptSize = bytes;
    return kept;
  };
  ReadyLine ready;
  if (!takeLine(sink.plan, sink.facts, sink.first, data, size, room, ready)) return true;
  insertReadyLine(store, ready, kept, keptSize);
  return !(sink.stopsWhenDecided && store.groupingDecided);
}

}  // namespace

RunOutcome sortInput(int inputFd, const RunSettings& settings, OutputBuffer& out) {
  // Declared before the store, so that they are given back after its threads have ended: each
  // unmapping with threads about stops them all to flush their TLBs, and freeing the memory of
  // the French word list's run took 6 to 11 ms so, 4 to 7 after them.
  std::vector<InputBlock> blocks;  // that the texts of the store's entries lie in
  EntryStore store = makeStore(settings);
  LineFacts facts;
  Spilled spilled;
  const auto outcome = [&store, &spilled, &facts](RunFailure failure, int error) {
    RunOutcome o;
    o.failure = failure;
    o.error = error;
    o.entriesStored = spilled.entries + store.entryTotal;
    o.linesStored = spilled.lines + store.lineTotal;
    o.sawUtf8Letters = facts.sawUtf8Letters;
    o.runsWritten = spilled.runsWritten;
    return o;
  };
  // Once the input is read: the store sorted and written, or merged with the runs before it.
  const auto sortAndWrite = [&store, &spilled, &settings, &facts, &out, &outcome] {
    setPhase(settings.progress, Phase::Sorting);
    sortEntries(store);
    if (spilled.runs.empty()) {
      setPhase(settings.progress, Phase::Writing);
      if (!writeEntries(store, facts.byteOrderMark, out))
        return outcome(RunFailure::Write, out.error);
    } else {
      mergeRounds(spilled, settings);
      setPhase(settings.progress, Phase::Merging);
      addRuns(settings.progress, 0, spilled.runs.size());
      if (!mergeToOutput(spilled.runs, store, facts.byteOrderMark, out))
        return outcome(RunFailure::Write, out.error);
    }
    return outcome(RunFailure::None, 0);
  };
  setPhase(settings.progress, Phase::Reading);
  ReadLimits limits = readLimitsFor(settings.memoryBudget);
  limits.progress = settings.progress;
  // A chunk of input adds at most this many entries: a line takes two bytes or more.
  const std::uint64_t entriesPerRead = limits.largestRead / 2 + 1;
  try {
    const ReadingPlan plan = planReading(inputFd, store);
    if (plan.ungrouped) {
      store.grouping = false;
      store.groupingDecided = true;
    }
    if (plan.path == ReadingPath::WholeFileOnThreads) {
      const int error =
          storeFileOnThreads(inputFd, plan.offset, plan.size, store, blocks, facts, true);
      if (error != 0) return outcome(RunFailure::Read, error);
      return sortAndWrite();
    }
    if (plan.path == ReadingPath::RoundsOnThreads) {
      const int error = storeRoundsOnThreads(inputFd, store, blocks, facts, spilled, limits);
      if (error != 0) return outcome(RunFailure::Read, error);
      return sortAndWrite();
    }
    // The merging modes decide on one thread whether grouping pays; threads then group the
    // rest of a regular file when it does, and store it whole when it does not.
    const bool groupsOnThreads = plan.path == ReadingPath::LinesThenGroupsOnThreads;
    LineSink sink{store, facts, linePlanFor(settings), {}, true, groupsOnThreads};
    const auto afterRead = [&](std::size_t blockBytes) {
      if (settings.memoryBudget == 0 || store.entryTotal == 0) return false;
      if (blockBytes + storeBytes(store) <= settings.memoryBudget &&
          store.entryTotal + entriesPerRead < kMostEntries)
        return false;
      spill(store, blocks, spilled);
      return true;
    };
    // Inlined into the reader's loop: it is the call of every line.
    const auto onLine = [&sink](char* data, std::size_t size) __attribute__((always_inline)) {
      return storeLine(sink, data, size);
    };
    std::size_t unread = 0;
    int error = readLines(inputFd, !store.merging, limits, blocks, onLine, afterRead, &unread);
    if (error == 0 && sink.stopsWhenDecided && store.groupingDecided) {
      // The reader stopped after the line that decided: what it read past it is read again.
      sink.stopsWhenDecided = false;
      if (::lseek(inputFd, -static_cast<off_t>(unread), SEEK_CUR) < 0) {
        error = errno;
      } else if (spilled.runs.empty()) {
        // Lines that repeat near each other are grouped as they come; the rest of lines that
        // mostly do not is sorted whole and merged as it is written, at the pace of the
        // default mode.
        error = store.grouping ? groupFileOnThreads(inputFd, store, facts)
                               : storeRestOnThreads(inputFd, store, blocks, facts);
      } else {
        error = readLines(inputFd, false, limits, blocks, onLine, afterRead);
      }
    }
    if (error != 0) return outcome(RunFailure::Read, error);
    return sortAndWrite();
  } catch (const std::bad_alloc&) {
    return outcome(RunFailure::Memory, 0);
  } catch (const TooManyEntries&) {
    return outcome(RunFailure::TooManyEntries, 0);
  } catch (const TemporaryFailure& failure) {
    RunOutcome o = outcome(RunFailure::Temporary, failure.error);
    o.temporaryStep = failure.step;
    o.temporaryFolder = spilled.folder;
    return o;
  }
}

}  // namespace zumedo
