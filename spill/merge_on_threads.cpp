// SPDX-License-Identifier: MIT
// The last merge of runs on threads: the keys cut into ranges at records sampled from every
// source, each range merged on a thread from where it starts in each run and in the store,
// and the ranges written in order.
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "base/threads.h"
#include "sort/sorted_walk.h"
#include "spill/merge.h"

namespace zumedo {

namespace {

// Below this many entries in all the sources the merge takes a few hundred milliseconds on
// one thread, and finding where ranges start in every run is not worth it.
constexpr std::uint64_t kThreadedMergeFrom = 1 << 20;
// The read buffer of each run in a range's merge: the merges of all threads read at once, so
// that smaller buffers than kRunReadBytes keep their sum within the budget.
constexpr std::size_t kRangeReadBytes = 32 << 10;
// The buffer of a record read at a mark, which grows for a longer record.
constexpr std::size_t kProbeReadBytes = 4 << 10;
// The records taken from each source to choose the bounds of the ranges: each range then
// holds about the share of the entries it was meant to, whatever the order of the input.
constexpr std::size_t kSamplesOfASource = 64;
// And at least this many samples a range in all, so that each bound falls within a fifth or so
// of a range of where it is meant to.
constexpr std::size_t kSamplesARange = 8;
// The output of one range in bytes of records, about: the buffers of the ranges merged at once
// (a sixteenth of the budget) and their readers are the memory of this merge, which comes on
// top of the store's, and a range of a megabyte still merges in far more time than finding
// where it starts takes.
constexpr std::uint64_t kLeastRangeBytes = 1 << 20;
constexpr std::uint64_t kMostRangeBytes = 64 << 20;

// The text of the record at `offset` of the run.
std::string recordAt(const SpilledRun& run, bool merging, std::uint64_t offset) {
  RunReader reader = openRunRange(run, merging, offset, run.bytes, kProbeReadBytes);
  if (!readRecord(reader)) failTemporary(TemporaryStep::Read, EIO);
  return std::string(reader.entry.text);
}

// The offset in the run of its first record that does not go before `bound`; with `afterEqual`,
// of its first record that goes after it.
std::uint64_t placeInRun(const SpilledRun& run, bool merging, const Collator& collator,
                         std::string_view bound, bool afterEqual = false) {
  const auto before = [&](std::string_view text) {
    const ComparisonResult r = compareEntries(collator, text, bound);
    return afterEqual ? r <= 0 : r < 0;
  };
  const std::vector<std::uint64_t>& marks = run.marks;
  const auto after = std::partition_point(marks.begin(), marks.end(), [&](std::uint64_t mark) {
    return before(recordAt(run, merging, mark));
  });
  const std::uint64_t start = after != marks.begin() ? *(after - 1) : 0;
  const std::uint64_t end = after != marks.end() ? *after : run.bytes;
  RunReader reader = openRunRange(run, merging, start, end, kRangeReadBytes);
  for (;;) {
    // The buffer holds the bytes of the file just before reader.offset.
    const std::uint64_t offset = reader.offset - (reader.end - reader.start);
    if (!readRecord(reader)) return end;
    if (!before(reader.entry.text)) return offset;
  }
}

// The index in the store's sorted walk of the first entry that does not go before `bound`.
std::uint64_t placeInStore(const Collator& collator, const EntryStore& store,
                           std::string_view bound) {
  std::uint64_t low = 0;
  std::uint64_t high = sortedTotal(store);
  while (low < high) {
    const std::uint64_t middle = low + (high - low) / 2;
    if (compareEntries(collator, sortedEntryAt(store, middle).text(), bound) < 0)
      low = middle + 1;
    else
      high = middle;
  }
  return low;
}

// A record taken from a source (a run's index, or the store after the runs) at `at` (an offset
// in a run, an index in the store's sorted walk), standing for `weight` of its entries.
struct Sample {
  std::string text;
  double weight = 0;
  std::size_t source = 0;
  std::uint64_t at = 0;
};

// Samples in the order of the merge. In the merging modes by text alone: a group never spans two
// ranges. Otherwise lines that compare equal are in input order, the order of their sources and
// their places in them, and a range may begin among them: a group of millions of equal lines is
// merged in ranges on several threads rather than in one.
int compareSamples(const Collator& collator, bool merging, const Sample& a, const Sample& b) {
  const ComparisonResult r = compareEntries(collator, a.text, b.text);
  if (r != 0 || merging) return r;
  if (a.source != b.source) return a.source < b.source ? -1 : 1;
  return a.at < b.at ? -1 : (a.at > b.at ? 1 : 0);
}

// The bounds of about `ranges` ranges of about as many entries each: records sampled from the
// sources, in order, each bound after the one before. The runs of one input hold much the same
// keys at the same quantiles, so each source is sampled at quantiles of its own, staggered by
// its place among the sources: together they sample every source's keys as finely as all their
// samples allow.
std::vector<Sample> rangeBounds(const RunContext& context, const std::vector<SpilledRun>& runs,
                                const EntryStore& store, std::size_t ranges) {
  const std::size_t sources = runs.size() + 1;
  const std::size_t perSource = std::max(kSamplesOfASource, kSamplesARange * ranges / sources);
  // The index of sample k of source s among n items.
  const auto sampled = [sources, perSource](std::size_t s, std::size_t k, std::uint64_t n) {
    const auto at = static_cast<double>(k * sources + s) / static_cast<double>(perSource * sources);
    return static_cast<std::uint64_t>(at * static_cast<double>(n));
  };
  std::vector<Sample> samples;
  double total = 0;
  for (std::size_t s = 0; s < runs.size(); ++s) {
    const SpilledRun& run = runs[s];
    if (run.marks.empty()) continue;
    const std::size_t taken = std::min(perSource, run.marks.size());
    for (std::size_t k = 0; k < taken; ++k) {
      const std::uint64_t mark = run.marks[sampled(s, k * perSource / taken, run.marks.size())];
      samples.push_back(Sample{recordAt(run, context.merging, mark),
                               static_cast<double>(run.entries) / static_cast<double>(taken), s,
                               mark});
    }
    total += static_cast<double>(run.entries);
  }
  const std::uint64_t inStore = sortedTotal(store);
  const std::uint64_t taken = std::min<std::uint64_t>(perSource, inStore);
  for (std::uint64_t k = 0; k < taken; ++k) {
    const std::uint64_t index = sampled(runs.size(), k * perSource / taken, inStore);
    samples.push_back(Sample{std::string(sortedEntryAt(store, index).text()),
                             static_cast<double>(inStore) / static_cast<double>(taken), runs.size(),
                             index});
  }
  total += static_cast<double>(inStore);
  const Collator& collator = context.collator;
  const bool merging = context.merging;
  std::sort(samples.begin(), samples.end(), [&](const Sample& a, const Sample& b) {
    return compareSamples(collator, merging, a, b) < 0;
  });
  std::vector<Sample> bounds;
  double before = 0;  // the entries that the samples so far stand for
  for (Sample& sample : samples) {
    const double wanted =
        total * static_cast<double>(bounds.size() + 1) / static_cast<double>(ranges);
    const double weight = sample.weight;
    if (before >= wanted &&
        (bounds.empty() || compareSamples(collator, merging, bounds.back(), sample) < 0))
      bounds.push_back(std::move(sample));
    before += weight;
    if (bounds.size() + 1 >= ranges) break;
  }
  return bounds;
}

// The threads that can merge at once within the budget, each with its readers and its buffer.
std::size_t mergingThreads(const std::vector<SpilledRun>& runs, const RunSettings& settings,
                           std::uint64_t rangeBytes) {
  std::size_t threads = std::max(1u, settings.threads);
  if (settings.memoryBudget == 0) return threads;
  // A buffer may grow to twice the range's bytes; the merge takes a sixteenth of the budget.
  const std::uint64_t perThread = runs.size() * kRangeReadBytes + 2 * rangeBytes;
  return std::min<std::uint64_t>(threads, settings.memoryBudget / 16 / perThread);
}

std::uint64_t rangeBytesFor(const RunSettings& settings) {
  if (settings.memoryBudget == 0) return kMostRangeBytes;
  return std::clamp<std::uint64_t>(settings.memoryBudget / 32 / std::max(1u, settings.threads),
                                   kLeastRangeBytes, kMostRangeBytes);
}

// The ranges of a round, merged at once, each into a piece of its own, go out in order: the
// first range of the round not yet out writes straight to the output, and a later one whose
// piece is full waits for its turn. No piece grows past `cap`, however many of the records fall
// in one range (a group of the merging modes never spans two).
struct RangesInTurn {
  std::mutex mutex;
  std::condition_variable turnChanged;
  OutputBuffer* out = nullptr;
  std::vector<std::string>* pieces = nullptr;
  std::vector<char> done;  // the ranges of the round whose merge has ended
  std::size_t turn = 0;    // the range of the round whose bytes go out now
  std::uint64_t cap = 0;
};

// The sink of one range's piece.
struct RangeSink {
  RangesInTurn* ranges = nullptr;
  std::size_t range = 0;
};

int sendRangeBytes(void* context, const char* bytes, std::size_t size) {
  const RangeSink& sink = *static_cast<const RangeSink*>(context);
  RangesInTurn& ranges = *sink.ranges;
  std::string& piece = (*ranges.pieces)[sink.range];
  std::unique_lock<std::mutex> lock(ranges.mutex);
  ranges.turnChanged.wait(
      lock, [&] { return ranges.turn == sink.range || piece.size() + size <= ranges.cap; });
  if (ranges.turn != sink.range) {
    piece.append(bytes, size);
    return 0;
  }
  // In its turn only this range's thread writes to the output.
  lock.unlock();
  OutputBuffer& out = *ranges.out;
  if (!piece.empty()) {
    writeBytes(out, piece);
    piece.clear();
  }
  writeBytes(out, std::string_view(bytes, size));
  return out.error;
}

// Ends range `range` of the round; in its turn, writes its piece and those of the ranges after
// it that have ended too, and gives the turn to the first that has not.
void endRange(RangesInTurn& ranges, std::size_t range) {
  std::unique_lock<std::mutex> lock(ranges.mutex);
  ranges.done[range] = 1;
  if (ranges.turn != range) return;
  // Its own piece too: the turn may have come after its last bytes went into it. The pieces
  // are written with the lock let go: in its turn no other thread writes to the output, and a
  // piece whose range has ended is no longer touched.
  std::size_t next = range;
  for (; next < ranges.done.size() && ranges.done[next] != 0; ++next) {
    std::string& piece = (*ranges.pieces)[next];
    lock.unlock();
    writeBytes(*ranges.out, piece);
    piece.clear();
    lock.lock();
  }
  ranges.turn = next;
  ranges.turnChanged.notify_all();
}

}  // namespace

bool mergesOnThreads(const RunContext& context, const std::vector<SpilledRun>& runs,
                     const EntryStore& store) {
  if (context.workers == nullptr || context.settings.threads <= 1 || runs.empty()) return false;
  // The threads' buffers and readers come on top of a full store: under `ulimit -v 1048576`
  // the 5 GB of bench/large.sh ran out of address space starting a thread of the merge.
  if (addressSpaceLimited()) return false;
  // -u with a delimiter compares each group with the one written before it, across ranges, and
  // a heading goes where the letter changes from the line before.
  if (makeEntryWriter(context.settings, context.merging).checkKeys ||
      context.settings.writesHeadings)
    return false;
  std::uint64_t entries = sortedTotal(store);
  for (const SpilledRun& run : runs) entries += run.entries;
  if (entries < kThreadedMergeFrom) return false;
  return mergingThreads(runs, context.settings, rangeBytesFor(context.settings)) > 1;
}

namespace {

// How many ranges the merge is cut into: of about `rangeBytes` bytes of records each, and at
// least one a thread.
std::size_t rangeCountFor(const std::vector<SpilledRun>& runs, const EntryStore& store,
                          std::size_t threads, std::uint64_t rangeBytes) {
  std::uint64_t bytes = 0;
  std::uint64_t entriesOfRuns = 0;
  for (const SpilledRun& run : runs) {
    bytes += run.bytes;
    entriesOfRuns += run.entries;
  }
  // The store's entries take about as many bytes a record as the runs' do.
  if (entriesOfRuns > 0) bytes += bytes / entriesOfRuns * sortedTotal(store);
  return std::max<std::size_t>(threads, static_cast<std::size_t>(bytes / rangeBytes + 1));
}

// Where each range starts: range j at offsets inRuns[j] of the runs and at inStore[j] in the
// store; the last row holds the ends.
struct RangeStarts {
  std::vector<std::vector<std::uint64_t>> inRuns;
  std::vector<std::uint64_t> inStore;
};

RangeStarts rangeStartsOf(const RunContext& context, const std::vector<SpilledRun>& runs,
                          const EntryStore& store, const std::vector<Sample>& bounds) {
  const std::size_t rangeCount = bounds.size() + 1;
  RangeStarts starts{std::vector<std::vector<std::uint64_t>>(
                         rangeCount + 1, std::vector<std::uint64_t>(runs.size())),
                     std::vector<std::uint64_t>(rangeCount + 1, 0)};
  for (std::size_t r = 0; r < runs.size(); ++r) starts.inRuns[rangeCount][r] = runs[r].bytes;
  starts.inStore[rangeCount] = sortedTotal(store);
  // A bound of the all-lines mode is a place among the lines equal to it: sources before its
  // own hold theirs before it, sources after it after it.
  runShares(context.workers.get(), bounds.size(), [&](std::size_t b) {
    const Sample& bound = bounds[b];
    const bool byText = context.merging;
    for (std::size_t r = 0; r < runs.size(); ++r)
      starts.inRuns[b + 1][r] = !byText && r == bound.source
                                    ? bound.at
                                    : placeInRun(runs[r], context.merging, context.collator,
                                                 bound.text, !byText && r < bound.source);
    starts.inStore[b + 1] = !byText && bound.source == runs.size()
                                ? bound.at
                                : placeInStore(context.collator, store, bound.text);
  });
  return starts;
}

}  // namespace

bool mergeToOutputOnThreads(const RunContext& context, std::vector<SpilledRun>& runs,
                            const EntryStore& store, bool byteOrderMark, OutputBuffer& out,
                            std::uint64_t rangeBytes) {
  const RunSettings& settings = context.settings;
  if (rangeBytes == 0) rangeBytes = rangeBytesFor(settings);
  const std::size_t threads = std::max<std::size_t>(1, mergingThreads(runs, settings, rangeBytes));
  const std::vector<Sample> bounds =
      rangeBounds(context, runs, store, rangeCountFor(runs, store, threads, rangeBytes));
  const RangeStarts starts = rangeStartsOf(context, runs, store, bounds);
  const std::size_t rangeCount = bounds.size() + 1;

  if (!startOutput(out, settings.sortMode, byteOrderMark)) return false;
  // Made once: buffers that grew and were given back piece by piece stayed with the process.
  std::vector<std::string> pieces(threads);
  for (std::string& piece : pieces) piece.reserve(2 * rangeBytes);
  for (std::size_t first = 0; first < rangeCount; first += threads) {
    const std::size_t count = std::min(threads, rangeCount - first);
    RangesInTurn inTurn;
    inTurn.out = &out;
    inTurn.pieces = &pieces;
    inTurn.done.assign(count, 0);
    inTurn.cap = 2 * rangeBytes;
    runShares(context.workers.get(), count, [&](std::size_t t) {
      const std::size_t j = first + t;
      std::vector<RunReader> readers;
      readers.reserve(runs.size());
      for (std::size_t r = 0; r < runs.size(); ++r)
        readers.push_back(openRunRange(runs[r], context.merging, starts.inRuns[j][r],
                                       starts.inRuns[j + 1][r], kRangeReadBytes));
      pieces[t].clear();
      OutputBuffer piece = makeOutput(-1, kRangeReadBytes);
      RangeSink sink{&inTurn, t};
      piece.sink = sendRangeBytes;
      piece.sinkContext = &sink;
      // A write that failed is the output's error; the range ends at it.
      mergeSourcesToOutput(readers, SortedRange{&store, starts.inStore[j], starts.inStore[j + 1]},
                           settings, context.collator, false, false, piece);
      flushOutput(piece);
      endRange(inTurn, t);
    });
    if (out.error != 0) return false;
  }
  return flushOutput(out);
}

}  // namespace zumedo
