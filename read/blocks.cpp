// SPDX-License-Identifier: MIT
// Reading whole blocks of input, and finding where their shares end.
#include "read/blocks.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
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

int fillBlockOnThreads(int fd, std::uint64_t& offset, InputBlock& block, std::size_t capacity,
                       std::size_t most, unsigned threads, WorkerPool* workers, std::size_t& used,
                       bool& atEnd) {
  const std::size_t wanted = capacity - used;
  const auto pieceStart = [wanted, threads](std::size_t t) { return wanted / threads * t; };
  std::vector<std::size_t> got(threads, 0);
  std::vector<int> errors(threads, 0);
  char* const into = block.get() + used;
  runShares(workers, threads, [&](std::size_t t) {
    const std::size_t from = pieceStart(t);
    const std::size_t to = t + 1 == threads ? wanted : pieceStart(t + 1);
    while (from + got[t] < to) {
      const ssize_t n = preadSome(fd, into + from + got[t], std::min(to - from - got[t], most),
                                  static_cast<off_t>(offset + from + got[t]));
      if (n < 0) {
        errors[t] = errno;
        return;
      }
      if (n == 0) return;  // the file ends in this piece
      got[t] += static_cast<std::size_t>(n);
    }
  });
  std::size_t read = 0;
  for (unsigned t = 0; t < threads; ++t) {
    if (errors[t] != 0) return errors[t];
    read += got[t];
    const std::size_t want = (t + 1 == threads ? wanted : pieceStart(t + 1)) - pieceStart(t);
    if (got[t] < want) break;
  }
  if (read == 0 && wanted > 0) atEnd = true;
  used += read;
  offset += read;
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

namespace {

// The first `lineEnd` byte of `bytes` at or after `from` outside quotes, read in `state`, and
// the state just before it (or at the end, where there is none: then npos).
std::size_t recordEnd(const TableLayout& csv, std::string_view bytes, std::size_t from,
                      char lineEnd, CsvState& state) {
  for (;;) {
    const std::size_t found = bytes.find(lineEnd, from);
    state = csvStateAfter(csv, bytes.substr(from, found - from), state);
    if (found == std::string_view::npos || state != CsvState::Quoted) return found;
    from = found + 1;  // a line's end in quotes belongs to the record
  }
}

}  // namespace

std::vector<char*> recordShareBounds(const TableLayout& csv, char* base, char* end,
                                     unsigned threads, char lineEnd, CsvState& endState) {
  const std::string_view bytes(base, static_cast<std::size_t>(end - base));
  std::vector<char*> bounds{base};
  std::size_t read = 0;  // the state below is that at `read`
  CsvState state = CsvState::FieldStart;
  for (unsigned t = 1; t < threads; ++t) {
    const std::size_t at =
        std::max(static_cast<std::size_t>(bounds.back() - base), bytes.size() / threads * t);
    state = csvStateAfter(csv, bytes.substr(read, at - read), state);
    const std::size_t found = recordEnd(csv, bytes, at, lineEnd, state);
    read = found != std::string_view::npos ? found + 1 : bytes.size();
    if (found != std::string_view::npos) state = CsvState::FieldStart;
    bounds.push_back(base + read);
  }
  bounds.push_back(end);
  endState = csvStateAfter(csv, bytes.substr(read), state);
  return bounds;
}

std::uint64_t lastRecordLine(const TableLayout& csv, const char* base, const char* end,
                             char lineEnd) {
  const std::string_view bytes(base, static_cast<std::size_t>(end - base));
  std::uint64_t line = 1;
  std::uint64_t recordLine = 1;
  for (std::size_t from = 0; from < bytes.size();) {
    CsvState state = CsvState::FieldStart;
    const std::size_t found = recordEnd(csv, bytes, from, lineEnd, state);
    if (found == std::string_view::npos) break;
    line += static_cast<std::uint64_t>(std::count(base + from, base + found, lineEnd)) + 1;
    recordLine = line;
    from = found + 1;
  }
  return recordLine;
}

}  // namespace zumedo
