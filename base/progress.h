// SPDX-License-Identifier: MIT
// What a sort is doing, for a line that shows it: the stages of the run write it as they go,
// and another thread reads it. Every field is atomic; a run without a line has none.
#pragma once

#include <atomic>
#include <cstdint>

namespace zumedo {

enum class Phase : int { Reading = 0, Sorting, WritingRuns, Merging, Writing };

struct Progress {
  std::atomic<int> phase{static_cast<int>(Phase::Reading)};
  std::atomic<std::uint64_t> bytesRead{0};
  std::atomic<std::uint64_t> runsWritten{0};  // sorted runs written to temporary files
  std::atomic<std::uint64_t> runsMerged{0};   // runs read back by a merge
};

inline void setPhase(Progress* p, Phase phase) {
  if (p != nullptr) p->phase.store(static_cast<int>(phase), std::memory_order_relaxed);
}
inline void addBytesRead(Progress* p, std::uint64_t bytes) {
  if (p != nullptr) p->bytesRead.fetch_add(bytes, std::memory_order_relaxed);
}
inline void addRuns(Progress* p, std::uint64_t written, std::uint64_t merged) {
  if (p == nullptr) return;
  p->runsWritten.fetch_add(written, std::memory_order_relaxed);
  p->runsMerged.fetch_add(merged, std::memory_order_relaxed);
}

}  // namespace zumedo
