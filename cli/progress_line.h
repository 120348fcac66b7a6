// SPDX-License-Identifier: MIT
// The line of --progress: drawn on standard error when it is a terminal, redrawn at most ten
// times a second by a thread of its own, and cleared when the sort ends.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "base/progress.h"

namespace zumedo {

struct ProgressLine {
  Progress progress;
  std::uint64_t inputSize = 0;  // 0: not known (a pipe)
  std::mutex mutex;
  std::condition_variable stopped;
  bool stopping = false;
  std::thread drawer;
};

// Starts drawing when standard error is a terminal; false, and nothing drawn, otherwise.
// `inputSize` is the size of the input where it is known, else 0.
bool startProgressLine(ProgressLine& line, std::uint64_t inputSize);

// Stops drawing and clears the line, before anything else is written to standard error.
void stopProgressLine(ProgressLine& line);

}  // namespace zumedo
