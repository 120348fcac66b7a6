// SPDX-License-Identifier: MIT
// Reading whole blocks of input, and finding where their shares end.
#include "read/blocks.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "base/fd.h"
#include "base/threads.h"

namespace zumedo {

// Reads into block[used, capacity), a read call at most `most` bytes, until it is full or the
// input ends (`atEnd`); the OS error of a failed read, or 0.
int fillBlock(int fd, InputBlock& block, std::size_t capacity, std::size_t most, std::size_t& used,
              bool& atEnd) {
  while (used < capacity) {
    const ssize_t n = readSome(fd, block.get() + used, std::min(capacity - used, most));
    if (n < 0) return errno;
    if (n == 0) {
      atEnd = true;
      return 0;
    }
    used += static_cast<std::size_t>(n);
  }
  return 0;
}

// The end of the complete lines among the `used` bytes of a round's block: all of them at the
// input's end, else up to the last `lineEnd` byte. 0 when no newline is there and the input goes
// on: the block has then grown, so that the line can be read on.
std::size_t roundEnd(InputBlock& block, std::size_t& capacity, std::size_t used, bool atEnd,
                     char lineEnd) {
  if (atEnd) return used;
  const void* last = ::memrchr(block.get(), lineEnd, used);
  if (last == nullptr) {
    growBlock(block, capacity);
    return 0;
  }
  return static_cast<std::size_t>(static_cast<const char*>(last) - block.get()) + 1;
}

// Reads `size` bytes of the file from `offset` into a block, a share on each thread, and then
// what the file grew by since; the bytes read, or -1 with the OS error in `error`.
std::int64_t readFileOnThreads(int fd, std::uint64_t offset, std::uint64_t size, unsigned threads,
                               WorkerPool* workers, InputBlock& block, std::size_t& capacity,
                               int& error) {
  capacity = static_cast<std::size_t>(size) + 1;
  block = allocateBlock(capacity);
  std::vector<std::uint64_t> got(threads, 0);
  std::vector<int> errors(threads, 0);
  const auto shareStart = [size, threads](std::size_t t) { return size / threads * t; };
  runShares(workers, threads, [&](std::size_t t) {
    const std::uint64_t from = shareStart(t);
    const std::uint64_t to = t + 1 == threads ? size : shareStart(t + 1);
    while (from + got[t] < to) {
      const ssize_t n =
          preadSome(fd, block.get() + from + got[t], static_cast<std::size_t>(to - from - got[t]),
                    static_cast<off_t>(offset + from + got[t]));
      if (n < 0) {
        errors[t] = errno;
        return;
      }
      if (n == 0) return;  // the file is shorter than it was
      got[t] += static_cast<std::uint64_t>(n);
    }
  });
  std::uint64_t read = 0;
  for (unsigned t = 0; t < threads; ++t) {
    if (errors[t] != 0) {
      error = errors[t];
      return -1;
    }
    read += got[t];
    const std::uint64_t want = (t + 1 == threads ? size : shareStart(t + 1)) - shareStart(t);
    if (got[t] < want) break;  // the file ends there
  }
  // What the file grew by since its size was read, as a plain read finds it.
  if (::lseek(fd, static_cast<off_t>(offset + read), SEEK_SET) < 0) {
    error = errno;
    return -1;
  }
  for (;;) {
    if (read + 1 >= capacity) {
      growBlock(block, capacity);
    }
    const ssize_t n =
        readSome(fd, block.get() + read, capacity - 1 - static_cast<std::size_t>(read));
    if (n < 0) {
      error = errno;
      return -1;
    }
    if (n == 0) break;
    read += static_cast<std::uint64_t>(n);
  }
  return static_cast<std::int64_t>(read);
}

// Splits [base, end) into one share a thread, each ending after a `lineEnd` byte.
std::vector<char*> shareBounds(char* base, char* end, unsigned threads, char lineEnd) {
  std::vector<char*> bounds{base};
  for (unsigned t = 1; t < threads; ++t) {
    char* at = std::max(bounds.back(), base + static_cast<std::size_t>(end - base) / threads * t);
    char* const newline =
        static_cast<char*>(std::memchr(at, lineEnd, static_cast<std::size_t>(end - at)));
    bounds.push_back(newline != nullptr ? newline + 1 : end);
  }
  bounds.push_back(end);
  return bounds;
}

}  // namespace zumedo
