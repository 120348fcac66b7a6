// SPDX-License-Identifier: MIT
// Several named files as one input: a thread copies them, one after the other, into a pipe
// that the run reads, and ends a file whose last byte is not the end of a line with one.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/fd.h"
#include "base/settings.h"
#include "cli/options.h"

namespace zumedo {

// The named files, read one after the other on a thread into a pipe that the run reads.
struct FileFeed {
  std::vector<FileDescriptor> files;  // taken from the inputs; each closed once it is copied
  char lineEnd = '\n';                // the byte that ends a line, and the last line of each file
  FileDescriptor readFd;              // the run's end of the pipe
  FileDescriptor writeFd;             // the thread's end
  std::thread thread;
  std::mutex mutex;
  bool runEnded = false;  // under `mutex`: the run has stopped reading, readFd is closing
  std::atomic<std::size_t> current{0};  // the file being copied
  // The file that could not be read, and the OS error; failedError 0: none.
  std::size_t failedInput = 0;
  int failedError = 0;
  // The records of each file after the first that are its header, left out; how they end.
  std::uint64_t headerRecords = 0;
  TableLayout table;
};

// Starts the thread, which takes the inputs' descriptors (their names stay); the OS error when
// the pipe or the thread cannot be had, or 0.
int startFeed(FileFeed& feed, std::vector<NamedInput>& inputs);

// After the run: closes its end of the pipe, which ends a copy that waits for room in it, and
// waits for the thread.
void stopFeed(FileFeed& feed);

}  // namespace zumedo
