// SPDX-License-Identifier: MIT
// The driver of a sort: the reading path, the store, the runs on disk and the output.
#include "run/sort_run.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

#include "read/line_reader.h"
#include "read/records.h"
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

[[gnu::always_inline]] inline bool storeLine(LineSink& sink, const LinePlan& plan, char* data,
                                             std::size_t size) {
  takeAndStoreLine(sink.store, plan, sink.facts, sink.first, sink.asRead, data, size);
  if (sink.facts.unfitLine != 0) return false;
  return !(sink.stopsWhenDecided && groupingDecided(sink.store));
}

// What a sort holds while it reads: its store, the runs it has written, what the lines told.
struct Sorting {
  const RunContext& context;
  // That the texts of the store's entries lie in; made and given back by the caller, so that
  // they outlive the threads.
  std::vector<InputBlock>& blocks;
  EntryStore store;
  LineFacts facts;
  Spilled spilled;
};

RunOutcome outcomeOf(const Sorting& sorting, RunFailure failure, int error) {
  RunOutcome o;
  o.failure = failure;
  o.error = error;
  o.entriesStored = sorting.spilled.entries + entryTotal(sorting.store);
  o.linesStored = sorting.spilled.lines + lineTotal(sorting.store);
  o.sawUtf8Letters = sorting.facts.sawUtf8Letters;
  o.runsWritten = sorting.spilled.runsWritten;
  return o;
}

// The first line of --debug when the input holds UTF-8 letters and no notation was given.
constexpr std::string_view kUtf8DebugNote =
    "Noto: la enigo sxajnas UTF-8, sed mankas -e: la komparo legas ghiajn bajtojn kiel la "
    "notacio c^.\n";

// Once the input is read: the store sorted and written, or merged with the runs before it;
// nothing is written when the notation of --to cannot hold a line.
RunOutcome sortAndWrite(Sorting& sorting, OutputBuffer& out) {
  const RunContext& context = sorting.context;
  if (sorting.facts.unfitLine != 0) {
    RunOutcome o = outcomeOf(sorting, RunFailure::Unfit, 0);
    o.unfitLine = sorting.facts.unfitLine;
    return o;
  }
  // The byte-order mark of UTF-8 input is written back only in UTF-8.
  if (context.settings.convertsNotation && context.settings.targetNotation != SortMode::Utf8)
    sorting.facts.byteOrderMark = false;
  Progress* const progress = context.settings.progress;
  setPhase(progress, Phase::Sorting);
  sortEntries(context, sorting.store);
  // --debug: UTF-8 letters in an input read in the caret notation are bytes to the order.
  if (context.settings.marksKeys && sorting.facts.sawUtf8Letters &&
      !writeBytes(out, kUtf8DebugNote))
    return outcomeOf(sorting, RunFailure::Write, out.error);
  bool written = false;
  if (sorting.spilled.runs.empty()) {
    setPhase(progress, Phase::Writing);
    written = writeEntries(context, sorting.store, sorting.facts.byteOrderMark, out);
  } else {
    mergeRounds(sorting.spilled, context.settings);
    setPhase(progress, Phase::Merging);
    addRuns(progress, 0, sorting.spilled.runs.size());
    written = mergeToOutput(context, sorting.spilled.runs, sorting.store,
                            sorting.facts.byteOrderMark, out);
  }
  return written ? outcomeOf(sorting, RunFailure::None, 0)
                 : outcomeOf(sorting, RunFailure::Write, out.error);
}

// Reads the input line by line on this thread, spilling the store whenever it would pass the
// budget. In the merging modes a regular file whose first lines decided for grouping (or
// against it) has the rest read on threads (`groupsOnThreads`). The OS error of a failed read,
// or 0.
int readLineByLine(Sorting& sorting, int inputFd, const ReadLimits& limits, bool groupsOnThreads) {
  const RunContext& context = sorting.context;
  const RunSettings& settings = context.settings;
  EntryStore& store = sorting.store;
  // A chunk of input adds at most this many entries: a line takes two bytes or more.
  const std::uint64_t entriesPerRead = limits.largestRead / 2 + 1;
  LineSink sink{store, sorting.facts, linePlanFor(settings), {}, true, groupsOnThreads};
  const auto afterRead = [&](std::size_t blockBytes) {
    if (settings.memoryBudget == 0 || entryTotal(store) == 0) return false;
    if (blockBytes + storeBytes(store) <= settings.memoryBudget &&
        entryTotal(store) + entriesPerRead < kMostEntries)
      return false;
    spill(context, store, sorting.blocks, sorting.spilled);
    return true;
  };
  // Inlined into the reader's loop: it is the call of every line. The plan is a copy of the
  // lambda's own, which the stores of a line cannot alias, so that its fields stay in registers
  // (seven instructions a line of the word list otherwise).
  const auto onLine =
      [&sink, plan = sink.plan ](char* data, std::size_t size) __attribute__((always_inline)) {
    return storeLine(sink, plan, data, size);
  };
  std::size_t unread = 0;
  const TableLayout* const csv = settings.table.csv ? &settings.table : nullptr;
  const int error =
      readLines(inputFd, !context.merging, limits, sorting.blocks, onLine, afterRead, &unread, csv);
  if (error != 0 || sorting.facts.unfitLine != 0) return error;
  if (!sink.stopsWhenDecided || !groupingDecided(store)) return error;
  // The reader stopped after the line that decided: what it read past it is read again.
  sink.stopsWhenDecided = false;
  if (::lseek(inputFd, -static_cast<off_t>(unread), SEEK_CUR) < 0) return errno;
  if (!sorting.spilled.runs.empty())
    return readLines(inputFd, false, limits, sorting.blocks, onLine, afterRead);
  // Lines that repeat near each other are grouped as they come; the rest of lines that mostly
  // do not is sorted whole and merged as it is written, at the pace of the default mode.
  return groupsLines(store)
             ? groupFileOnThreads(context, inputFd, store, sorting.facts)
             : storeRestOnThreads(context, inputFd, store, sorting.blocks, sorting.facts);
}

// Reads the whole input into the store (and runs on disk) by the path planned for it. The OS
// error of a failed read, or 0.
int readInput(Sorting& sorting, int inputFd) {
  const RunContext& context = sorting.context;
  ReadLimits limits = readLimitsFor(context.settings.memoryBudget);
  limits.progress = context.settings.progress;
  limits.lineEnd = context.settings.lineEnd;
  const ReadingPlan plan = planReading(context, inputFd, sorting.store);
  if (plan.ungrouped) stopGrouping(sorting.store);
  switch (plan.path) {
    case ReadingPath::WholeFileOnThreads:
      return storeFileOnThreads(context, inputFd, plan.offset, plan.size, sorting.store,
                                sorting.blocks, sorting.facts, true);
    case ReadingPath::RoundsOnThreads:
      return storeRoundsOnThreads(context, inputFd, sorting.store, sorting.blocks, sorting.facts,
                                  sorting.spilled, limits);
    case ReadingPath::LinesThenGroupsOnThreads:
      return readLineByLine(sorting, inputFd, limits, true);
    case ReadingPath::Lines: break;
  }
  return readLineByLine(sorting, inputFd, limits, false);
}

}  // namespace

RunOutcome sortInput(int inputFd, const RunSettings& settings, OutputBuffer& out) {
  // Declared before the context, so that they are given back after its threads have ended:
  // each unmapping with threads about stops them all to flush their TLBs, and freeing the
  // memory of the French word list's run took 6 to 11 ms so, 4 to 7 after them.
  std::vector<InputBlock> blocks;
  const RunContext context(settings);
  Sorting sorting{context, blocks, makeStore(context), {}, {}};
  setPhase(settings.progress, Phase::Reading);
  try {
    // The header goes out first, as it came; the run sorts what follows it.
    if (settings.headerRecords > 0) {
      std::string header;
      if (const int error = takeHeader(inputFd, settings, header))
        return outcomeOf(sorting, RunFailure::Read, error);
      if (!header.empty() && header.back() != settings.lineEnd) header.push_back(settings.lineEnd);
      writeBytes(out, header);
    }
    if (const int error = readInput(sorting, inputFd)) {
      return outcomeOf(sorting, RunFailure::Read, error);
    }
    return sortAndWrite(sorting, out);
  } catch (const std::bad_alloc&) {
    return outcomeOf(sorting, RunFailure::Memory, 0);
  } catch (const TooManyEntries&) {
    return outcomeOf(sorting, RunFailure::TooManyEntries, 0);
  } catch (const UnterminatedQuote& quote) {
    RunOutcome o = outcomeOf(sorting, RunFailure::UnterminatedQuote, 0);
    o.recordLine = quote.line;
    return o;
  } catch (const TemporaryFailure& failure) {
    RunOutcome o = outcomeOf(sorting, RunFailure::Temporary, failure.error);
    o.temporaryStep = failure.step;
    o.temporaryFolder = sorting.spilled.folder;
    return o;
  }
}

RunOutcome sortBuffer(char* lines, std::size_t size, const RunSettings& settings,
                      OutputBuffer& out) {
  std::vector<InputBlock> blocks;  // none: the texts lie in the caller's buffer
  const RunContext context(settings);
  Sorting sorting{context, blocks, makeStore(context), {}, {}};
  setPhase(settings.progress, Phase::Reading);
  try {
    expectEntries(sorting.store,
                  static_cast<std::size_t>(std::count(lines, lines + size, settings.lineEnd)) + 1);
    storeBufferLines(sorting.store, linePlanFor(settings), sorting.facts, true, lines, size);
    return sortAndWrite(sorting, out);
  } catch (const std::bad_alloc&) {
    return outcomeOf(sorting, RunFailure::Memory, 0);
  } catch (const TooManyEntries&) {
    return outcomeOf(sorting, RunFailure::TooManyEntries, 0);
  }
}

}  // namespace zumedo
