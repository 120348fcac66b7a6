// SPDX-License-Identifier: MIT
// Writing sorted runs to temporary files as records, and reading them back.
#include "spill/run_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "base/fd.h"
#include "sort/sorted_walk.h"

namespace zumedo {

namespace {

// A record's header: three varints of at most ten bytes.
constexpr std::size_t kMostHeaderBytes = 30;

char* putVarint(char* p, std::uint64_t value) {
  while (value >= 0x80) {
    *p++ = static_cast<char>((value & 0x7F) | 0x80);
    value >>= 7;
  }
  *p++ = static_cast<char>(value);
  return p;
}

// Reads a varint from [p, end); null when it does not end there (or is longer than ten bytes).
const char* getVarint(const char* p, const char* end, std::uint64_t& value) {
  value = 0;
  for (int shift = 0; p < end && shift < 64; shift += 7) {
    const auto byte = static_cast<unsigned char>(*p++);
    value |= std::uint64_t{byte & 0x7Fu} << shift;
    if (byte < 0x80) return p;
  }
  return nullptr;
}

// Takes the record at the reader's start when it lies whole in the buffer; else sets `needed`
// to the bytes it takes from there when its header tells, or to 0.
bool takeRecord(RunReader& r, std::size_t& needed) {
  needed = 0;
  const char* const base = r.memory != nullptr ? r.memory : r.buffer.get();
  const char* p = base + r.start;
  const char* const end = base + r.end;
  std::uint64_t head = 0;
  std::uint64_t asReadSize = 0;
  std::uint64_t count = 1;
  if ((p = getVarint(p, end, head)) == nullptr) return false;
  if ((head & 1) != 0 && (p = getVarint(p, end, asReadSize)) == nullptr) return false;
  if (r.merging && (p = getVarint(p, end, count)) == nullptr) return false;
  const std::uint64_t textSize = head >> 1;
  const auto headerSize = static_cast<std::uint64_t>(p - (base + r.start));
  // Sizes of at most a quarter of the address space each (a record of a run held in memory
  // comes from the library's caller), so that their sum cannot wrap.
  if (textSize > SIZE_MAX / 4 || asReadSize > SIZE_MAX / 4)
    failTemporary(TemporaryStep::Read, EINVAL);
  const std::uint64_t total = headerSize + textSize + asReadSize;
  if (total > static_cast<std::uint64_t>(end - (base + r.start))) {
    if (total > SIZE_MAX / 2) failTemporary(TemporaryStep::Read, EINVAL);
    needed = static_cast<std::size_t>(total);
    return false;
  }
  r.entry.text = std::string_view(p, textSize);
  r.entry.asRead = std::string_view(p + textSize, asReadSize);
  r.entry.count = count;
  r.start += static_cast<std::size_t>(total);
  return true;
}

}  // namespace

bool appendRecord(OutputBuffer& out, const WrittenEntry& entry, bool merging) {
  char* const room = reserveOutput(out, kMostHeaderBytes);
  if (room == nullptr) return false;
  const bool hasAsRead = !entry.asRead.empty();
  char* p = putVarint(room, std::uint64_t{entry.text.size()} * 2 + (hasAsRead ? 1 : 0));
  if (hasAsRead) p = putVarint(p, entry.asRead.size());
  if (merging) p = putVarint(p, entry.count);
  commitOutput(out, static_cast<std::size_t>(p - room));
  return writeBytes(out, entry.text) && (!hasAsRead || writeBytes(out, entry.asRead));
}

RunReader openRecords(std::string_view records, bool merging) {
  RunReader r;
  r.merging = merging;
  r.memory = records.empty() ? "" : records.data();
  r.end = records.size();
  r.atEnd = true;
  return r;
}

RunReader openRun(const SpilledRun& run, bool merging) {
  if (::lseek(run.fd, 0, SEEK_SET) < 0) failTemporary(TemporaryStep::Read, errno);
  RunReader r;
  r.fd = run.fd;
  r.merging = merging;
  r.buffer.reset(static_cast<char*>(std::malloc(kRunReadBytes)));
  if (r.buffer == nullptr) throw std::bad_alloc();
  r.capacity = kRunReadBytes;
  return r;
}

bool readRecord(RunReader& r) {
  for (;;) {
    std::size_t needed = 0;
    if (takeRecord(r, needed)) return true;
    if (r.atEnd) {
      if (r.start == r.end) return false;
      failTemporary(TemporaryStep::Read, r.memory != nullptr ? EINVAL : EIO);
    }
    const std::size_t held = r.end - r.start;
    if (r.start > 0) {
      std::memmove(r.buffer.get(), r.buffer.get() + r.start, held);
      r.start = 0;
      r.end = held;
    }
    // A record longer than the buffer (a long line) grows it; a header cut off only needs the
    // bytes after it.
    const std::size_t wanted = std::max(needed, held + kMostHeaderBytes);
    if (wanted > r.capacity) {
      const std::size_t capacity = std::max(wanted, r.capacity * 2);
      char* grown = static_cast<char*>(std::realloc(r.buffer.get(), capacity));
      if (grown == nullptr) throw std::bad_alloc();
      static_cast<void>(r.buffer.release());
      r.buffer.reset(grown);
      r.capacity = capacity;
    }
    const ssize_t n = readSome(r.fd, r.buffer.get() + r.end, r.capacity - r.end);
    if (n < 0) failTemporary(TemporaryStep::Read, errno);
    if (n == 0) r.atEnd = true;
    r.end += static_cast<std::size_t>(n);
  }
}

SpilledRun writeRun(const EntryStore& store, const std::string& folder) {
  SpilledRun run;
  run.fd = createTemporaryFile(folder);
  if (run.fd < 0) failTemporary(TemporaryStep::Create, errno);
  run.entries = 0;
  try {
    OutputBuffer out = makeOutput(run.fd, kRunWriteBytes);
    const bool merging = store.merging;
    const bool written = visitEntries(store, [&](const Entry& e) {
      ++run.entries;
      return appendRecord(out, WrittenEntry{e.text(), lineAsRead(store, e), entryCount(store, e)},
                          merging);
    });
    if (!written || !flushOutput(out)) failTemporary(TemporaryStep::Write, out.error);
  } catch (...) {
    ::close(run.fd);
    throw;
  }
  return run;
}

void closeRuns(std::vector<SpilledRun>& runs) {
  for (SpilledRun& run : runs)
    if (run.fd >= 0) ::close(run.fd);
  runs.clear();
}

}  // namespace zumedo
