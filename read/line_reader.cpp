// SPDX-License-Identifier: MIT
// The blocks of the line reader.
#include "read/line_reader.h"

#include <algorithm>
#include <new>
#include <sys/stat.h>

namespace zumedo {

namespace {

// Blocks of a pipe's input, kept for the whole run: large enough that a read call and the
// copy of a line cut at a block's end are rare.
constexpr std::size_t kBlockSize = 4 << 20;
// The one block of the merging modes, reused: it stays in the cache between reads.
constexpr std::size_t kReusedBlockSize = 1 << 20;

}  // namespace

ReadLimits readLimitsFor(std::uint64_t budget) {
  ReadLimits limits;
  if (budget == 0) return limits;
  limits.largestBlock = static_cast<std::size_t>(
      std::clamp<std::uint64_t>(budget / 8, 4 << 10, std::uint64_t{SIZE_MAX}));
  limits.largestRead =
      static_cast<std::size_t>(std::clamp<std::uint64_t>(budget / 16, 512, 8 << 20));
  return limits;
}

// A regular file is read into one block of its own size (and a byte, to see its end).
std::size_t firstBlockSize(LineReader& r) {
  if (!r.keepBlocks) return std::min(kReusedBlockSize, r.limits.largestBlock);
  struct stat st;
  if (::fstat(r.fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    r.sizeKnown = true;
    r.fileLeft = static_cast<std::uint64_t>(st.st_size);
    return std::min(std::max(static_cast<std::size_t>(st.st_size) + 1, std::size_t{1} << 16),
                    r.limits.largestBlock);
  }
  return std::min(kBlockSize, r.limits.largestBlock);
}

// Makes room after the incomplete line at the end of a full block. A block that holds only
// that line is grown in place (realloc, which moves large blocks by remapping their pages,
// without a copy); one that holds complete lines the store points into is kept, and the
// incomplete line goes on in a new block; the reused block of the merging modes moves it to
// its start.
void makeRoom(LineReader& r) {
  const std::size_t partial = r.end - r.start;
  if (r.start == 0) {
    growBlock(r.block, r.capacity);
  } else if (!r.keepBlocks) {
    std::memmove(r.block.get(), r.block.get() + r.start, partial);
  } else {
    // The next block of a regular file takes what is left of it, when that is less.
    std::size_t capacity = r.capacity;
    if (r.sizeKnown && r.fileLeft + partial + 1 < capacity)
      capacity = std::max(static_cast<std::size_t>(r.fileLeft) + partial + 1, std::size_t{1} << 16);
    if (partial * 2 > capacity) capacity = std::max(partial, r.capacity) * 2;
    InputBlock block = allocateBlock(capacity);
    std::memcpy(block.get(), r.block.get() + r.start, partial);
    r.keptBytes += r.capacity;
    r.keptBlocks.push_back(std::move(r.block));
    r.block = std::move(block);
    r.capacity = capacity;
  }
  r.start = 0;
  r.end = partial;
}

}  // namespace zumedo
