// SPDX-License-Identifier: MIT
// Reading the input in large blocks and handing each line to the store.
//
// Lines are views into the blocks. In the default mode the store keeps those views, so every
// block lives until the run ends; in the merging modes the store copies the first line of each
// group, and one block is reused for the whole input.
#include "store/input.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "notation/notation.h"
#include "store/runs.h"
#include "store/threads.h"

namespace zumedo {

namespace {

// Blocks of a pipe's input, kept for the whole run: large enough that a read call and the
// copy of a line cut at a block's end are rare.
constexpr std::size_t kBlockSize = 4 << 20;
// The one block of the merging modes, reused: it stays in the cache between reads.
constexpr std::size_t kReusedBlockSize = 1 << 20;

void adviseHugePages(char* block, std::size_t size) {
  if (size >= kHugePagesFrom) adviseHugePagesFor(block, size);
}

// The first newline of [p, end), or null. Lines are mostly short: a few loads of sixteen bytes
// find their ends before a call of the library's search would have started (the search of
// each line of the word list took as many instructions as its key).
inline char* findNewline(char* p, char* end) {
#ifdef __SSE2__
  const __m128i newline = _mm_set1_epi8('\n');
  for (int k = 0; k < 4 && end - p >= 16; ++k, p += 16) {
    const unsigned found = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), newline)));
    if (found != 0) return p + __builtin_ctz(found);
  }
#endif
  return static_cast<char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
}

InputBlock allocateBlock(std::size_t size) {
  InputBlock block(static_cast<char*>(std::malloc(size)));
  if (block == nullptr) throw std::bad_alloc();
  adviseHugePages(block.get(), size);
  return block;
}

// How the input is read under a memory budget.
struct ReadLimits {
  std::size_t largestBlock = SIZE_MAX;  // blocks are had no larger, unless a line needs it
  std::size_t largestRead = SIZE_MAX;   // bytes a read call asks for
};

// Under a budget, blocks of an eighth of it at most, and reads of a sixteenth, so that the
// store is measured often enough not to pass the budget by much, and a block emptied by
// a spill leaves room for the next run. A read of 8 MiB takes as long as eight of 1 MiB.
ReadLimits readLimitsFor(std::uint64_t budget) {
  ReadLimits limits;
  if (budget == 0) return limits;
  limits.largestBlock = static_cast<std::size_t>(std::clamp<std::uint64_t>(
      budget / 8, 4 << 10, std::uint64_t{SIZE_MAX}));
  limits.largestRead = static_cast<std::size_t>(std::clamp<std::uint64_t>(budget / 16, 512,
                                                                          8 << 20));
  return limits;
}

struct LineReader {
  int fd;
  bool keepBlocks;
  ReadLimits limits;
  std::vector<InputBlock> keptBlocks;
  std::size_t keptBytes = 0;  // the capacity of the kept blocks
  InputBlock block;
  std::size_t capacity = 0;
  std::size_t start = 0;  // first byte of the line not yet complete
  std::size_t end = 0;    // bytes read into the block
  std::uint64_t fileLeft = 0;  // of a regular file, the bytes not yet read
  bool sizeKnown = false;
};

// A regular file is read into one block of its own size (and a byte, to see its end).
std::size_t firstBlockSize(LineReader& r) {
  if (!r.keepBlocks) return std::min(kReusedBlockSize, r.limits.largestBlock);
  struct stat st;
  if (::fstat(r.fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    r.sizeKnown = true;
    r.fileLeft = static_cast<std::uint64_t>(st.st_size);
    return std::min(std::max(static_cast<std::size_t>(st.st_size) + 1, std::size_t{1} << 16),
                    r.limits.largestBlock);
  }
  return std::min(kBlockSize, r.limits.largestBlock);
}

// Makes room after the incomplete line at the end of a full block. A block that holds only
// that line is grown in place (realloc, which moves large blocks by remapping their pages,
// without a copy); one that holds complete lines the store points into is kept, and the
// incomplete line goes on in a new block; the reused block of the merging modes moves it to
// its start.
void makeRoom(LineReader& r) {
  const std::size_t partial = r.end - r.start;
  if (r.start == 0) {
    if (r.capacity > SIZE_MAX / 2) throw std::bad_alloc();
    char* grown = static_cast<char*>(std::realloc(r.block.get(), r.capacity * 2));
    if (grown == nullptr) throw std::bad_alloc();
    static_cast<void>(r.block.release());
    r.block.reset(grown);
    r.capacity *= 2;
    adviseHugePages(grown, r.capacity);
  } else if (!r.keepBlocks) {
    std::memmove(r.block.get(), r.block.get() + r.start, partial);
  } else {
    // The next block of a regular file takes what is left of it, when that is less.
    std::size_t capacity = r.capacity;
    if (r.sizeKnown && r.fileLeft + partial + 1 < capacity)
      capacity = std::max(static_cast<std::size_t>(r.fileLeft) + partial + 1, std::size_t{1} << 16);
    if (partial * 2 > capacity) capacity = std::max(partial, r.capacity) * 2;
    InputBlock block = allocateBlock(capacity);
    std::memcpy(block.get(), r.block.get() + r.start, partial);
    r.keptBytes += r.capacity;
    r.keptBlocks.push_back(std::move(r.block));
    r.block = std::move(block);
    r.capacity = capacity;
  }
  r.start = 0;
  r.end = partial;
}

// The three bytes that Windows editors put at the start of a UTF-8 file.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool isBlank(const char* data, std::size_t size) {
  return size == 0 || (size == 1 && data[0] == '\r');
}

// Bytes for the caret forms of lines that grow, reused from line to line; memory that is not
// written to is never touched, and after a long line it is given back.
class Scratch {
 public:
  char* room(std::size_t size) {
    if (size > capacity_) {
      bytes_.reset(static_cast<char*>(std::malloc(size)));
      capacity_ = bytes_ != nullptr ? size : 0;
      if (bytes_ == nullptr) throw std::bad_alloc();
    }
    return bytes_.get();
  }
  // Keeps the buffer only if it is small, after a line is done with it.
  void trim() {
    if (capacity_ > kKeptScratch) {
      bytes_.reset();
      capacity_ = 0;
    }
  }

 private:
  // Enough for any ordinary line; a longer one takes its own buffer for as long as it needs it.
  static constexpr std::size_t kKeptScratch = 1 << 20;
  InputBlock bytes_;
  std::size_t capacity_ = 0;
};

// The caret form of a line in `scratch`, which leaves the line as it came; the line itself
// when its notation is the caret form already.
std::string_view caretCopy(SortMode mode, std::string_view line, Scratch& scratch) {
  if (!hasNotation(mode)) return line;
  char* const out = scratch.room(2 * line.size());
  return std::string_view(out, toCaretNotation(mode, line, out));
}

// Reads the whole input and calls onLine(data, size) for each line, blank or not, without its
// newline, until it returns false. The bytes of a line may be changed in place. With
// `keepBlocks` every block that a line lay in is moved to `kept` at the end, so that views of
// the lines stay valid; else one block is reused. After the lines of each read,
// afterRead(bytes) is told the bytes that the blocks take; when it returns true, nothing points
// into the blocks any more, and those of the complete lines are given back. The OS error of a
// failed read, or 0.
template <typename OnLine, typename AfterRead>
int readLines(int fd, bool keepBlocks, const ReadLimits& limits, std::vector<InputBlock>& kept,
              OnLine onLine, AfterRead afterRead, std::size_t* unread = nullptr) {
  LineReader r{fd, keepBlocks, limits, {}, 0, nullptr};
  r.capacity = firstBlockSize(r);
  r.block = allocateBlock(r.capacity);
  bool going = true;
  while (going) {
    if (r.end == r.capacity) makeRoom(r);
    const ssize_t n =
        ::read(fd, r.block.get() + r.end, std::min(r.capacity - r.end, limits.largestRead));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (r.sizeKnown) r.fileLeft -= std::min<std::uint64_t>(r.fileLeft, static_cast<std::uint64_t>(n));
    if (n == 0) {
      if (r.start < r.end) onLine(r.block.get() + r.start, r.end - r.start);
      break;
    }
    char* const base = r.block.get();
    char* lineStart = base + r.start;
    char* scan = base + r.end;
    char* const limit = scan + n;
    while (char* newline = findNewline(scan, limit)) {
      going = onLine(lineStart, static_cast<std::size_t>(newline - lineStart));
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

// Takes off a byte-order mark at the start of the first line of UTF-8 input; true when there
// was one.
bool takeByteOrderMark(SortMode mode, char*& data, std::size_t& size) {
  if (mode != SortMode::Utf8 || std::string_view(data, size).substr(0, 3) != kByteOrderMark)
    return false;
  data += 3;
  size -= 3;
  return true;
}

struct LineSink {
  EntryStore& store;
  std::string asRead;  // an x-convention line with an upper-case X pair, before conversion
  bool first = true;
  bool stopsWhenDecided = false;  // stop reading once the store has decided whether to group
};

[[gnu::always_inline]] inline bool storeLine(LineSink& sink, char* data, std::size_t size) {
  EntryStore& store = sink.store;
  const SortMode mode = store.settings.sortMode;
  if (sink.first) {
    sink.first = false;
    store.byteOrderMark = takeByteOrderMark(mode, data, size);
  }
  if (isBlank(data, size)) return true;
  if (store.settings.lookForUtf8Letters && !store.sawUtf8Letters)
    store.sawUtf8Letters = holdsUtf8Letter(std::string_view(data, size));
  // The caret form loses the case of an upper-case X: the line as it came goes to the store.
  const bool keepsCase =
      mode == SortMode::XConvention && holdsUpperCaseXPair(std::string_view(data, size));
  if (keepsCase) sink.asRead.assign(data, size);

  std::string_view line(data, size);
  if (caretFormGrows(mode)) {
    // The caret form is written once, where the store keeps it; a line that only repeats a
    // group gives its room back.
    const std::size_t caretSize = caretFormSize(mode, line);
    if (caretSize != size) {
      char* const caret = reserveText(store, caretSize);
      line = std::string_view(caret, toCaretNotation(mode, line, caret));
      if (!insertKeptLine(store, line)) releaseText(store, caret, caretSize);
      return true;
    }
  } else if (hasNotation(mode)) {
    line = std::string_view(data, toCaretNotation(mode, line, data));  // in place: never longer
  }
  if (keepsCase) {
    insertLineAsRead(store, line, sink.asRead);
  } else {
    insertLine(store, line);
  }
  return !(sink.stopsWhenDecided && store.groupingDecided);
}

// The line before, for the check: its caret form, and the text that -u with a delimiter
// compares (as writeEntries does: the written form for the x-convention and FOX, else the
// caret form).
struct CheckState {
  const RunSettings& settings;
  Collator collator;
  CheckOutcome outcome;
  Scratch scratch;
  std::string previous;
  std::string previousCompared;
  std::string compared;
  bool havePrevious = false;
  bool first = true;
};

bool checkLine(CheckState& c, char* data, std::size_t size) {
  const RunSettings& s = c.settings;
  const SortMode mode = s.sortMode;
  ++c.outcome.lineNumber;
  if (c.first) {
    c.first = false;
    takeByteOrderMark(mode, data, size);
  }
  if (isBlank(data, size)) return true;
  if (s.lookForUtf8Letters && !c.outcome.sawUtf8Letters)
    c.outcome.sawUtf8Letters = holdsUtf8Letter(std::string_view(data, size));
  // The caret form goes to the scratch: the line as it came stays, for the message and for the
  // written form.
  const std::string_view asCame(data, size);
  const std::string_view line = caretCopy(mode, asCame, c.scratch);
  const bool checkKeys = s.outputMode == OutputMode::UniqueFirst && s.keyDelimiter != 0;
  if (checkKeys && comparesWrittenForm(mode)) {
    // The written form: the caret pairs of the input in the notation, the rest as it came.
    c.compared.resize(line.size());
    c.compared.resize(writtenForm(mode, line, asCame, c.compared.data()));
  } else if (checkKeys) {
    c.compared.assign(line);
  }

  if (c.havePrevious) {
    const ComparisonResult order = compareEntries(c.collator, c.previous, line);
    const bool merging = s.outputMode != OutputMode::AllLines;
    bool disorder = merging ? order >= 0 : order > 0;
    if (!disorder && checkKeys)
      disorder = compareKeys(mode, c.previousCompared, c.compared, s.keyDelimiter) == 0;
    if (disorder) {
      c.outcome.inOrder = false;
      c.outcome.line.assign(asCame);
      return false;
    }
  }
  c.previous.assign(line);
  c.scratch.trim();
  c.previousCompared.swap(c.compared);
  c.havePrevious = true;
  return true;
}

}  // namespace

CheckOutcome checkInput(int inputFd, const RunSettings& settings) {
  RunSettings s = settings;
  if (s.outputMode != OutputMode::AllLines) s.columnOffset = 0;
  CheckState state{s, collatorFor(s), {}, Scratch(), {}, {}, {}, false, true};
  try {
    std::vector<InputBlock> unused;
    const int error = readLines(
        inputFd, false, ReadLimits{}, unused,
        [&state](char* data, std::size_t size) { return checkLine(state, data, size); },
        [](std::size_t) { return false; });
    if (error != 0) {
      state.outcome.failure = RunFailure::Read;
      state.outcome.error = error;
    }
  } catch (const std::bad_alloc&) {
    state.outcome.failure = RunFailure::Memory;
  }
  return state.outcome;
}

namespace {

// The runs written so far, and what the stores that they came from saw.
struct Spilled {
  std::vector<SpilledRun> runs;
  std::string folder;
  std::uint64_t entries = 0;
  std::uint64_t lines = 0;
  std::uint64_t runsWritten = 0;
  bool byteOrderMark = false;
  bool sawUtf8Letters = false;
  ~Spilled() { closeRuns(runs); }
};

// Writes the store's entries as a sorted run and empties it. Whenever the last runs are as
// many of one level as a merge reads, they are merged into one of the level above, so that
// the files open stay few and each entry is merged a few times at most.
void spill(EntryStore& store, Spilled& spilled) {
  sortEntries(store);
  if (spilled.runsWritten == 0) {
    spilled.folder = temporaryFolderOf(store.settings);
    spilled.byteOrderMark = store.byteOrderMark;  // only the first store can have seen one
  }
  spilled.runs.push_back(writeRun(store, spilled.folder));
  ++spilled.runsWritten;
  spilled.entries += store.entryTotal;
  spilled.lines += store.lineTotal;
  spilled.sawUtf8Letters = spilled.sawUtf8Letters || store.sawUtf8Letters;
  const RunSettings settings = store.settings;
  store = makeStore(settings);
  const std::size_t fanIn = mergeFanIn(settings.memoryBudget);
  std::vector<SpilledRun>& runs = spilled.runs;
  while (runs.size() >= fanIn &&
         std::all_of(runs.end() - static_cast<std::ptrdiff_t>(fanIn), runs.end(),
                     [&runs](const SpilledRun& r) { return r.level == runs.back().level; })) {
    mergeRunsToRun(runs, runs.size() - fanIn, runs.size(), settings, spilled.folder);
    ++spilled.runsWritten;
  }
}

// Merges runs in rounds until they are few enough to be merged with the store at once: each
// round merges consecutive runs, so that they stay in input order.
void mergeRounds(Spilled& spilled, const RunSettings& settings) {
  const std::size_t fanIn = mergeFanIn(settings.memoryBudget);
  while (spilled.runs.size() + 1 > fanIn) {
    for (std::size_t first = 0; first + 1 < spilled.runs.size(); ++first) {
      mergeRunsToRun(spilled.runs, first, std::min(first + fanIn, spilled.runs.size()), settings,
                     spilled.folder);
      ++spilled.runsWritten;
    }
  }
}

// A regular file at least this large is read, split and stored on several threads in the
// default mode: below it the threads' start and the second pass over the entries cost about
// what they save.
constexpr std::uint64_t kThreadedReadFrom = 1 << 20;

// Whether the run can read its input on threads: a regular file (its size and the offset to
// read from in `size` and `offset`), well within the budget. The merging modes group on threads
// only lines that are never kept as they came: not the x-convention's.
bool readsOnThreads(int fd, const EntryStore& store, std::uint64_t& offset, std::uint64_t& size) {
  const RunSettings& s = store.settings;
  if (!store.defersKeys) return false;
  if (store.merging && s.sortMode == SortMode::XConvention) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (at < 0 || at >= st.st_size) return false;
  offset = static_cast<std::uint64_t>(at);
  size = static_cast<std::uint64_t>(st.st_size) - offset;
  // Short lines cost their store several times their bytes: eight times is the most.
  if (s.memoryBudget != 0 && size > s.memoryBudget / 8) return false;
  return size >= kThreadedReadFrom && size < SIZE_MAX / 2;
}

// Reads into block[used, capacity), a read call at most `most` bytes, until it is full or the
// input ends (`atEnd`); the OS error of a failed read, or 0.
int fillBlock(int fd, InputBlock& block, std::size_t capacity, std::size_t most,
              std::size_t& used, bool& atEnd) {
  while (used < capacity) {
    const ssize_t n = ::read(fd, block.get() + used, std::min(capacity - used, most));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) {
      atEnd = true;
      return 0;
    }
    used += static_cast<std::size_t>(n);
  }
  return 0;
}

// Doubles a block in place where realloc can.
void growBlock(InputBlock& block, std::size_t& capacity) {
  char* grown = static_cast<char*>(std::realloc(block.get(), capacity * 2));
  if (grown == nullptr) throw std::bad_alloc();
  static_cast<void>(block.release());
  block.reset(grown);
  capacity *= 2;
}

// The end of the complete lines among the `used` bytes of a round's block: all of them at the
// input's end, else up to the last newline. 0 when no newline is there and the input goes on:
// the block has then grown, so that the line can be read on.
std::size_t roundEnd(InputBlock& block, std::size_t& capacity, std::size_t used, bool atEnd) {
  if (atEnd) return used;
  const void* last = ::memrchr(block.get(), '\n', used);
  if (last == nullptr) {
    growBlock(block, capacity);
    return 0;
  }
  return static_cast<std::size_t>(static_cast<const char*>(last) - block.get()) + 1;
}

// Reads `size` bytes of the file from `offset` into a block, a share on each thread, and then
// what the file grew by since; the bytes read, or -1 with the OS error in `error`.
std::int64_t readFileOnThreads(int fd, std::uint64_t offset, std::uint64_t size,
                               unsigned threads, InputBlock& block, std::size_t& capacity,
                               int& error) {
  capacity = static_cast<std::size_t>(size) + 1;
  block = allocateBlock(capacity);
  std::vector<std::uint64_t> got(threads, 0);
  std::vector<int> errors(threads, 0);
  const auto shareStart = [size, threads](std::size_t t) { return size / threads * t; };
  runShares(threads, [&](std::size_t t) {
    const std::uint64_t from = shareStart(t);
    const std::uint64_t to = t + 1 == threads ? size : shareStart(t + 1);
    while (from + got[t] < to) {
      const ssize_t n = ::pread(fd, block.get() + from + got[t],
                                static_cast<std::size_t>(to - from - got[t]),
                                static_cast<off_t>(offset + from + got[t]));
      if (n < 0 && errno == EINTR) continue;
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
    const ssize_t n = ::read(fd, block.get() + read, capacity - 1 - static_cast<std::size_t>(read));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
      return -1;
    }
    if (n == 0) break;
    read += static_cast<std::uint64_t>(n);
  }
  return static_cast<std::int64_t>(read);
}

// What the lines of one share held besides their entries.
struct ShareLines {
  bool byteOrderMark = false;
  bool sawUtf8Letters = false;
};

// Calls onLine(line, asRead) for each line of [begin, end) that storeLine would store, in caret
// form, in the modes that readsOnThreads takes; `inputStart`: the first of them is the input's
// first line. A caret form longer than its line is made in `grown`, and so is the copy of an
// x-convention line with an upper-case X pair as it came (`asRead`, else empty), whose case
// its caret form loses.
template <typename OnLine>
void findShareLines(const RunSettings& s, char* begin, char* end, bool inputStart,
                    ShareLines& found, TextArena& grown, OnLine onLine) {
  bool first = inputStart;
  for (char* p = begin; p < end;) {
    char* const newline = findNewline(p, end);
    char* data = p;
    std::size_t size = static_cast<std::size_t>((newline != nullptr ? newline : end) - p);
    p = newline != nullptr ? newline + 1 : end;
    if (first) {
      first = false;
      found.byteOrderMark = takeByteOrderMark(s.sortMode, data, size);
    }
    if (isBlank(data, size)) continue;
    if (s.lookForUtf8Letters && !found.sawUtf8Letters)
      found.sawUtf8Letters = holdsUtf8Letter(std::string_view(data, size));
    std::string_view line(data, size);
    std::string_view asRead;
    if (s.sortMode == SortMode::XConvention && holdsUpperCaseXPair(line)) {
      char* const copy = reserveInArena(grown, size, arenaChunkFor(s));
      std::memcpy(copy, data, size);
      asRead = std::string_view(copy, size);
    }
    if (caretFormGrows(s.sortMode)) {
      const std::size_t caretSize = caretFormSize(s.sortMode, line);
      char* const out = caretSize == size ? data : reserveInArena(grown, caretSize, arenaChunkFor(s));
      line = std::string_view(out, toCaretNotation(s.sortMode, line, out));
    } else if (hasNotation(s.sortMode)) {
      line = std::string_view(data, toCaretNotation(s.sortMode, line, data));  // never longer
    }
    onLine(line, asRead);
  }
}

// Splits [base, end) into one share a thread, each ending after a newline.
std::vector<char*> shareBounds(char* base, char* end, unsigned threads) {
  std::vector<char*> bounds{base};
  for (unsigned t = 1; t < threads; ++t) {
    char* at = std::max(bounds.back(), base + (end - base) / threads * t);
    char* const newline = static_cast<char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
    bounds.push_back(newline != nullptr ? newline + 1 : end);
  }
  bounds.push_back(end);
  return bounds;
}

// The bytes of input that one thread groups in a round of the merging modes. The round's
// block, this many bytes a thread, is reused from round to round, so that a run whose lines
// repeat stays small however large its input.
constexpr std::size_t kGroupedShareBytes = 4 << 20;

// Groups the lines of a regular file in the merging modes on threads, a round of the file at a
// time: each thread groups a consecutive share of the round in a store of its own, and the
// shares' groups then go to the run's store in input order, each with the lines it stands for,
// so that every group is shown by its first line and counts all of its lines. For a store that
// has decided to group, after the input's first lines. The OS error of a failed read, or 0.
int groupFileOnThreads(int fd, EntryStore& store) {
  const unsigned threads = store.settings.threads;
  RunSettings own = store.settings;
  own.threads = 1;
  std::size_t capacity = threads * kGroupedShareBytes;
  InputBlock block = allocateBlock(capacity);
  std::size_t carried = 0;  // the incomplete line at the block's start
  bool atEnd = false;
  std::vector<std::vector<CountedText>> groups(threads);
  std::vector<TextArena> grown(threads);
  std::vector<ShareLines> found(threads);
  while (!atEnd) {
    std::size_t used = carried;
    if (const int error = fillBlock(fd, block, capacity, SIZE_MAX, used, atEnd)) return error;
    const std::size_t complete = roundEnd(block, capacity, used, atEnd);
    if (complete == 0) {
      carried = used;  // one line longer than the block, which has grown: the line is read on
      continue;
    }
    char* base = block.get();
    const std::vector<char*> bounds = shareBounds(base, base + complete, threads);
    runShares(threads, [&](std::size_t t) {
      EntryStore share = makeStore(own, store.hashKey);
      ShareLines lines;
      findShareLines(own, bounds[t], bounds[t + 1], false, lines, share.arena,
                     [&share](std::string_view line, std::string_view) { insertKeptLine(share, line); });
      groups[t] = entriesInInputOrder(share);
      grown[t] = std::move(share.arena);  // the caret forms longer than their lines
      found[t].sawUtf8Letters = found[t].sawUtf8Letters || lines.sawUtf8Letters;
    });
    for (std::vector<CountedText>& share : groups) {
      for (const CountedText& group : share) insertLines(store, group.text, group.lines);
      share = std::vector<CountedText>();
    }
    for (TextArena& arena : grown) arena = TextArena{};
    carried = used - complete;
    std::memmove(base, base + complete, carried);
  }
  for (const ShareLines& f : found) store.sawUtf8Letters = store.sawUtf8Letters || f.sawUtf8Letters;
  return 0;
}

// The lines of [begin, end) found, converted and made entries on `threads` threads, a
// consecutive share each, for storeShares; `inputStart`: the range starts the input, whose
// byte-order mark the store then takes. The hint's finding goes to the store.
std::vector<EntryShare> findSharesOnThreads(EntryStore& store, char* begin, char* end,
                                            unsigned threads, bool inputStart) {
  const std::vector<char*> bounds = shareBounds(begin, end, threads);
  std::vector<ShareLines> found(threads);
  std::vector<EntryShare> shares(threads);
  runShares(threads, [&](std::size_t t) {
    // Filled apart and moved in at the end: neighbouring shares share cache lines.
    EntryShare share;
    ShareLines lines;
    findShareLines(store.settings, bounds[t], bounds[t + 1], inputStart && t == 0, lines,
                   share.texts, [&store, &share](std::string_view line, std::string_view asRead) {
                     addShareEntry(store.collator, share, line, asRead);
                   });
    shares[t] = std::move(share);
    found[t] = lines;
  });
  if (inputStart) store.byteOrderMark = found[0].byteOrderMark;
  for (const ShareLines& f : found) store.sawUtf8Letters = store.sawUtf8Letters || f.sawUtf8Letters;
  return shares;
}

// Reads a regular file whole on threads, and finds, converts and stores its lines on them, a
// consecutive share each; the OS error of a failed read, or 0.
int storeFileOnThreads(int fd, std::uint64_t offset, std::uint64_t size, EntryStore& store) {
  const unsigned threads = store.settings.threads;
  InputBlock block;
  std::size_t capacity = 0;
  int error = 0;
  const std::int64_t read = readFileOnThreads(fd, offset, size, threads, block, capacity, error);
  if (read < 0) return error;
  char* const base = block.get();
  char* const end = base + read;
  std::vector<EntryShare> shares = findSharesOnThreads(store, base, end, threads, true);
  store.blocks.push_back(std::move(block));
  storeShares(store, shares);
  return 0;
}

// Whether the address space or the data of the process is limited. The threads of the rounds
// take address space that the budget does not count (a stack and an arena of malloc's each):
// under `ulimit -v 120000` a piped input ran out of memory after 1.4 million lines, where one
// thread went on to spill its runs within the budget.
bool addressSpaceLimited() {
  struct rlimit limit;
  for (const int resource : {RLIMIT_AS, RLIMIT_DATA})
    if (::getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) return true;
  return false;
}

// Whether the run reads its input in rounds on threads: input of the default mode that is not
// a regular file, such as a pipe, with the address space unlimited.
bool readsRoundsOnThreads(int fd, const EntryStore& store) {
  if (!store.defersKeys || store.merging) return false;
  struct stat st;
  return ::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode) && !addressSpaceLimited();
}

// The bytes of input that one thread finds, converts and stores in a round of the default
// mode: large enough that the threads' start is paid rarely, small enough that the first
// round's threads start soon after the input does.
constexpr std::size_t kStoredShareBytes = 4 << 20;

// Reads the input as it comes, in rounds: each round's complete lines are found, converted and
// stored on threads, a consecutive share each, while the block of the round stays with the
// store; the incomplete line at its end starts the next round. Under a budget the store goes
// to a run when the next round might pass it. The OS error of a failed read, or 0.
int storeRoundsOnThreads(int fd, EntryStore& store, Spilled& spilled, const ReadLimits& limits) {
  const RunSettings settings = store.settings;
  const unsigned threads = settings.threads;
  const std::size_t roundBytes = std::min<std::size_t>(threads * kStoredShareBytes,
                                                       limits.largestBlock);
  std::size_t heldBytes = 0;  // of the blocks the store keeps
  std::size_t capacity = roundBytes;
  InputBlock block = allocateBlock(capacity);
  std::size_t carried = 0;  // the incomplete line at the block's start
  bool atEnd = false;
  bool inputStart = true;
  while (!atEnd) {
    std::size_t used = carried;
    if (const int error = fillBlock(fd, block, capacity, limits.largestRead, used, atEnd))
      return error;
    const std::size_t complete = roundEnd(block, capacity, used, atEnd);
    if (complete == 0) {
      carried = used;  // one line longer than the block, which has grown: the line is read on
      continue;
    }
    char* const base = block.get();
    // A small input is stored on one thread: the others' start would cost what they save.
    const unsigned sharing = complete < kThreadedReadFrom ? 1 : threads;
    std::vector<EntryShare> shares =
        findSharesOnThreads(store, base, base + complete, sharing, inputStart);
    inputStart = false;
    // The next round's block starts with the incomplete line, and this one goes to the store.
    carried = used - complete;
    const std::size_t nextCapacity = std::max(roundBytes, 2 * carried);
    InputBlock next = allocateBlock(nextCapacity);
    if (carried > 0) std::memcpy(next.get(), base + complete, carried);
    storeShares(store, shares);
    heldBytes += capacity;
    store.blocks.push_back(std::move(block));
    block = std::move(next);
    capacity = nextCapacity;
    if (settings.memoryBudget != 0 && store.entryTotal > 0 &&
        (heldBytes + capacity + storeBytes(store) > settings.memoryBudget ||
         store.entryTotal + capacity / 2 + 1 >= kMostEntries)) {
      spill(store, spilled);
      heldBytes = 0;
    }
  }
  return 0;
}

}  // namespace

RunOutcome sortInput(int inputFd, const RunSettings& settings, OutputBuffer& out) {
  EntryStore store = makeStore(settings);
  Spilled spilled;
  const auto outcome = [&store, &spilled](RunFailure failure, int error) {
    RunOutcome o;
    o.failure = failure;
    o.error = error;
    o.entriesStored = spilled.entries + store.entryTotal;
    o.linesStored = spilled.lines + store.lineTotal;
    o.sawUtf8Letters = spilled.sawUtf8Letters || store.sawUtf8Letters;
    o.runsWritten = spilled.runsWritten;
    return o;
  };
  // Once the input is read: the store sorted and written, or merged with the runs before it.
  const auto sortAndWrite = [&store, &spilled, &settings, &out, &outcome] {
    sortEntries(store);
    if (spilled.runs.empty()) {
      if (!writeEntries(store, out)) return outcome(RunFailure::Write, out.error);
    } else {
      mergeRounds(spilled, settings);
      if (!mergeToOutput(spilled.runs, store, spilled.byteOrderMark, out))
        return outcome(RunFailure::Write, out.error);
    }
    return outcome(RunFailure::None, 0);
  };
  const ReadLimits limits = readLimitsFor(settings.memoryBudget);
  // A chunk of input adds at most this many entries: a line takes two bytes or more.
  const std::uint64_t entriesPerRead = limits.largestRead / 2 + 1;
  try {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    const bool onThreads = readsOnThreads(inputFd, store, offset, size);
    if (onThreads && !store.merging) {
      const int error = storeFileOnThreads(inputFd, offset, size, store);
      if (error != 0) return outcome(RunFailure::Read, error);
      sortEntries(store);
      if (!writeEntries(store, out)) return outcome(RunFailure::Write, out.error);
      return outcome(RunFailure::None, 0);
    }
    if (readsRoundsOnThreads(inputFd, store)) {
      const int error = storeRoundsOnThreads(inputFd, store, spilled, limits);
      if (error != 0) return outcome(RunFailure::Read, error);
      return sortAndWrite();
    }
    // The merging modes decide on one thread whether grouping pays; when it does, threads
    // group the rest of a regular file.
    LineSink sink{store, {}, true, onThreads};
    const auto afterRead = [&](std::size_t blockBytes) {
      if (settings.memoryBudget == 0 || store.entryTotal == 0) return false;
      if (blockBytes + storeBytes(store) <= settings.memoryBudget &&
          store.entryTotal + entriesPerRead < kMostEntries)
        return false;
      spill(store, spilled);
      return true;
    };
    const auto onLine = [&sink](char* data, std::size_t size) {
      return storeLine(sink, data, size);
    };
    std::size_t unread = 0;
    int error = readLines(inputFd, !store.merging, limits, store.blocks, onLine, afterRead,
                          &unread);
    if (error == 0 && sink.stopsWhenDecided && store.groupingDecided) {
      // The reader stopped after the line that decided: what it read past it is read again.
      sink.stopsWhenDecided = false;
      if (::lseek(inputFd, -static_cast<off_t>(unread), SEEK_CUR) < 0) {
        error = errno;
      } else if (store.grouping && spilled.runs.empty()) {
        error = groupFileOnThreads(inputFd, store);
      } else {
        error = readLines(inputFd, false, limits, store.blocks, onLine, afterRead);
      }
    }
    if (error != 0) return outcome(RunFailure::Read, error);
    return sortAndWrite();
  } catch (const std::bad_alloc&) {
    return outcome(RunFailure::Memory, 0);
  } catch (const TooManyEntries&) {
    return outcome(RunFailure::TooManyEntries, 0);
  } catch (const TemporaryFailure& failure) {
    RunOutcome o = outcome(RunFailure::Temporary, failure.error);
    o.temporaryStep = failure.step;
    o.temporaryFolder = spilled.folder;
    return o;
  }
}

}  // namespace zumedo
