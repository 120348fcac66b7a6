// SPDX-License-Identifier: MIT
// Work split in shares, run on the threads of a pool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace zumedo {

// The most threads a run takes, whatever it is asked for.
constexpr unsigned kMostThreads = 256;

// How many threads a run takes when it asks for `requested`. Never more than kMostThreads. With
// a memory budget, few enough that each thread's share of the budget is worth its own buffers.
// Under a limit on the address space or the data, few enough that their stacks and allocator
// arenas fit beside the budget. Always at least one. The output is the same for any number.
unsigned threadsWithinLimits(unsigned requested, std::uint64_t memoryBudget);

// Whether the address space or the data of the process is limited: then the threads' own
// allocations, which no budget counts (an arena of malloc's each, and their buffers), may not
// fit beside a full budget, and the steps that allocate on threads take one.
bool addressSpaceLimited();

// Threads kept for a run, so that each of its phases hands its shares to threads already
// started. Starting and ending a thread maps and unmaps its stack and gives back pages of its
// arena; fifteen threads started for each of a run's five phases spent more time in the
// kernel, in those calls and in the page faults they held up, than in the run's own work (the
// French word list: 60 % of the run's cycles in the kernel).
//
// Threads start as a job first needs them, up to `most`, and end when the pool does. A job is a
// number of shares, each taken by the next thread free: which thread ran which share leaves no
// trace.
struct WorkerPool {
  WorkerPool() = default;
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  ~WorkerPool();

  std::mutex mutex;
  std::condition_variable jobReady;  // a job has shares not taken, or the pool ends
  std::condition_variable jobDone;   // the last share taken of the job has ended
  std::vector<std::thread> threads;
  // The most threads a job runs on, the calling one included: the run's thread count, which
  // no number of shares raises.
  std::size_t most = kMostThreads;
  bool ending = false;
  // The job, while there is one: work(`work`, share) for each share below `shares`.
  void (*call)(const void* work, std::size_t share) = nullptr;
  const void* work = nullptr;
  std::size_t shares = 0;
  std::size_t nextShare = 0;
  std::size_t running = 0;  // shares taken and not yet ended
  std::exception_ptr* failures = nullptr;
};

namespace detail {

// Runs shares [0, shares) of call(work, share) on the pool's threads and the calling one,
// each failure in failures[share]. Without a pool, or with its threads already at a job
// (a job started from within one), every share runs on the calling thread.
void runJob(WorkerPool* pool, std::size_t shares, void (*call)(const void*, std::size_t),
            const void* work, std::exception_ptr* failures);

}  // namespace detail

// Runs work(0) to work(shares - 1) at once, on the threads of `pool` (null: on the calling
// thread, in turn) and on the calling thread, which takes shares as well. Threads that cannot
// be started (under a tight limit on the address space, a stack may not fit) leave their
// shares to the others. The first failure, by share, is thrown again once every share has
// ended.
template <typename Work>
void runShares(WorkerPool* pool, std::size_t shares, const Work& work) {
  std::vector<std::exception_ptr> failures(shares);
  detail::runJob(
      pool, shares, [](const void* w, std::size_t share) { (*static_cast<const Work*>(w))(share); },
      &work, failures.data());
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
}

}  // namespace zumedo
