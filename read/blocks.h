// SPDX-License-Identifier: MIT
// Blocks of input read whole: a regular file on threads, a share each, and the rounds of a
// pipe, and the split of a block into shares of whole lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/memory.h"
#include "base/settings.h"
#include "base/threads.h"
#include "collation/fields.h"

namespace zumedo {

// Reads into block[used, capacity), a read call at most `most` bytes, until it is full or the
// input ends (`atEnd`); the OS error of a failed read, or 0.
int fillBlock(int fd, InputBlock& block, std::size_t capacity, std::size_t most, std::size_t& used,
              bool& atEnd);

// fillBlock for a file that pread(2) reads from `offset` on, which then moves past the bytes
// read: block[used, capacity) is cut into one piece a thread of `workers`, each read at its own
// offset. Only the pieces up to the first one that came short are kept, as a plain read would
// have stopped there; `atEnd` once a fill reads nothing. The OS error of a failed read, or 0.
int fillBlockOnThreads(int fd, std::uint64_t& offset, InputBlock& block, std::size_t capacity,
                       std::size_t most, unsigned threads, WorkerPool* workers, std::size_t& used,
                       bool& atEnd);

// The end of the complete lines among the `used` bytes of a round's block: all of them at the
// input's end, else up to the last `lineEnd` byte. 0 when no newline is there and the input goes
// on: the block has then grown, so that the line can be read on.
std::size_t roundEnd(InputBlock& block, std::size_t& capacity, std::size_t used, bool atEnd,
                     char lineEnd);

// Reads `size` bytes of the file from `offset` into a block, a share on each thread, and then
// what the file grew by since, on the threads of `workers`; the bytes read, or -1 with the OS error
// in `error`.
std::int64_t readFileOnThreads(int fd, std::uint64_t offset, std::uint64_t size, unsigned threads,
                               WorkerPool* workers, InputBlock& block, std::size_t& capacity,
                               int& error);

// Splits [base, end) into one share a thread, each ending after a `lineEnd` byte.
std::vector<char*> shareBounds(char* base, char* end, unsigned threads, char lineEnd);

// shareBounds for the records of CSV from a record's start: each share ends after a `lineEnd`
// byte outside quotes, which one pass from `base` on tells. `endState`: the state at `end`,
// Quoted when the last record is unterminated.
std::vector<char*> recordShareBounds(const TableLayout& csv, char* base, char* end,
                                     unsigned threads, char lineEnd, CsvState& endState);

// The 1-based line of [base, end), read from a record's start, where its last record begins.
std::uint64_t lastRecordLine(const TableLayout& csv, const char* base, const char* end,
                             char lineEnd);

}  // namespace zumedo
