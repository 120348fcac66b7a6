// SPDX-License-Identifier: MIT
// Writing a store to a run, and merging runs in rounds.
#include "run/spilled.h"

#include <algorithm>

#include "sort/sort_entries.h"

namespace zumedo {

void spill(EntryStore& store, std::vector<InputBlock>& blocks, Spilled& spilled) {
  sortEntries(store);
  if (spilled.runsWritten == 0) spilled.folder = temporaryFolderOf(store.settings);
  spilled.runs.push_back(writeRun(store, spilled.folder));
  ++spilled.runsWritten;
  spilled.entries += store.entryTotal;
  spilled.lines += store.lineTotal;
  const RunSettings settings = store.settings;
  store = makeStore(settings);
  blocks.clear();
  const std::size_t fanIn = mergeFanIn(settings.memoryBudget);
  std::vector<SpilledRun>& runs = spilled.runs;
  while (runs.size() >= fanIn &&
         std::all_of(runs.end() - static_cast<std::ptrdiff_t>(fanIn), runs.end(),
                     [&runs](const SpilledRun& r) { return r.level == runs.back().level; })) {
    mergeRunsToRun(runs, runs.size() - fanIn, runs.size(), settings, spilled.folder);
    ++spilled.runsWritten;
  }
}

void mergeRounds(Spilled& spilled, const RunSettings& settings) {
  const std::size_t fanIn = mergeFanIn(settings.memoryBudget);
  while (spilled.runs.size() + 1 > fanIn) {
    for (std::size_t first = 0; first + 1 < spilled.runs.size(); ++first) {
      mergeRunsToRun(spilled.runs, first, std::min(first + fanIn, spilled.runs.size()), settings,
                     spilled.folder);
      ++spilled.runsWritten;
    }
  }
}

}  // namespace zumedo
