// SPDX-License-Identifier: MIT
// The ordered output: a large write buffer over a file descriptor, and the four output modes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "store/entries.h"

namespace zumedo {

// Bytes on their way to a file descriptor (or, for tests, to `capture`). `error` is the OS
// error of the first write that failed; nothing is written after it.
struct OutputBuffer {
  int fd = 1;
  std::string* capture = nullptr;
  std::unique_ptr<char[]> data;
  std::size_t used = 0;
  std::size_t capacity = 0;
  int error = 0;
};

// A buffer of `capacity` bytes; throws std::bad_alloc when it cannot be had.
OutputBuffer makeOutput(int fd, std::size_t capacity = 1 << 17);

// Appends bytes; writes the buffer out whenever it fills. False once a write has failed.
bool writeBytes(OutputBuffer& out, std::string_view bytes);
// Writes out what is buffered. False once a write has failed.
bool flushOutput(OutputBuffer& out);

// Room for `size` bytes at the end of the buffer, writing it out first when needed; null when
// `size` is more than the buffer holds or a write has failed. commitOutput then adds the bytes
// written there.
char* reserveOutput(OutputBuffer& out, std::size_t size);
inline void commitOutput(OutputBuffer& out, std::size_t size) { out.used += size; }

// Whether -u with a delimiter compares the texts as written: in the notation of the input for
// the x-convention and FOX, whose texts the weights were made for; in caret form for the
// other modes.
constexpr bool comparesWrittenForm(SortMode mode) {
  return mode == SortMode::XConvention || mode == SortMode::Fox;
}

// Writes the sorted entries in the output mode, each text back in the notation of the input.
// Returns false when a write failed (out.error holds the OS error). Throws std::bad_alloc
// before anything is written when its buffers cannot be had.
bool writeEntries(const EntryStore& store, OutputBuffer& out);

}  // namespace zumedo
