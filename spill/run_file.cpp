// SPDX-License-Identifier: MIT
// Writing sorted runs to temporary files as records, and reading them back.
#include "spill/run_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <span>
#include <unistd.h>

#include "base/fd.h"
#include "base/threads.h"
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

RunReader openRunRange(const SpilledRun& run, bool merging, std::uint64_t from, std::uint64_t to,
                       std::size_t capacity) {
  RunReader r;
  r.fd = run.fd.get();
  r.merging = merging;
  r.buffer.reset(static_cast<char*>(std::malloc(capacity)));
  if (r.buffer == nullptr) throw std::bad_alloc();
  r.capacity = capacity;
  r.offset = from;
  r.left = to > from ? to - from : 0;
  r.atEnd = r.left == 0;
  return r;
}

RunReader openRun(const SpilledRun& run, bool merging) {
  return openRunRange(run, merging, 0, run.bytes, kRunReadBytes);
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
    const std::size_t room =
        static_cast<std::size_t>(std::min<std::uint64_t>(r.capacity - r.end, r.left));
    const ssize_t n = preadSome(r.fd, r.buffer.get() + r.end, room, static_cast<off_t>(r.offset));
    if (n < 0) failTemporary(TemporaryStep::Read, errno);
    r.offset += static_cast<std::uint64_t>(n);
    r.left -= static_cast<std::uint64_t>(n);
    if (n == 0 || r.left == 0) r.atEnd = true;
    r.end += static_cast<std::size_t>(n);
  }
}

namespace {

// A store of this many entries or more, with threads, has its run written on them: below it
// the slices would be few and small.
constexpr std::uint64_t kThreadedRunFrom = 1 << 16;
// The records a thread makes at a time into a buffer of its own, in bytes of text: the
// buffers of all threads stay a small part of any budget worth spilling for, and the calling
// thread writes each in one call. (One thread made the records of a run of the 5 GB of
// bench/large.sh while the others waited: a third of that thread's time while reading.)
constexpr std::size_t kSliceBytes = 1 << 20;
constexpr std::size_t kSliceBufferBytes = 64 << 10;

// The records of the sorted entries of `store`, made on its threads a slice each, written to
// the run's file in order, counted in its entries and bytes, with their marks. 0, or the OS
// error of the write that failed.
int writeRecordsOnThreads(const RunContext& context, const EntryStore& store, SpilledRun& run) {
  std::vector<std::span<const Entry>> spans;
  for (SortedCursor cursor = sortedStart(store);;) {
    const std::span<const Entry> ahead = entriesAhead(cursor);
    if (ahead.empty()) break;
    spans.push_back(ahead);
    cursor.at += ahead.size();
  }
  const std::size_t threads = context.settings.threads;
  // A buffer for each thread's slice, and a small one in front of it that appendRecord fills:
  // made once for the run, written to only by the share of its number in each round.
  std::vector<std::string> slices(threads);
  std::vector<std::vector<std::uint64_t>> sliceMarks(threads);  // offsets within the slice
  std::vector<OutputBuffer> buffers;
  buffers.reserve(threads);
  for (std::size_t t = 0; t < threads; ++t) {
    buffers.push_back(makeOutput(-1, kSliceBufferBytes));
    buffers.back().capture = &slices[t];
    slices[t].reserve(kSliceBytes + kSliceBufferBytes);
  }
  // Slice t of a round: entries [starts[t], starts[t + 1]) of the span the round is in.
  std::vector<std::size_t> starts(threads + 1);
  for (const std::span<const Entry> span : spans) {
    for (std::size_t at = 0; at < span.size();) {
      const std::size_t at0 = at;  // the first entry of the round
      std::size_t used = 0;
      for (std::size_t t = 0; t < threads; ++t) {
        starts[t] = at;
        for (std::size_t bytes = 0; at < span.size() && bytes < kSliceBytes; ++at)
          bytes += span[at].text().size() + lineAsRead(store, span[at]).size() + 2;
        if (starts[t] < at) used = t + 1;
      }
      starts[threads] = at;
      const std::uint64_t indexBase = run.entries;
      runShares(context.workers.get(), used, [&](std::size_t t) {
        slices[t].clear();
        sliceMarks[t].clear();
        OutputBuffer& out = buffers[t];
        // Into memory: these writes do not fail.
        for (std::size_t k = starts[t]; k < starts[t + 1]; ++k) {
          __builtin_prefetch(span[std::min(k + 16, starts[t + 1] - 1)].data);
          const Entry& e = span[k];
          markRecord(sliceMarks[t], indexBase + (k - at0), slices[t].size() + out.used);
          appendRecord(out, WrittenEntry{e.text(), lineAsRead(store, e), entryCount(store, e)},
                       context.merging);
        }
        flushOutput(out);
      });
      for (std::size_t t = 0; t < used; ++t) {
        for (const std::uint64_t mark : sliceMarks[t]) run.marks.push_back(run.bytes + mark);
        if (const int error = writeWhole(run.fd.get(), slices[t].data(), slices[t].size()))
          return error;
        run.bytes += slices[t].size();
      }
      run.entries += at - at0;
    }
  }
  return 0;
}

}  // namespace

SpilledRun writeRun(const RunContext& context, const EntryStore& store, const std::string& folder) {
  SpilledRun run;
  run.fd = createTemporaryFile(folder);
  run.entries = 0;
  if (context.workers != nullptr && context.settings.threads > 1 &&
      entryTotal(store) >= kThreadedRunFrom) {
    if (const int error = writeRecordsOnThreads(context, store, run))
      failTemporary(TemporaryStep::Write, error);
    return run;
  }
  OutputBuffer out = makeOutput(run.fd.get(), kRunWriteBytes);
  const bool merging = context.merging;
  const bool written = visitEntries(store, [&](const Entry& e) {
    markRecord(run.marks, run.entries, out.flushed + out.used);
    ++run.entries;
    return appendRecord(out, WrittenEntry{e.text(), lineAsRead(store, e), entryCount(store, e)},
                        merging);
  });
  if (!written || !flushOutput(out)) failTemporary(TemporaryStep::Write, out.error);
  run.bytes = out.flushed;
  return run;
}

}  // namespace zumedo
