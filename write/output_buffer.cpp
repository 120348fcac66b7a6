// SPDX-License-Identifier: MIT
// The output buffer and its writes.
#include "write/output_buffer.h"

#include <cstring>

#include "base/byte_order_mark.h"
#include "base/fd.h"

namespace zumedo {

namespace {

bool writeAll(OutputBuffer& out, const char* data, std::size_t size) {
  if (out.error != 0) return false;
  // The flag is cleared before the recursive call; otherwise that call, whose data is itself a
  // mark, would recurse without end.
  if (out.marksLeadingMark && size > 0) {
    out.marksLeadingMark = false;
    if (std::string_view(data, size).starts_with(kByteOrderMark) &&
        !writeAll(out, kByteOrderMark.data(), kByteOrderMark.size()))
      return false;
  }
  if (out.sink != nullptr) {
    out.error = out.sink(out.sinkContext, data, size);
    if (out.error != 0) return false;
  } else if (out.capture != nullptr) {
    out.capture->append(data, size);
  } else {
    out.error = writeWhole(out.fd, data, size);
    if (out.error != 0) return false;
  }
  // Reached only after success, so a failed write adds nothing; a mark put in front has added its
  // own size in the inner call.
  out.flushed += size;
  return true;
}

}  // namespace

OutputBuffer makeOutput(int fd, std::size_t capacity) {
  OutputBuffer out;
  out.fd = fd;
  out.data.reset(new char[capacity]);
  out.capacity = capacity;
  return out;
}

bool flushOutput(OutputBuffer& out) {
  const std::size_t used = out.used;
  // Emptied before the write, so the buffered bytes are dropped even when it fails.
  out.used = 0;
  return writeAll(out, out.data.get(), used);
}

bool startOutput(OutputBuffer& out, SortMode mode, bool byteOrderMark) {
  // marksLeadingMark stays false here, or writeAll would double this mark.
  if (byteOrderMark) return writeBytes(out, kByteOrderMark);
  // Only the output's first bytes are marked: after a header they are the header's.
  out.marksLeadingMark = mode == SortMode::Utf8 && out.used == 0 && out.flushed == 0;
  return true;
}

bool writeBytesThroughFlush(OutputBuffer& out, std::string_view bytes) {
  if (out.error != 0) return false;
  // Subtracting keeps the test from overflowing, as used + size could.
  if (bytes.size() > out.capacity - out.used) {
    if (!flushOutput(out)) return false;
    // With a capacity of 131072, 200000 bytes go straight out, after the flushed ones, while
    // exactly 131072 are still buffered.
    if (bytes.size() > out.capacity) return writeAll(out, bytes.data(), bytes.size());
  }
  if (!bytes.empty()) std::memcpy(out.data.get() + out.used, bytes.data(), bytes.size());
  out.used += bytes.size();
  return true;
}

char* reserveOutputThroughFlush(OutputBuffer& out, std::size_t size) {
  // An oversized request is refused before any flush, leaving the buffered bytes in place.
  if (out.error != 0 || size > out.capacity) return nullptr;
  if (size > out.capacity - out.used && !flushOutput(out)) return nullptr;
  return out.data.get() + out.used;
}

}  // namespace zumedo
