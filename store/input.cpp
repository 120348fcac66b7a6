// Reading the input in large blocks and handing each line to the store.
//
// Lines are views into the blocks. In the default mode the store keeps those views, so every
// block lives until the run ends; in the merging modes the store copies the first line of each
// group, and one block is reused for the whole input.
#include "store/input.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "notation/notation.h"

namespace zumedo {

namespace {

// Blocks of a pipe's input, kept for the whole run: large enough that a read call and the
// copy of a line cut at a block's end are rare.
constexpr std::size_t kBlockSize = 4 << 20;
// The one block of the merging modes, reused: it stays in the cache between reads.
constexpr std::size_t kReusedBlockSize = 1 << 20;
// A regular file up to this size is read into one block of its own size.
constexpr std::size_t kLargestFirstBlock = std::size_t{1} << 31;

struct LineReader {
  int fd;
  bool keepBlocks;
  std::vector<std::unique_ptr<char[]>> keptBlocks;
  std::unique_ptr<char[]> block;
  std::size_t capacity = 0;
  std::size_t start = 0;  // first byte of the line not yet complete
  std::size_t end = 0;    // bytes read into the block
};

std::size_t firstBlockSize(int fd, bool keepBlocks) {
  if (!keepBlocks) return kReusedBlockSize;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    const auto size = static_cast<std::size_t>(st.st_size) + 1;
    if (size <= kLargestFirstBlock) return std::max(size, std::size_t{1} << 16);
  }
  return kBlockSize;
}

// Makes room after the incomplete line at the end of a full block.
void makeRoom(LineReader& r) {
  const std::size_t partial = r.end - r.start;
  if (!r.keepBlocks && r.start > 0) {
    std::memmove(r.block.get(), r.block.get() + r.start, partial);
  } else {
    const std::size_t capacity = partial * 2 > r.capacity ? r.capacity * 2 : r.capacity;
    std::unique_ptr<char[]> block(new char[capacity]);
    std::memcpy(block.get(), r.block.get() + r.start, partial);
    if (r.keepBlocks && r.start > 0) {
      r.keptBlocks.push_back(std::move(r.block));
    }
    r.block = std::move(block);
    r.capacity = capacity;
  }
  r.start = 0;
  r.end = partial;
}

struct LineSink {
  EntryStore& store;
  const RunSettings& settings;
  std::vector<char> scratch;
};

void storeLine(LineSink& sink, char* data, std::size_t size) {
  if (size == 0 || (size == 1 && data[0] == '\r')) return;
  std::string_view line(data, size);
  const SortMode mode = sink.settings.sortMode;
  if (hasNotation(mode)) {
    if (!caretFormGrows(mode)) {
      line = std::string_view(data, toCaretNotation(mode, line, data));
    } else {
      if (sink.scratch.size() < 2 * size) sink.scratch.resize(2 * size);
      const std::size_t n = toCaretNotation(mode, line, sink.scratch.data());
      if (n != size) {
        line = std::string_view(sink.scratch.data(), n);
        if (!sink.store.merging) line = keepText(sink.store, line);
      }
    }
  }
  insertLine(sink.store, line);
}

// Reads the whole input into the store; the OS error of a failed read, or 0.
int readLines(int fd, EntryStore& store) {
  LineReader r{fd, !store.merging, {}, nullptr};
  r.capacity = firstBlockSize(fd, r.keepBlocks);
  r.block.reset(new char[r.capacity]);
  LineSink sink{store, store.settings, {}};
  for (;;) {
    if (r.end == r.capacity) makeRoom(r);
    const ssize_t n = ::read(fd, r.block.get() + r.end, r.capacity - r.end);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) break;
    char* const base = r.block.get();
    char* lineStart = base + r.start;
    char* scan = base + r.end;
    char* const limit = scan + n;
    while (char* newline = static_cast<char*>(std::memchr(scan, '\n', limit - scan))) {
      storeLine(sink, lineStart, static_cast<std::size_t>(newline - lineStart));
      lineStart = scan = newline + 1;
    }
    r.start = static_cast<std::size_t>(lineStart - base);
    r.end += static_cast<std::size_t>(n);
  }
  if (r.start < r.end) storeLine(sink, r.block.get() + r.start, r.end - r.start);
  if (r.keepBlocks) {
    store.blocks = std::move(r.keptBlocks);
    store.blocks.push_back(std::move(r.block));
  }
  return 0;
}

}  // namespace

RunOutcome sortInput(int inputFd, const RunSettings& settings, OutputBuffer& out) {
  EntryStore store = makeStore(settings);
  const auto outcome = [&store](RunFailure failure, int error) {
    return RunOutcome{failure, error, store.entryTotal, store.lineTotal};
  };
  try {
    if (const int error = readLines(inputFd, store); error != 0)
      return outcome(RunFailure::Read, error);
    sortEntries(store);
    if (!writeEntries(store, out)) return outcome(RunFailure::Write, out.error);
  } catch (const std::bad_alloc&) {
    return outcome(RunFailure::Memory, 0);
  }
  return outcome(RunFailure::None, 0);
}

}  // namespace zumedo
