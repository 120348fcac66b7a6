// Reading the input in large blocks and handing each line to the store.
//
// Lines are views into the blocks. In the default mode the store keeps those views, so every
// block lives until the run ends; in the merging modes the store copies the first line of each
// group, and one block is reused for the whole input.
#include "store/input.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "notation/notation.h"

namespace zumedo {

namespace {

// Blocks of a pipe's input, kept for the whole run: large enough that a read call and the
// copy of a line cut at a block's end are rare.
constexpr std::size_t kBlockSize = 4 << 20;
// The one block of the merging modes, reused: it stays in the cache between reads.
constexpr std::size_t kReusedBlockSize = 1 << 20;
// A regular file up to this size is read into one block of its own size.
constexpr std::size_t kLargestFirstBlock = std::size_t{1} << 31;

struct LineReader {
  int fd;
  bool keepBlocks;
  std::vector<std::unique_ptr<char[]>> keptBlocks;
  std::unique_ptr<char[]> block;
  std::size_t capacity = 0;
  std::size_t start = 0;  // first byte of the line not yet complete
  std::size_t end = 0;    // bytes read into the block
};

std::size_t firstBlockSize(int fd, bool keepBlocks) {
  if (!keepBlocks) return kReusedBlockSize;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    const auto size = static_cast<std::size_t>(st.st_size) + 1;
    if (size <= kLargestFirstBlock) return std::max(size, std::size_t{1} << 16);
  }
  return kBlockSize;
}

// Makes room after the incomplete line at the end of a full block.
void makeRoom(LineReader& r) {
  const std::size_t partial = r.end - r.start;
  if (!r.keepBlocks && r.start > 0) {
    std::memmove(r.block.get(), r.block.get() + r.start, partial);
  } else {
    const std::size_t capacity = partial * 2 > r.capacity ? r.capacity * 2 : r.capacity;
    std::unique_ptr<char[]> block(new char[capacity]);
    std::memcpy(block.get(), r.block.get() + r.start, partial);
    if (r.keepBlocks && r.start > 0) {
      r.keptBlocks.push_back(std::move(r.block));
    }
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

// The caret form of a line, converted in place where it cannot grow, else in `scratch`.
inline std::string_view caretLine(SortMode mode, char* data, std::size_t size,
                                  std::vector<char>& scratch) {
  const std::string_view line(data, size);
  if (!hasNotation(mode)) return line;
  if (!caretFormGrows(mode)) return std::string_view(data, toCaretNotation(mode, line, data));
  if (scratch.size() < 2 * size) scratch.resize(2 * size);
  const std::size_t n = toCaretNotation(mode, line, scratch.data());
  // Without a letter to convert, the caret form is the line itself.
  return n == size ? line : std::string_view(scratch.data(), n);
}

// Reads the whole input and calls onLine(data, size) for each line, blank or not, without its
// newline, until it returns false. The bytes of a line may be changed in place. With
// `keepBlocks` every block that a line lay in is moved to `kept` at the end, so that views of
// the lines stay valid; else one block is reused. The OS error of a failed read, or 0.
template <typename OnLine>
int readLines(int fd, bool keepBlocks, std::vector<std::unique_ptr<char[]>>& kept,
              OnLine onLine) {
  LineReader r{fd, keepBlocks, {}, nullptr};
  r.capacity = firstBlockSize(fd, r.keepBlocks);
  r.block.reset(new char[r.capacity]);
  bool going = true;
  while (going) {
    if (r.end == r.capacity) makeRoom(r);
    const ssize_t n = ::read(fd, r.block.get() + r.end, r.capacity - r.end);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) {
      if (r.start < r.end) onLine(r.block.get() + r.start, r.end - r.start);
      break;
    }
    char* const base = r.block.get();
    char* lineStart = base + r.start;
    char* scan = base + r.end;
    char* const limit = scan + n;
    while (char* newline = static_cast<char*>(std::memchr(scan, '\n', limit - scan))) {
      going = onLine(lineStart, static_cast<std::size_t>(newline - lineStart));
      lineStart = scan = newline + 1;
      if (!going) break;
    }
    r.start = static_cast<std::size_t>(lineStart - base);
    r.end += static_cast<std::size_t>(n);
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
  std::vector<char> scratch;
  std::string asRead;  // an x-convention line with an upper-case X pair, before conversion
  bool first = true;
};

bool storeLine(LineSink& sink, char* data, std::size_t size) {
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

  std::string_view line = caretLine(mode, data, size, sink.scratch);
  if (line.data() != data && !store.merging) line = keepText(store, line);
  if (keepsCase) {
    insertLineAsRead(store, line, sink.asRead);
  } else {
    insertLine(store, line);
  }
  return true;
}

// The line before, for the check: its caret form, and the text that -u with a delimiter
// compares (as writeEntries does: the written form for the x-convention and FOX, else the
// caret form).
struct CheckState {
  const RunSettings& settings;
  Collator collator;
  CheckOutcome outcome;
  std::vector<char> scratch;
  std::string previous;
  std::string previousCompared;
  std::string compared;
  std::string asCame;
  bool havePrevious = false;
  bool first = true;
};

bool comparesWrittenForm(SortMode mode) {
  return mode == SortMode::XConvention || mode == SortMode::Fox;
}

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
  // A conversion in place changes the line: the line as it came is kept for the message and
  // for the written form.
  const bool inPlace = hasNotation(mode) && !caretFormGrows(mode);
  if (inPlace) c.asCame.assign(data, size);
  const std::string_view asCame = inPlace ? std::string_view(c.asCame) : std::string_view(data, size);

  const std::string_view line = caretLine(mode, data, size, c.scratch);
  const bool checkKeys = s.outputMode == OutputMode::UniqueFirst && s.keyDelimiter != 0;
  if (checkKeys && comparesWrittenForm(mode)) {
    // The written form: the caret pairs of the input in the notation, the rest as it came.
    c.compared.resize(line.size());
    c.compared.resize(fromCaretNotation(mode, line, c.compared.data()));
    if (mode == SortMode::XConvention) restoreXCase(asCame, c.compared.data());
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
  c.previousCompared.swap(c.compared);
  c.havePrevious = true;
  return true;
}

}  // namespace

CheckOutcome checkInput(int inputFd, const RunSettings& settings) {
  RunSettings s = settings;
  if (s.outputMode != OutputMode::AllLines) s.columnOffset = 0;
  CheckState state{s, collatorFor(s), {}, {}, {}, {}, {}, {}, false, true};
  try {
    std::vector<std::unique_ptr<char[]>> unused;
    const int error = readLines(inputFd, false, unused, [&state](char* data, std::size_t size) {
      return checkLine(state, data, size);
    });
    if (error != 0) {
      state.outcome.failure = RunFailure::Read;
      state.outcome.error = error;
    }
  } catch (const std::bad_alloc&) {
    state.outcome.failure = RunFailure::Memory;
  }
  return state.outcome;
}

RunOutcome sortInput(int inputFd, const RunSettings& settings, OutputBuffer& out) {
  EntryStore store = makeStore(settings);
  const auto outcome = [&store](RunFailure failure, int error) {
    return RunOutcome{failure, error, store.entryTotal, store.lineTotal, store.sawUtf8Letters};
  };
  try {
    LineSink sink{store, {}, {}, true};
    const int error = readLines(inputFd, !store.merging, store.blocks,
                                [&sink](char* data, std::size_t size) {
                                  return storeLine(sink, data, size);
                                });
    if (error != 0) return outcome(RunFailure::Read, error);
    sortEntries(store);
    if (!writeEntries(store, out)) return outcome(RunFailure::Write, out.error);
  } catch (const std::bad_alloc&) {
    return outcome(RunFailure::Memory, 0);
  }
  return outcome(RunFailure::None, 0);
}

}  // namespace zumedo
