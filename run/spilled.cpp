// SPDX-License-Identifier: MIT
// Writing a store to a run, and merging runs in rounds.
#include "run/spilled.h"

#include <algorithm>

#include "sort/sort_entries.h"

namespace zumedo {

// Sorts the store into a run on disk and merges the newest runs as they pile up; after the input
// ends, mergeRounds reduces them for the final merge with the store. Both merge neighbouring runs
// only, which keeps input order.
void spill(const RunContext& context, EntryStore& store, std::vector<InputBlock>& blocks,
           Spilled& spilled) {
  const RunSettings& settings = context.settings;
  Progress* const progress = settings.progress;
  setPhase(progress, Phase::Sorting);
  sortEntries(context, store);
  setPhase(progress, Phase::WritingRuns);
  addRuns(progress, 1, 0);
  if (spilled.runsWritten == 0) spilled.folder = temporaryFolderOf(settings);
  spilled.runs.push_back(writeRun(context, store, spilled.folder));
  ++spilled.runsWritten;
  // Totals are taken before the store is replaced, which would lose them.
  spilled.entries += entryTotal(store);
  spilled.lines += lineTotal(store);
  store = makeStore(context);
  // Only now, as the old store's texts lay in these blocks.
  blocks.clear();
  const std::size_t fanIn = mergeFanIn(settings.memoryBudget);
  std::vector<SpilledRun>& runs = spilled.runs;
  // Repeats because a merged run may complete a set one level up.
  while (runs.size() >= fanIn &&
         std::all_of(runs.end() - static_cast<std::ptrdiff_t>(fanIn), runs.end(),
                     [&runs](const SpilledRun& r) { return r.level == runs.back().level; })) {
    setPhase(progress, Phase::Merging);
    addRuns(progress, 1, fanIn);
    mergeRunsToRun(runs, runs.size() - fanIn, runs.size(), settings, spilled.folder);
    ++spilled.runsWritten;
  }
  setPhase(progress, Phase::Reading);
}

void mergeRounds(Spilled& spilled, const RunSettings& settings) {
  const std::size_t fanIn = mergeFanIn(settings.memoryBudget);
  // The + 1 is the store, itself an input of the last merge. With a fan-in of 4, 10 runs become 7,
  // 4, then 3.
  while (spilled.runs.size() + 1 > fanIn) {
    // Each merge leaves one run at `first`, so the next index starts the following group.
    for (std::size_t first = 0; first + 1 < spilled.runs.size(); ++first) {
      const std::size_t last = std::min(first + fanIn, spilled.runs.size());
      setPhase(settings.progress, Phase::Merging);
      addRuns(settings.progress, 1, last - first);
      mergeRunsToRun(spilled.runs, first, last, settings, spilled.folder);
      ++spilled.runsWritten;
    }
  }
}

}  // namespace zumedo
