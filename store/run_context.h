// SPDX-License-Identifier: MIT
// The context of one sort: what every stage from the store on reads and none changes.
#pragma once

#include <memory>

#include "base/settings.h"
#include "base/threads.h"
#include "collation/sortkey.h"

namespace zumedo {

// A sort's settings with its threads fitted to the process's limits, the collation they give,
// and the threads that serve every phase. Made once, before the first store, and passed to the
// stages; the stores of a sort point to it, so it stays where it was made and outlives them.
struct RunContext {
  RunSettings settings;
  Collator collator;
  bool merging = false;  // -k -u -v: equal lines are gathered into groups
  // With more than one thread; null with one. The stages hand their shares to it.
  std::unique_ptr<WorkerPool> workers;

  // The context of a sort with these settings: its threads started as the phases need them.
  explicit RunContext(const RunSettings& runSettings)
      : settings(runSettings),
        collator(collatorFor(runSettings)),
        merging(mergesLines(runSettings.outputMode)) {
    settings.threads = threadsWithinLimits(runSettings.threads, runSettings.memoryBudget);
    if (settings.threads > 1) {
      workers = std::make_unique<WorkerPool>();
      workers->most = settings.threads;  // however many shares a job has
    }
  }
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;
};

}  // namespace zumedo
