// SPDX-License-Identifier: MIT
// Writing sorted runs to temporary files, reading them back, and merging them.
#include "store/runs.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include "collation/sortkey.h"

namespace zumedo {

namespace {

// The write buffer of a run: large writes, and a small part of any budget worth spilling for.
constexpr std::size_t kRunWriteBytes = 1 << 20;
// The read buffer of each run in a merge. Reads of 128 KiB already stream a file at the disk's
// pace; a larger buffer would only narrow the merge.
constexpr std::size_t kRunReadBytes = 128 << 10;
// The most runs merged at once: a deeper heap costs a comparison more per entry for each
// doubling, and a merge round more is cheap next to that only far beyond this.
constexpr std::size_t kMostMergedRuns = 256;
// Files kept back from the limit of open files for everything else a process opens.
constexpr std::size_t kFilesKeptBack = 16;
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

[[noreturn]] void failTemporary(TemporaryStep step, int error) {
  throw TemporaryFailure{step, error};
}

// Appends one entry as a record; false when a write failed.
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

// A run read back through a buffer of its own. `entry` views the buffer until the next read.
struct RunReader {
  int fd = -1;
  bool merging = false;
  InputBlock buffer;
  std::size_t capacity = 0;
  std::size_t start = 0;  // the first byte not yet taken
  std::size_t end = 0;    // the bytes read into the buffer
  bool atEnd = false;
  WrittenEntry entry;
};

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

// Takes the record at the reader's start when it lies whole in the buffer; else sets `needed`
// to the bytes it takes from there when its header tells, or to 0.
bool takeRecord(RunReader& r, std::size_t& needed) {
  needed = 0;
  const char* const base = r.buffer.get();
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

// Reads the next record of the run; false at its end. Throws TemporaryFailure when the file
// cannot be read or ends inside a record.
bool readRecord(RunReader& r) {
  for (;;) {
    std::size_t needed = 0;
    if (takeRecord(r, needed)) return true;
    if (r.atEnd) {
      if (r.start == r.end) return false;
      failTemporary(TemporaryStep::Read, EIO);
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
    const ssize_t n = ::read(r.fd, r.buffer.get() + r.end, r.capacity - r.end);
    if (n < 0) {
      if (errno == EINTR) continue;
      failTemporary(TemporaryStep::Read, errno);
    }
    if (n == 0) r.atEnd = true;
    r.end += static_cast<std::size_t>(n);
  }
}

// One input of a merge: a run, or the entries still in memory, which came after every run.
struct MergeSource {
  RunReader* run = nullptr;
  // The store's entries: the first ones, then the buckets in turn.
  const EntryStore* store = nullptr;
  std::size_t bucket = 0;  // 0: the first entries; b + 1: bucket b
  std::size_t position = 0;
  WrittenEntry entry;
  std::uint64_t key[2] = {0, 0};
};

// Moves the source to its next entry; false when it has none left.
bool advance(MergeSource& source, const Collator& collator) {
  if (source.run != nullptr) {
    if (!readRecord(*source.run)) return false;
    source.entry = source.run->entry;
    fillKeyChunk(collator, source.entry.text, 0, source.key);
    return true;
  }
  const EntryStore& store = *source.store;
  for (;;) {
    const PodArray<Entry>& entries =
        source.bucket == 0 ? store.firstEntries : store.buckets[source.bucket - 1];
    if (source.position < entries.size()) {
      const Entry& e = entries[source.position++];
      source.entry = WrittenEntry{e.text(), lineAsRead(store, e), entryCount(store, e)};
      source.key[0] = e.key[0];
      source.key[1] = e.key[1];
      return true;
    }
    if (source.bucket >= store.buckets.size()) return false;
    ++source.bucket;
    source.position = 0;
  }
}

// Whether source a's entry goes before source b's: by key, then by the lines, then by input
// order, which is that of the sources. Equal texts are equal lines: the ten copies of a word
// list compare equal texts across runs in most comparisons.
bool goesBefore(const std::vector<MergeSource>& sources, std::size_t a, std::size_t b,
                const Collator& collator) {
  const MergeSource& x = sources[a];
  const MergeSource& y = sources[b];
  if (x.key[0] != y.key[0]) return x.key[0] < y.key[0];
  if (x.key[1] != y.key[1]) return x.key[1] < y.key[1];
  if (x.entry.text == y.entry.text) return a < b;
  const ComparisonResult r = compareEntries(collator, x.entry.text, y.entry.text);
  return r != 0 ? r < 0 : a < b;
}

// Calls emit(source) for every entry of the sources in order, until it returns false; false
// when it did. A tree of losers over the sources: each entry costs one comparison for each
// level of the tree, half of what a binary heap takes.
template <typename Emit>
bool mergeSources(std::vector<MergeSource>& sources, const Collator& collator, Emit emit) {
  const std::size_t k = sources.size();
  if (k == 0) return true;
  // Bytes, not std::vector<bool>, whose bit arithmetic took 8 % of a merge.
  std::vector<unsigned char> done(k);
  for (std::size_t s = 0; s < k; ++s) done[s] = !advance(sources[s], collator);
  // An exhausted source loses to every other.
  const auto beats = [&](std::size_t a, std::size_t b) {
    if (done[a]) return false;
    if (done[b]) return true;
    return goesBefore(sources, a, b, collator);
  };
  // Leaves k .. 2k - 1 are the sources; node t holds the loser of the match below it, and
  // tree[0] the winner.
  std::vector<std::size_t> tree(k);
  {
    std::vector<std::size_t> winner(2 * k);
    for (std::size_t s = 0; s < k; ++s) winner[k + s] = s;
    for (std::size_t t = k - 1; t >= 1; --t) {
      const std::size_t left = winner[2 * t];
      const std::size_t right = winner[2 * t + 1];
      const bool leftWins = beats(left, right);
      winner[t] = leftWins ? left : right;
      tree[t] = leftWins ? right : left;
    }
    tree[0] = winner[k > 1 ? 1 : k];
  }
  while (!done[tree[0]]) {
    std::size_t s = tree[0];
    if (!emit(sources[s])) return false;
    done[s] = !advance(sources[s], collator);
    // The new entry of s plays its way up against the losers on its path.
    for (std::size_t t = (s + k) / 2; t >= 1; t /= 2)
      if (beats(tree[t], s)) std::swap(tree[t], s);
    tree[0] = s;
  }
  return true;
}

}  // namespace

std::string temporaryFolderOf(const RunSettings& settings) {
  if (!settings.temporaryFolder.empty()) return settings.temporaryFolder;
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && *folder != '\0' ? std::string(folder) : std::string("/tmp");
}

int createTemporaryFile(const std::string& folder) {
  std::string path = folder;
  if (path.empty() || path.back() != '/') path += '/';
  path += "zumedo-XXXXXX";
  // The signals that end the process wait until the file has no name any more, so that none
  // can leave it behind. (mkostemp opens with O_EXCL and mode 0600.)
  sigset_t ending;
  sigset_t before;
  sigemptyset(&ending);
  sigaddset(&ending, SIGINT);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &ending, &before);
  const int fd = ::mkostemp(path.data(), O_CLOEXEC);
  int error = fd < 0 ? errno : 0;
  if (fd >= 0 && ::unlink(path.c_str()) != 0) {
    error = errno;
    ::close(fd);
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (error != 0) {
    errno = error;
    return -1;
  }
  return fd;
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

std::size_t mergeFanIn(std::uint64_t memoryBudget) {
  std::size_t fanIn = kMostMergedRuns;
  struct rlimit files;
  // Runs of two levels may be open at once while reading goes on: half the files each.
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
    fanIn = std::min<std::size_t>(fanIn, files.rlim_cur > kFilesKeptBack
                                             ? (files.rlim_cur - kFilesKeptBack) / 2
                                             : 2);
  // The read buffers take at most a quarter of the budget.
  if (memoryBudget > 0) fanIn = std::min<std::uint64_t>(fanIn, memoryBudget / 4 / kRunReadBytes);
  return std::max<std::size_t>(fanIn, 2);
}

void mergeRunsToRun(std::vector<SpilledRun>& runs, std::size_t first, std::size_t last,
                    const RunSettings& settings, const std::string& folder) {
  const Collator collator = collatorFor(settings);
  const bool merging = settings.outputMode != OutputMode::AllLines;
  std::vector<RunReader> readers;
  readers.reserve(last - first);
  SpilledRun merged;
  for (std::size_t r = first; r < last; ++r) {
    readers.push_back(openRun(runs[r], merging));
    merged.level = std::max(merged.level, runs[r].level + 1);
  }
  std::vector<MergeSource> sources(readers.size());
  for (std::size_t s = 0; s < readers.size(); ++s) sources[s].run = &readers[s];

  merged.fd = createTemporaryFile(folder);
  if (merged.fd < 0) failTemporary(TemporaryStep::Create, errno);
  try {
    OutputBuffer out = makeOutput(merged.fd, kRunWriteBytes);
    const bool written = mergeSources(sources, collator, [&](const MergeSource& source) {
      ++merged.entries;
      return appendRecord(out, source.entry, merging);
    });
    if (!written || !flushOutput(out)) failTemporary(TemporaryStep::Write, out.error);
  } catch (...) {
    ::close(merged.fd);
    throw;
  }
  for (std::size_t r = first; r < last; ++r) ::close(runs[r].fd);
  runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(first) + 1,
             runs.begin() + static_cast<std::ptrdiff_t>(last));
  runs[first] = merged;
}

bool mergeToOutput(std::vector<SpilledRun>& runs, const EntryStore& store, bool byteOrderMark,
                   OutputBuffer& out) {
  const RunSettings& settings = store.settings;
  const bool merging = store.merging;
  std::vector<RunReader> readers;
  readers.reserve(runs.size());
  for (const SpilledRun& run : runs) readers.push_back(openRun(run, merging));
  std::vector<MergeSource> sources(readers.size() + 1);
  for (std::size_t s = 0; s < readers.size(); ++s) sources[s].run = &readers[s];
  sources.back().store = &store;

  // A group may have entries in several runs: in the merging modes they are gathered.
  EntryWriter writer = makeEntryWriter(settings, merging);
  if (!startOutput(out, settings.sortMode, byteOrderMark)) return false;
  return mergeSources(sources, store.collator,
                      [&](const MergeSource& source) {
                        return writeNextEntry(writer, out, source.entry, source.run == nullptr);
                      }) &&
         finishEntries(writer, out);
}

}  // namespace zumedo
