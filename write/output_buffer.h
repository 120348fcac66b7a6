// SPDX-License-Identifier: MIT
// The output buffer: large writes to a file descriptor (or, for tests, to a string).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "base/settings.h"

namespace zumedo {

// Bytes on their way to a file descriptor (or, for tests, to `capture`; or to a `sink`). `error` is
// the OS error of the first write that failed; nothing is written after it.
struct OutputBuffer {
  int fd = 1;
  std::string* capture = nullptr;
  // When set, bytes go out through sink(sinkContext, bytes, size), which gives 0 or the OS
  // error, instead of to `fd` or `capture`.
  int (*sink)(void* context, const char* bytes, std::size_t size) = nullptr;
  void* sinkContext = nullptr;
  std::unique_ptr<char[]> data;
  std::size_t used = 0;
  std::size_t capacity = 0;
  int error = 0;
  std::uint64_t flushed = 0;  // the bytes that went out before the buffered ones
  // Set until the first bytes go out: when they begin with the bytes of a byte-order mark, a
  // mark goes out before them, so that reading the output back as UTF-8 keeps those bytes as
  // the first line's rather than taking them for the file's mark.
  bool marksLeadingMark = false;
};

// A buffer of `capacity` bytes; throws std::bad_alloc when it cannot be had.
OutputBuffer makeOutput(int fd, std::size_t capacity = 1 << 17);

// Starts the output of a run: the byte-order mark when the input began with one; otherwise,
// for UTF-8, a mark only if the first line written begins with the bytes of one. False when
// the write failed.
bool startOutput(OutputBuffer& out, SortMode mode, bool byteOrderMark);

// The slow paths of writeBytes and reserveOutput: the buffer written out first.
bool writeBytesThroughFlush(OutputBuffer& out, std::string_view bytes);
char* reserveOutputThroughFlush(OutputBuffer& out, std::size_t size);

// Appends bytes; writes the buffer out whenever it fills. False once a write has failed.
// Inline: it is a step of every line written.
inline bool writeBytes(OutputBuffer& out, std::string_view bytes) {
  if (out.error != 0 || bytes.size() > out.capacity - out.used)
    return writeBytesThroughFlush(out, bytes);
  if (!bytes.empty()) std::memcpy(out.data.get() + out.used, bytes.data(), bytes.size());
  out.used += bytes.size();
  return true;
}
// Writes out what is buffered. False once a write has failed.
bool flushOutput(OutputBuffer& out);

// Room for `size` bytes at the end of the buffer, writing it out first when needed; null when
// `size` is more than the buffer holds or a write has failed. commitOutput then adds the bytes
// written there.
inline char* reserveOutput(OutputBuffer& out, std::size_t size) {
  if (out.error != 0 || size > out.capacity - out.used) return reserveOutputThroughFlush(out, size);
  return out.data.get() + out.used;
}
inline void commitOutput(OutputBuffer& out, std::size_t size) { out.used += size; }

}  // namespace zumedo
