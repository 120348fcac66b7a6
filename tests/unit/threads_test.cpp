// SPDX-License-Identifier: MIT
// The pool of a run's threads: every share of a job runs once, jobs follow each other on the
// same threads, failures come back by share, and a job started from within one still ends.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/threads.h"

namespace zumedo {
namespace {

// Runs a job of `shares` and gives how often each share ran.
std::vector<int> runsOfEachShare(WorkerPool* pool, std::size_t shares) {
  std::vector<std::atomic<int>> ran(shares);
  runShares(pool, shares, [&ran](std::size_t share) { ran[share].fetch_add(1); });
  std::vector<int> counts;
  for (const std::atomic<int>& r : ran) counts.push_back(r.load());
  return counts;
}

TEST(WorkerPool, EveryShareOfEveryJobRunsOnce) {
  WorkerPool pool;
  // One after the other on the same pool: it grows to the largest job and serves the smaller
  // ones after it; past the most threads a run takes, shares wait for a free thread.
  for (const std::size_t shares :
       std::vector<std::size_t>{0, 1, 2, 15, 3, kMostThreads + 44, 1, 8}) {
    SCOPED_TRACE(shares);
    EXPECT_EQ(runsOfEachShare(&pool, shares), std::vector<int>(shares, 1));
    EXPECT_LT(pool.threads.size(), kMostThreads);
  }
  EXPECT_EQ(pool.shares, 0u);  // no job left behind
}

TEST(WorkerPool, SharesRunOnThreadsAtOnce) {
  WorkerPool pool;
  // Each share waits until all four have started: it ends only if they run at the same time.
  std::atomic<int> started{0};
  runShares(&pool, 4, [&started](std::size_t) {
    started.fetch_add(1);
    while (started.load() < 4) std::this_thread::yield();
  });
  EXPECT_EQ(started.load(), 4);
  EXPECT_EQ(pool.threads.size(), 3u);  // the calling thread takes a share as well
}

TEST(WorkerPool, JobsOfManySharesRunOnAtMostTheThreadsOfTheRun) {
  for (const std::size_t most : {std::size_t{1}, std::size_t{3}, std::size_t{8}}) {
    SCOPED_TRACE(most);
    WorkerPool pool;
    pool.most = most;
    std::mutex mutex;
    std::set<std::thread::id> ran;
    for (const std::size_t shares :
         {std::size_t{2}, std::size_t{141}, std::size_t{kMostThreads} + 1}) {
      runShares(&pool, shares, [&](std::size_t) {
        const std::lock_guard<std::mutex> lock(mutex);
        ran.insert(std::this_thread::get_id());
      });
      EXPECT_LE(pool.threads.size() + 1, most);
      EXPECT_LE(ran.size(), most);
    }
  }
}

TEST(WorkerPool, WithoutPoolSharesRunInTurnOnTheCallingThread) {
  std::vector<std::size_t> order;
  const std::thread::id caller = std::this_thread::get_id();
  bool elsewhere = false;
  runShares(static_cast<WorkerPool*>(nullptr), 5, [&](std::size_t share) {
    order.push_back(share);
    elsewhere = elsewhere || std::this_thread::get_id() != caller;
  });
  EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
  EXPECT_FALSE(elsewhere);
}

TEST(WorkerPool, TheFirstFailureBySharesComesBackAfterAllEnded) {
  WorkerPool pool;
  for (int round = 0; round < 3; ++round) {
    std::vector<std::atomic<int>> ran(12);
    try {
      runShares(&pool, ran.size(), [&ran](std::size_t share) {
        ran[share].fetch_add(1);
        if (share == 9) throw std::runtime_error("nine");
        if (share == 4) throw std::runtime_error("four");
      });
      ADD_FAILURE() << "no failure came back";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "four");
    }
    for (const std::atomic<int>& r : ran) EXPECT_EQ(r.load(), 1);
  }
  // The pool goes on serving after failures.
  EXPECT_EQ(runsOfEachShare(&pool, 6), std::vector<int>(6, 1));
}

TEST(WorkerPool, AJobStartedWithinAShareRunsOnItsThread) {
  WorkerPool pool;
  std::vector<std::atomic<int>> inner(4 * 5);
  runShares(&pool, 4, [&pool, &inner](std::size_t outer) {
    runShares(&pool, 5, [&inner, outer](std::size_t share) { inner[outer * 5 + share]++; });
  });
  for (const std::atomic<int>& r : inner) EXPECT_EQ(r.load(), 1);
}

TEST(WorkerPool, TwoPoolsOnTwoThreadsKeepTheirJobsApart) {
  std::vector<std::size_t> sums(2);
  const auto run = [&sums](std::size_t which) {
    WorkerPool pool;
    for (int job = 0; job < 50; ++job) {
      std::vector<std::size_t> values(7);
      runShares(&pool, values.size(), [&values, which](std::size_t s) { values[s] = s + which; });
      for (const std::size_t v : values) sums[which] += v;
    }
  };
  std::thread other(run, 1);
  run(0);
  other.join();
  EXPECT_EQ(sums[0], 50u * 21);
  EXPECT_EQ(sums[1], 50u * 28);
}

}  // namespace
}  // namespace zumedo
