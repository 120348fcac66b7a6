// SPDX-License-Identifier: MIT
// How many threads a run can take within its memory budget and the process's limits.
#include "base/threads.h"

#include <algorithm>
#include <sys/resource.h>

namespace zumedo {

namespace {

// What a thread takes of the budget for its own: the buckets and records of its share of the
// entries, a read share, an output piece. A pipe read in rounds peaked at about 1 MiB more a
// thread (20 MB of input under an 8 MiB budget: 10 MB on one thread, 270 MB on 256); four
// leave room for its share of the entries as well.
constexpr std::uint64_t kBudgetPerThread = 4 << 20;
// The address space that glibc's malloc reserves for the arena of each thread past the first
// (HEAP_MAX_SIZE on 64-bit systems): a limit on the address space counts it at once.
constexpr std::uint64_t kArenaReserve = 64 << 20;
// A thread's stack where the limit on the stack does not tell: glibc's default.
constexpr std::uint64_t kDefaultStack = 8 << 20;
// The address space of the program itself, its libraries and the buffers a run takes beside
// the budget (the read and write buffers, the runs' buffers in a merge).
constexpr std::uint64_t kProgramReserve = 32 << 20;

std::uint64_t softLimit(int resource) {
  struct rlimit limit;
  if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
  return limit.rlim_cur;
}

}  // namespace

unsigned threadsWithinLimits(unsigned requested, std::uint64_t memoryBudget) {
  std::uint64_t threads = std::clamp(requested, 1u, kMostThreads);
  if (memoryBudget != 0)
    threads = std::min(threads, std::max<std::uint64_t>(1, memoryBudget / kBudgetPerThread));
  std::uint64_t stack = softLimit(RLIMIT_STACK);
  if (stack == 0) stack = kDefaultStack;
  // The address space counts stacks and arenas whole; the data counts what is written of
  // them, at most a stack each.
  const struct {
    int resource;
    std::uint64_t perThread;
  } kLimits[] = {{RLIMIT_AS, stack + kArenaReserve}, {RLIMIT_DATA, stack}};
  for (const auto& l : kLimits) {
    const std::uint64_t limit = softLimit(l.resource);
    if (limit == 0) continue;
    const std::uint64_t taken = memoryBudget + kProgramReserve;
    const std::uint64_t spare = limit > taken ? limit - taken : 0;
    threads = std::min(threads, 1 + spare / l.perThread);
  }
  return static_cast<unsigned>(threads);
}

}  // namespace zumedo
