// SPDX-License-Identifier: MIT
// Work split in shares, each on a thread of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace zumedo {

// The most threads a run takes, whatever it is asked for.
constexpr unsigned kMostThreads = 256;

// The threads a run asked for `requested` takes: at most kMostThreads; with a memory budget,
// few enough that each has a share of it worth its own buffers; and under a limit on the
// address space or the data, few enough that their stacks and allocator arenas fit beside the
// budget in it. One at least. The output does not depend on it.
unsigned threadsWithinLimits(unsigned requested, std::uint64_t memoryBudget);

// Runs work(0) to work(shares - 1), each on a thread of its own but the first, which the
// calling thread takes. A share whose thread cannot be started (under a tight limit on the
// address space, its stack may not fit) is run by the calling thread as well. The first
// failure is thrown again once every thread has ended.
template <typename Work>
void runShares(std::size_t shares, const Work& work) {
  std::vector<std::exception_ptr> failures(shares);
  std::vector<std::thread> workers;
  workers.reserve(shares);  // so that only the start of a thread can fail in the loop
  std::size_t unstarted = shares;
  for (std::size_t t = 1; t < shares; ++t) {
    try {
      workers.emplace_back([&failures, &work, t] {
        try {
          work(t);
        } catch (...) {
          failures[t] = std::current_exception();
        }
      });
    } catch (const std::system_error&) {
      unstarted = t;
      break;
    }
  }
  try {
    work(0);
    for (std::size_t t = unstarted; t < shares; ++t) work(t);
  } catch (...) {
    failures[0] = std::current_exception();
  }
  for (std::thread& worker : workers) worker.join();
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
}

}  // namespace zumedo
