// SPDX-License-Identifier: MIT
// Reading the input in large blocks and finding its lines.
//
// Lines are views into the blocks. In the default mode the store keeps those views, so every
// block lives until the run ends; in the merging modes the store copies the first line of each
// group, and one block is reused for the whole input.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "base/fd.h"
#include "base/memory.h"
#include "base/progress.h"
#include "base/settings.h"
#include "collation/fields.h"

namespace zumedo {

// How the input is read under a memory budget.
struct ReadLimits {
  std::size_t largestBlock = SIZE_MAX;  // blocks are had no larger, unless a line needs it
  std::size_t largestRead = SIZE_MAX;   // bytes a read call asks for
  Progress* progress = nullptr;         // told the bytes read
  char lineEnd = '\n';                  // the byte that ends a line
};

// Under a budget, blocks of an eighth of it at most, and reads of a sixteenth, so that the
// store is measured often enough not to pass the budget by much, and a block emptied by
// a spill leaves room for the next run. A read of 8 MiB takes as long as eight of 1 MiB.
ReadLimits readLimitsFor(std::uint64_t budget);

// The first `lineEnd` byte (a newline, or NUL with -z) of [p, end), or null. Lines are mostly
// short: a few loads of sixteen bytes find their ends before a call of the library's search would
// have started (the search of each line of the word list took as many instructions as its key).
inline char* findNewline(char* p, char* end, char lineEnd) {
#ifdef __SSE2__
  const __m128i newline = _mm_set1_epi8(lineEnd);
  for (int k = 0; k < 4 && end - p >= 16; ++k, p += 16) {
    const unsigned found = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), newline)));
    if (found != 0) return p + __builtin_ctz(found);
  }
#endif
  return static_cast<char*>(std::memchr(p, lineEnd, static_cast<std::size_t>(end - p)));
}

// A record of CSV whose quotes the input ends inside, which begins at the 1-based line `line`
// of the input.
struct UnterminatedQuote {
  std::uint64_t line = 0;
};

struct LineReader {
  int fd;
  bool keepBlocks;
  ReadLimits limits;
  std::vector<InputBlock> keptBlocks;
  std::size_t keptBytes = 0;  // the capacity of the kept blocks
  InputBlock block;
  std::size_t capacity = 0;
  std::size_t start = 0;       // first byte of the line not yet complete
  std::size_t end = 0;         // bytes read into the block
  std::uint64_t fileLeft = 0;  // of a regular file, the bytes not yet read
  bool sizeKnown = false;
};

// The size of the reader's first block: a regular file is read into one block of its own size
// (and a byte, to see its end).
std::size_t firstBlockSize(LineReader& r);

// Makes room after the incomplete line at the end of a full block.
void makeRoom(LineReader& r);

// Reads the whole input and calls onLine(data, size) for each line, blank or not, without its
// newline, until it returns false. The bytes of a line may be changed in place. With
// `keepBlocks` every block that a line lay in is moved to `kept` at the end, so that views of
// the lines stay valid; else one block is reused. After the lines of each read,
// afterRead(bytes) is told the bytes that the blocks take; when it returns true, nothing points
// into the blocks any more, and those of the complete lines are given back. The OS error of a
// failed read, or 0. With `csv` (kRecords), a line is a record of CSV: a newline in quotes
// belongs to it, and an input that ends in quotes throws UnterminatedQuote. A parameter of the
// code, so that the reading of lines tests nothing more at every line.
template <bool kRecords, typename OnLine, typename AfterRead>
int readLinesOrRecords(int fd, bool keepBlocks, const ReadLimits& limits,
                       std::vector<InputBlock>& kept, OnLine onLine, AfterRead afterRead,
                       std::size_t* unread, const TableLayout* csv) {
  LineReader r{fd, keepBlocks, limits, {}, 0, nullptr};
  r.capacity = firstBlockSize(r);
  r.block = allocateBlock(r.capacity);
  bool going = true;
  // In a local: the line's step writes bytes that may alias `limits`, which was read again for
  // every line.
  const char lineEnd = limits.lineEnd;
  // In CSV: the state of the record at the byte `csvRead` after its start, the newlines read
  // and the line at which the record begins.
  CsvState csvState = CsvState::FieldStart;
  std::size_t csvRead = 0;
  std::uint64_t newlines = 0;
  std::uint64_t recordLine = 1;
  while (going) {
    if (r.end == r.capacity) makeRoom(r);
    const ssize_t n =
        readSome(fd, r.block.get() + r.end, std::min(r.capacity - r.end, limits.largestRead));
    if (n < 0) return errno;
    addBytesRead(limits.progress, static_cast<std::uint64_t>(n));
    if (r.sizeKnown)
      r.fileLeft -= std::min<std::uint64_t>(r.fileLeft, static_cast<std::uint64_t>(n));
    if (n == 0) {
      if (kRecords && r.start < r.end) {
        const std::string_view rest(r.block.get() + r.start + csvRead, r.end - r.start - csvRead);
        if (csvStateAfter(*csv, rest, csvState) == CsvState::Quoted)
          throw UnterminatedQuote{recordLine};
      }
      if (r.start < r.end) onLine(r.block.get() + r.start, r.end - r.start);
      break;
    }
    char* const base = r.block.get();
    char* lineStart = base + r.start;
    char* scan = base + r.end;
    char* const limit = scan + n;
    while (char* newline = findNewline(scan, limit, lineEnd)) {
      if constexpr (kRecords) {
        ++newlines;
        const std::size_t size = static_cast<std::size_t>(newline - lineStart);
        csvState =
            csvStateAfter(*csv, std::string_view(lineStart + csvRead, size - csvRead), csvState);
        if (csvState == CsvState::Quoted) {
          csvRead = size + 1;
          scan = newline + 1;
          continue;
        }
        csvState = CsvState::FieldStart;
        csvRead = 0;
      }
      going = onLine(lineStart, static_cast<std::size_t>(newline - lineStart));
      if constexpr (kRecords) recordLine = newlines + 1;
      lineStart = scan = newline + 1;
      if (!going) break;
    }
    r.start = static_cast<std::size_t>(lineStart - base);
    r.end += static_cast<std::size_t>(n);
    if (!going && unread != nullptr) *unread = r.end - r.start;
    if (going && afterRead(r.keptBytes + r.capacity) && r.keepBlocks) {
      r.keptBlocks.clear();
      r.keptBytes = 0;
      std::memmove(base, base + r.start, r.end - r.start);
      r.end -= r.start;
      r.start = 0;
    }
  }
  if (r.keepBlocks) {
    kept = std::move(r.keptBlocks);
    kept.push_back(std::move(r.block));
  }
  return 0;
}

template <typename OnLine, typename AfterRead>
int readLines(int fd, bool keepBlocks, const ReadLimits& limits, std::vector<InputBlock>& kept,
              OnLine onLine, AfterRead afterRead, std::size_t* unread = nullptr,
              const TableLayout* csv = nullptr) {
  if (csv != nullptr)
    return readLinesOrRecords<true>(fd, keepBlocks, limits, kept, onLine, afterRead, unread, csv);
  return readLinesOrRecords<false>(fd, keepBlocks, limits, kept, onLine, afterRead, unread, csv);
}

}  // namespace zumedo
