// SPDX-License-Identifier: MIT
// How many threads a run can take within its memory budget and the process's limits.
#include "base/threads.h"

#include <algorithm>
#include <functional>
#include <sys/resource.h>
#include <system_error>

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

bool addressSpaceLimited() {
  struct rlimit limit;
  for (const int resource : {RLIMIT_AS, RLIMIT_DATA})
    if (::getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) return true;
  return false;
}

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

namespace zumedo {

namespace {

// Takes the job's shares one by one until none is left; the lock is held on entry and exit.
void takeShares(WorkerPool& pool, std::unique_lock<std::mutex>& lock) {
  while (pool.nextShare < pool.shares) {
    const std::size_t share = pool.nextShare++;
    ++pool.running;
    const auto call = pool.call;
    const void* const work = pool.work;
    std::exception_ptr* const failures = pool.failures;
    lock.unlock();
    try {
      call(work, share);
    } catch (...) {
      failures[share] = std::current_exception();
    }
    lock.lock();
    if (--pool.running == 0 && pool.nextShare == pool.shares) pool.jobDone.notify_all();
  }
}

void serve(WorkerPool& pool) {
  std::unique_lock<std::mutex> lock(pool.mutex);
  for (;;) {
    pool.jobReady.wait(lock, [&pool] { return pool.ending || pool.nextShare < pool.shares; });
    if (pool.ending) return;
    takeShares(pool, lock);
  }
}

void runHere(std::size_t shares, void (*call)(const void*, std::size_t), const void* work,
             std::exception_ptr* failures) {
  for (std::size_t share = 0; share < shares; ++share) {
    try {
      call(work, share);
    } catch (...) {
      failures[share] = std::current_exception();
    }
  }
}

}  // namespace

WorkerPool::~WorkerPool() {
  {
    const std::lock_guard<std::mutex> lock(mutex);
    ending = true;
  }
  jobReady.notify_all();
  for (std::thread& thread : threads) thread.join();
}

namespace detail {

void runJob(WorkerPool* pool, std::size_t shares, void (*call)(const void*, std::size_t),
            const void* work, std::exception_ptr* failures) {
  if (pool == nullptr || shares <= 1) return runHere(shares, call, work, failures);
  std::unique_lock<std::mutex> lock(pool->mutex);
  if (pool->shares != 0) {
    lock.unlock();
    return runHere(shares, call, work, failures);
  }
  // The calling thread takes shares too: a job of n shares wants n - 1 threads.
  while (pool->threads.size() + 1 < std::min({shares, pool->most, std::size_t{kMostThreads}})) {
    try {
      pool->threads.emplace_back(serve, std::ref(*pool));
    } catch (const std::system_error&) {
      break;  // the shares go to the threads there are
    }
  }
  pool->call = call;
  pool->work = work;
  pool->failures = failures;
  pool->nextShare = 0;
  pool->running = 0;
  pool->shares = shares;
  pool->jobReady.notify_all();
  takeShares(*pool, lock);
  pool->jobDone.wait(lock, [pool] { return pool->running == 0; });
  pool->shares = 0;
  pool->nextShare = 0;
  pool->call = nullptr;
  pool->work = nullptr;
  pool->failures = nullptr;
}

}  // namespace detail

}  // namespace zumedo
