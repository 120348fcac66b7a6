// SPDX-License-Identifier: MIT
// Merging runs, and the entries in memory, by a tree of losers.
#include "spill/merge.h"

#include <algorithm>
#include <cerrno>
#include <sys/resource.h>
#include <unistd.h>

#include "collation/key_chunk.h"
#include "sort/sorted_walk.h"

namespace zumedo {

namespace {

// The most runs merged at once: a deeper heap costs a comparison more per entry for each
// doubling, and a merge round more is cheap next to that only far beyond this.
constexpr std::size_t kMostMergedRuns = 256;
// Files kept back from the limit of open files for everything else a process opens.
constexpr std::size_t kFilesKeptBack = 16;

// One input of a merge: a run, or the entries still in memory, which came after every run.
// Its key is the first chunk of its entry's key: made again for a record read back, and as
// sorting left it for an entry in memory.
struct MergeSource {
  RunReader* run = nullptr;
  SortedCursor inMemory;  // when `run` is null
  std::uint64_t inMemoryLeft = 0;
  WrittenEntry entry;
  std::uint64_t key[2] = {0, 0};
};

// Moves the source to its next entry; false when it has none left.
bool advance(MergeSource& source, const Collator& collator) {
  if (source.run != nullptr) {
    if (!readRecord(*source.run)) return false;
    source.entry = source.run->entry;
    fillKeyChunk(collator, source.entry.text, 0, source.key);
    return true;
  }
  if (source.inMemoryLeft == 0) return false;
  --source.inMemoryLeft;
  const Entry* const e = nextSorted(source.inMemory);
  if (e == nullptr) return false;
  const EntryStore& store = *source.inMemory.store;
  source.entry = WrittenEntry{e->text(), lineAsRead(store, *e), entryCount(store, *e)};
  source.key[0] = e->key[0];
  source.key[1] = e->key[1];
  return true;
}

// Whether source a's entry goes before source b's: by key, then by the lines, then by input
// order, which is that of the sources. Equal texts are equal lines: the ten copies of a word
// list compare equal texts across runs in most comparisons.
bool goesBefore(const std::vector<MergeSource>& sources, std::size_t a, std::size_t b,
                const Collator& collator) {
  const MergeSource& x = sources[a];
  const MergeSource& y = sources[b];
  if (x.key[0] != y.key[0]) return x.key[0] < y.key[0];
  if (x.key[1] != y.key[1]) return x.key[1] < y.key[1];
  if (x.entry.text == y.entry.text) return a < b;
  const ComparisonResult r = compareEntries(collator, x.entry.text, y.entry.text);
  return r != 0 ? r < 0 : a < b;
}

// Calls emit(source) for every entry of the sources in order, until it returns false; false
// when it did. A tree of losers over the sources: each entry costs one comparison for each
// level of the tree, half of what a binary heap takes.
template <typename Emit>
bool mergeSources(std::vector<MergeSource>& sources, const Collator& collator, Emit emit) {
  const std::size_t k = sources.size();
  if (k == 0) return true;
  // Bytes, not std::vector<bool>, whose bit arithmetic took 8 % of a merge.
  std::vector<unsigned char> done(k);
  for (std::size_t s = 0; s < k; ++s) done[s] = !advance(sources[s], collator);
  // An exhausted source loses to every other.
  const auto beats = [&](std::size_t a, std::size_t b) {
    if (done[a]) return false;
    if (done[b]) return true;
    return goesBefore(sources, a, b, collator);
  };
  // Leaves k .. 2k - 1 are the sources; node t holds the loser of the match below it, and
  // tree[0] the winner.
  std::vector<std::size_t> tree(k);
  {
    std::vector<std::size_t> winner(2 * k);
    for (std::size_t s = 0; s < k; ++s) winner[k + s] = s;
    for (std::size_t t = k - 1; t >= 1; --t) {
      const std::size_t left = winner[2 * t];
      const std::size_t right = winner[2 * t + 1];
      const bool leftWins = beats(left, right);
      winner[t] = leftWins ? left : right;
      tree[t] = leftWins ? right : left;
    }
    tree[0] = winner[k > 1 ? 1 : k];
  }
  while (!done[tree[0]]) {
    std::size_t s = tree[0];
    if (!emit(sources[s])) return false;
    done[s] = !advance(sources[s], collator);
    // The new entry of s plays its way up against the losers on its path.
    for (std::size_t t = (s + k) / 2; t >= 1; t /= 2)
      if (beats(tree[t], s)) std::swap(tree[t], s);
    tree[0] = s;
  }
  return true;
}

}  // namespace

bool mergeSourcesToOutput(std::vector<RunReader>& readers, SortedRange entries,
                          const RunSettings& settings, const Collator& collator, bool byteOrderMark,
                          bool startsOutput, OutputBuffer& out) {
  std::vector<MergeSource> sources(readers.size() + (entries.store != nullptr ? 1 : 0));
  for (std::size_t s = 0; s < readers.size(); ++s) sources[s].run = &readers[s];
  if (entries.store != nullptr) {
    sources.back().inMemory = sortedAt(*entries.store, entries.from);
    sources.back().inMemoryLeft = entries.to - entries.from;
  }

  // A group may have entries in several runs: in the merging modes they are gathered.
  const bool merging = mergesLines(settings.outputMode);
  EntryWriter writer = makeEntryWriter(settings, merging);
  if (startsOutput && !startOutput(out, settings.sortMode, byteOrderMark)) return false;
  return mergeSources(sources, collator,
                      [&](const MergeSource& source) {
                        return writeNextEntry(writer, out, source.entry, source.run == nullptr);
                      }) &&
         finishEntries(writer, out);
}

std::size_t mergeFanIn(std::uint64_t memoryBudget) {
  std::size_t fanIn = kMostMergedRuns;
  struct rlimit files;
  // Runs of two levels may be open at once while reading goes on: half the files each.
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
    fanIn = std::min<std::size_t>(
        fanIn, files.rlim_cur > kFilesKeptBack ? (files.rlim_cur - kFilesKeptBack) / 2 : 2);
  // The read buffers take at most a quarter of the budget.
  if (memoryBudget > 0) fanIn = std::min<std::uint64_t>(fanIn, memoryBudget / 4 / kRunReadBytes);
  return std::max<std::size_t>(fanIn, 2);
}

bool mergeReadersToRecords(std::vector<RunReader>& readers, const RunSettings& settings,
                           OutputBuffer& out, std::uint64_t& entries,
                           std::vector<std::uint64_t>* marks) {
  const Collator collator = collatorFor(settings);
  const bool merging = mergesLines(settings.outputMode);
  std::vector<MergeSource> sources(readers.size());
  for (std::size_t s = 0; s < readers.size(); ++s) sources[s].run = &readers[s];
  return mergeSources(sources, collator, [&](const MergeSource& source) {
    if (marks != nullptr) markRecord(*marks, entries, out.flushed + out.used);
    ++entries;
    return appendRecord(out, source.entry, merging);
  });
}

void mergeRunsToRun(std::vector<SpilledRun>& runs, std::size_t first, std::size_t last,
                    const RunSettings& settings, const std::string& folder) {
  const bool merging = mergesLines(settings.outputMode);
  std::vector<RunReader> readers;
  readers.reserve(last - first);
  SpilledRun merged;
  for (std::size_t r = first; r < last; ++r) {
    readers.push_back(openRun(runs[r], merging));
    merged.level = std::max(merged.level, runs[r].level + 1);
  }
  merged.fd = createTemporaryFile(folder);
  OutputBuffer out = makeOutput(merged.fd.get(), kRunWriteBytes);
  if (!mergeReadersToRecords(readers, settings, out, merged.entries, &merged.marks) ||
      !flushOutput(out))
    failTemporary(TemporaryStep::Write, out.error);
  merged.bytes = out.flushed;
  // The runs merged are closed, and so go from the disk, as they leave the list.
  runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(first) + 1,
             runs.begin() + static_cast<std::ptrdiff_t>(last));
  runs[first] = std::move(merged);
}

bool mergeReadersToOutput(std::vector<RunReader>& readers, const RunSettings& settings,
                          bool byteOrderMark, bool startsOutput, OutputBuffer& out) {
  return mergeSourcesToOutput(readers, SortedRange{}, settings, collatorFor(settings),
                              byteOrderMark, startsOutput, out);
}

bool mergeToOutput(const RunContext& context, std::vector<SpilledRun>& runs,
                   const EntryStore& store, bool byteOrderMark, OutputBuffer& out) {
  if (mergesOnThreads(context, runs, store))
    return mergeToOutputOnThreads(context, runs, store, byteOrderMark, out);
  std::vector<RunReader> readers;
  readers.reserve(runs.size());
  for (const SpilledRun& run : runs) readers.push_back(openRun(run, context.merging));
  return mergeSourcesToOutput(readers, SortedRange{&store, 0, sortedTotal(store)}, context.settings,
                              context.collator, byteOrderMark, true, out);
}

}  // namespace zumedo
