// SPDX-License-Identifier: MIT
// Merging sorted inputs: a block and the current line of each, and a heap of the inputs by
// their current lines.
#include "run/merge_run.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "base/fd.h"
#include "base/memory.h"
#include "base/swar.h"
#include "collation/key_chunk.h"
#include "collation/sortkey.h"
#include "read/line_reader.h"
#include "read/line_step.h"
#include "write/entry_writer.h"

namespace zumedo {

namespace {

// The first block of an input: large enough that a read call is rare beside the merge of its
// lines, small enough that many inputs stay within a few megabytes each. A longer line grows
// its input's block.
constexpr std::size_t kInputBlockBytes = 1 << 20;

// One sorted input: its block, where its next line starts, and its current line.
struct SortedInput {
  int fd = -1;
  InputBlock block;
  std::size_t capacity = 0;
  std::size_t start = 0;  // the first byte not yet taken
  std::size_t end = 0;    // the bytes read into the block
  bool atEnd = false;
  std::uint64_t lineNumber = 0;  // of the current line, blank lines counted
  bool first = true;
  LineFacts facts;
  // The caret forms of the current line and the one before, when they are not the lines
  // themselves: each line's goes to the room that the line before did not take.
  std::string rooms[2];
  int room = 0;
  // The caret form of the line before, copied when the block under it moves.
  std::string held;
  bool hasLine = false;      // caret and asRead show the current line
  std::string_view caret;    // the current line: its caret form,
  std::string_view asRead;   // and, in the x-convention, the line as it came
  bool caretInRoom = false;  // caret lies in rooms[room], not in the block
  // The current line as it came, in the block; not kept once the block has moved under it.
  std::string_view line;
  bool lineKept = false;
  // The current line repeats the bytes of the one before: its key and place are those.
  bool repeats = false;
  // Whether the current line is known not to go before the line before; else the merge
  // compares them, unless the line goes after another input's, which went after that line.
  bool checked = true;
  // The first chunk of the sort key of the current line, and whether the key ended within it;
  // the line before, with its own, for the check of the order.
  std::uint64_t key[2] = {0, 0};
  bool keyEnded = false;
  std::string_view previous;
  bool previousInBlock = false;  // else in a room or in `held`
  std::uint64_t previousKey[2] = {0, 0};
  bool previousKeyEnded = false;
  bool havePrevious = false;
};

// Whether `size` bytes at a and b are equal: in two loads each up to 16 bytes, the size of
// most lines, where a call of memcmp took more than the rest of a repeated line's step.
inline bool sameBytes(const char* a, const char* b, std::size_t size) {
  if (size > 16) return std::memcmp(a, b, size) == 0;
  std::uint64_t lowA;
  std::uint64_t highA;
  std::uint64_t lowB;
  std::uint64_t highB;
  swar::loadUpTo16(a, size, lowA, highA);
  swar::loadUpTo16(b, size, lowB, highB);
  return ((lowA ^ lowB) | (highA ^ highB)) == 0;
}

// The order of two lines by the first chunks of their keys, which settle most, else by the
// comparison. Two keys that end within equal chunks are equal: keys are prefix-free.
ComparisonResult compareKeyed(const Collator& c, const std::uint64_t (&keyA)[2], bool endedA,
                              std::string_view a, const std::uint64_t (&keyB)[2], bool endedB,
                              std::string_view b) {
  if (keyA[0] != keyB[0]) return keyA[0] < keyB[0] ? -1 : 1;
  if (keyA[1] != keyB[1]) return keyA[1] < keyB[1] ? -1 : 1;
  // Equal bytes are equal lines, which the ten copies of a list are, mostly.
  if ((endedA && endedB) || (a.size() == b.size() && sameBytes(a.data(), b.data(), a.size())))
    return 0;
  return compareEntries(c, a, b);
}

// Before the bytes of the block move: the line before, which the order check may still
// compare, is copied out of it when it lies there, and the current line as it came is no
// longer at hand.
void beforeBlockMoves(SortedInput& in) {
  if (in.havePrevious && in.previousInBlock) {
    in.held.assign(in.previous);
    in.previous = in.held;
    in.previousInBlock = false;
  }
  in.lineKept = false;
}

// The next line of the input, without its end, in [data, data + size); false at the input's
// end. The OS error of a failed read in `error`.
bool nextLine(SortedInput& in, char lineEnd, char*& data, std::size_t& size, int& error) {
  std::size_t scanned = in.start;
  for (;;) {
    char* const base = in.block.get();
    if (char* const found = findNewline(base + scanned, base + in.end, lineEnd)) {
      data = base + in.start;
      size = static_cast<std::size_t>(found - data);
      in.start = static_cast<std::size_t>(found - base) + 1;
      return true;
    }
    if (in.atEnd) {
      if (in.start == in.end) return false;
      data = base + in.start;
      size = in.end - in.start;
      in.start = in.end;
      return true;
    }
    // The line goes on past the bytes read: it moves to the block's start, which grows when
    // the line fills it.
    beforeBlockMoves(in);
    const std::size_t partial = in.end - in.start;
    if (in.start > 0) {
      std::memmove(base, base + in.start, partial);
      in.start = 0;
      in.end = partial;
    }
    if (in.end == in.capacity) growBlock(in.block, in.capacity);
    scanned = in.end;
    const ssize_t n = readSome(in.fd, in.block.get() + in.end, in.capacity - in.end);
    if (n < 0) {
      error = errno;
      return false;
    }
    if (n == 0) in.atEnd = true;
    in.end += static_cast<std::size_t>(n);
  }
}

struct Merge {
  const RunSettings& settings;
  Collator collator;
  LinePlan plan;
  std::vector<SortedInput> inputs;
  RunOutcome outcome;
};

// Stops the run at the current line of the input, which goes before the line before it.
bool outOfOrder(Merge& m, std::size_t index) {
  const SortedInput& in = m.inputs[index];
  m.outcome.failure = RunFailure::Disorder;
  m.outcome.failedInput = index;
  m.outcome.unfitLine = in.lineNumber;
  m.outcome.disorderedLine.assign(in.line);
  --m.outcome.linesStored;
  return false;
}

// Takes the line [data, data + size), which repeats the current line of the input: the line
// before once more, in sorted text the common case beside a new line, with the same caret
// form, key, notes and place in the merge. (A blank line is never kept.)
inline void takeRepeat(Merge& m, SortedInput& in, char* data, std::size_t size) {
  ++in.lineNumber;
  if (m.plan.checksTarget) ++in.facts.lines;
  in.line = std::string_view(data, size);
  if (!in.caretInRoom) in.caret = in.line;
  if (m.settings.sortMode == SortMode::XConvention) in.asRead = in.line;
  in.repeats = true;
  in.checked = true;
  in.hasLine = true;
  ++m.outcome.linesStored;
}

// Moves the input on to its next line that is not blank; false at its end or when the run
// fails (outcome.failure says which). The order of the line after the one before is checked
// here only when their keys differ in their first chunks, which costs nothing more; else
// `checked` is left unset for the merge.
[[gnu::noinline]] bool advanceLine(Merge& m, std::size_t index) {
  SortedInput& in = m.inputs[index];
  if (in.hasLine) {
    in.previous = in.caret;
    in.previousInBlock = !in.caretInRoom;
    in.previousKey[0] = in.key[0];
    in.previousKey[1] = in.key[1];
    in.previousKeyEnded = in.keyEnded;
    in.havePrevious = true;
    in.hasLine = false;
  }
  for (;;) {
    char* data = nullptr;
    std::size_t size = 0;
    int error = 0;
    if (!nextLine(in, m.plan.lineEnd, data, size, error)) {
      if (error != 0) {
        m.outcome.failure = RunFailure::Read;
        m.outcome.error = error;
        m.outcome.failedInput = index;
      }
      return false;
    }
    if (in.lineKept && size == in.line.size() && sameBytes(data, in.line.data(), size)) {
      takeRepeat(m, in, data, size);
      return true;
    }
    ++in.lineNumber;
    const auto room = [&in](std::size_t bytes, RoomFor) {
      std::string& r = in.rooms[in.room ^ 1];
      if (r.size() < bytes) r.resize(bytes);
      return r.data();
    };
    ReadyLine ready;
    if (!takeLine<LineAsCame::Stays>(m.plan, in.facts, in.first, data, size, room, ready)) continue;
    if (in.facts.unfitLine != 0) {
      m.outcome.failure = RunFailure::Unfit;
      m.outcome.failedInput = index;
      m.outcome.unfitLine = in.lineNumber;
      return false;
    }
    if (ready.caretInRoom) in.room ^= 1;
    in.caretInRoom = ready.caretInRoom;
    in.keyEnded = fillKeyChunk(m.collator, ready.caret, 0, in.key);
    in.line = ready.asRead;
    in.lineKept = true;
    in.caret = ready.caret;
    in.asRead = m.settings.sortMode == SortMode::XConvention ? ready.asRead : std::string_view();
    in.repeats = false;
    in.hasLine = true;
    ++m.outcome.linesStored;
    // Keys that differ in their first chunk tell the order at once.
    in.checked = !in.havePrevious;
    if (in.havePrevious && (in.previousKey[0] != in.key[0] || in.previousKey[1] != in.key[1])) {
      const bool before = in.key[0] != in.previousKey[0] ? in.key[0] < in.previousKey[0]
                                                         : in.key[1] < in.previousKey[1];
      if (before) return outOfOrder(m, index);
      in.checked = true;
    }
    return true;
  }
}

// advanceLine, with the common case inline in the merge: the next line lies whole in the
// block and repeats the current one, which its end byte right after as many equal bytes tells
// (the current line holds no such byte) without a search for it.
[[gnu::always_inline]] inline bool advance(Merge& m, std::size_t index) {
  SortedInput& in = m.inputs[index];
  if (in.hasLine && in.lineKept) {
    char* const data = in.block.get() + in.start;
    const std::size_t size = in.line.size();
    if (in.end - in.start > size && data[size] == m.plan.lineEnd &&
        sameBytes(data, in.line.data(), size)) {
      in.start += size + 1;
      takeRepeat(m, in, data, size);
      return true;
    }
  }
  return advanceLine(m, index);
}

// Whether input a's current line goes before input b's: by the order, then by the inputs'.
bool goesBefore(const Merge& m, std::size_t a, std::size_t b) {
  const SortedInput& x = m.inputs[a];
  const SortedInput& y = m.inputs[b];
  const ComparisonResult r =
      compareKeyed(m.collator, x.key, x.keyEnded, x.caret, y.key, y.keyEnded, y.caret);
  return r < 0 || (r == 0 && a < b);
}

// Moves the heap's entry at `at` down to its place; whether it moved.
bool siftDown(const Merge& m, std::vector<std::size_t>& heap, std::size_t at) {
  const std::size_t size = heap.size();
  const std::size_t entry = heap[at];
  const std::size_t from = at;
  for (std::size_t child; (child = 2 * at + 1) < size;) {
    if (child + 1 < size && goesBefore(m, heap[child + 1], heap[child])) ++child;
    if (!goesBefore(m, heap[child], entry)) break;
    heap[at] = heap[child];
    at = child;
  }
  heap[at] = entry;
  return at != from;
}

// Copies `size` bytes at `from` to `to`, which lies at or after from + size: lines up to 16
// bytes in two loads and two stores, where a call of memcpy was a third of a repeated line's
// cost.
inline void copyBefore(const char* from, char* to, std::size_t size) {
  if (size > 16) {
    std::memcpy(to, from, size);
  } else if (size >= 8) {
    const std::uint64_t head = swar::load8(from);
    const std::uint64_t tail = swar::load8(from + size - 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + size - 8, &tail, 8);
  } else if (size >= 4) {
    std::uint32_t head;
    std::uint32_t tail;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + size - 4, 4);
    std::memcpy(to, &head, 4);
    std::memcpy(to + size - 4, &tail, 4);
  } else {
    for (std::size_t i = 0; i < size; ++i) to[i] = from[i];
  }
}

// Whether the caret form has at most 16 bytes and no caret: then it is written as it is, in
// every notation, which converts only caret pairs (the call of the conversion took a fifth of
// the instructions of a line that was not a repeat).
inline bool shortWithoutPair(std::string_view caret) {
  if (caret.size() > 16) return false;
  std::uint64_t low;
  std::uint64_t high;
  swar::loadUpTo16(caret.data(), caret.size(), low, high);
  return !swar::holdsByte(low, '^') && !swar::holdsByte(high, '^');
}

// Where the bytes of the line written last lie in the output buffer, while nothing has been
// written out since (`flushed` is then the buffer's).
struct LastWritten {
  std::size_t at = 0;
  std::size_t size = 0;
  std::uint64_t flushed = UINT64_MAX;
};

// Whether the input's next line can repeat its current one: it lies whole in the block, and
// is as long. Told inline, and copyRepeats called only then: most lines of a list without
// repeats fail it (the merge of the halves of one copy took 667 million instructions instead of
// 704, that of the ten copies 1,734 instead of 1,685).
inline bool mayRepeat(const SortedInput& in, char lineEnd) {
  const std::size_t size = in.line.size();
  return in.end - in.start > size && in.block.get()[in.start + size] == lineEnd;
}

// Writes the lines that repeat the input's current line and follow it whole in its block, each
// a copy of the bytes of the line written last, which lie at the end of the buffer: most lines
// of sorted text with repeats, in one loop over locals (the writes of bytes could change the
// fields of the input and the buffer, which were read again for every line). The last of them
// becomes the input's current line, written.
[[gnu::noinline]] void copyRepeats(Merge& m, SortedInput& in, OutputBuffer& out,
                                   LastWritten& last) {
  const char lineEnd = m.plan.lineEnd;
  const char* const base = in.block.get();
  const std::size_t size = in.line.size();
  const std::size_t end = in.end;
  std::size_t start = in.start;
  const char* line = in.line.data();
  char* const data = out.data.get();
  const std::size_t capacity = out.capacity;
  const std::size_t bytes = last.size;
  std::size_t used = out.used;
  std::size_t at = last.at;
  std::uint64_t copies = 0;
  if (size >= 8 && size <= 16 && bytes >= 8 && bytes <= 16) {
    // Most words: the line and its written bytes as two words each, their first eight bytes
    // and their last, read once (the merge of the halves of the ten copies took 1,685 million
    // instructions instead of 1,881).
    const std::uint64_t lineHead = swar::load8(line);
    const std::uint64_t lineTail = swar::load8(line + size - 8);
    const std::uint64_t writtenHead = swar::load8(data + at);
    const std::uint64_t writtenTail = swar::load8(data + at + bytes - 8);
    while (end - start > size && base[start + size] == lineEnd && bytes <= capacity - used &&
           swar::load8(base + start) == lineHead &&
           swar::load8(base + start + size - 8) == lineTail) {
      std::memcpy(data + used, &writtenHead, 8);
      std::memcpy(data + used + bytes - 8, &writtenTail, 8);
      used += bytes;
      start += size + 1;
      ++copies;
    }
    if (copies == 0) return;
    line = base + start - (size + 1);
    at = used - bytes;
  } else {
    while (end - start > size && base[start + size] == lineEnd && bytes <= capacity - used &&
           sameBytes(base + start, line, size)) {
      copyBefore(data + at, data + used, bytes);
      at = used;
      used += bytes;
      line = base + start;
      start += size + 1;
      ++copies;
    }
    if (copies == 0) return;
  }
  in.start = start;
  in.line = std::string_view(line, size);
  if (!in.caretInRoom) in.caret = in.line;
  if (m.settings.sortMode == SortMode::XConvention) in.asRead = in.line;
  in.lineNumber += copies;
  if (m.plan.checksTarget) in.facts.lines += copies;
  m.outcome.linesStored += copies;
  m.outcome.entriesStored += copies;
  out.used = used;
  last.at = at;
}

// Writes the current lines of the inputs in the heap in order, each input moved on to its next
// line once its current one is written, until every input has ended or the run fails (a
// write, which out.error tells, or what outcome.failure says). What it calls is inlined where it
// can be: the merge of the halves of the ten copies took 1,692 million instructions instead of
// 1,762, that of the halves of one copy 644 million instead of 682.
[[gnu::flatten]] void mergeHeads(Merge& m, std::vector<std::size_t>& heap, EntryWriter& writer,
                                 OutputBuffer& out) {
  // Every line, written as a line depends on nothing but its bytes: a repeated line is a copy
  // of the bytes written last, and without --to a line goes straight into the buffer. Marks
  // and headings are lines of the writer's own between them.
  const RunSettings& settings = m.settings;
  const bool copiesRepeats =
      settings.outputMode == OutputMode::AllLines && !writer.marksKeys && !writer.writesHeadings;
  const bool plain = copiesRepeats && !writer.convertsNotation;
  const SortMode mode = settings.sortMode;
  const char lineEnd = settings.lineEnd;
  LastWritten last;
  while (!heap.empty()) {
    const std::size_t next = heap[0];
    const SortedInput& in = m.inputs[next];
    if (copiesRepeats && in.repeats && last.flushed == out.flushed &&
        last.size <= out.capacity - out.used && out.error == 0) {
      char* const data = out.data.get();
      copyBefore(data + last.at, data + out.used, last.size);
      last.at = out.used;
      out.used += last.size;
    } else {
      const std::size_t at = out.used;
      const std::uint64_t flushed = out.flushed;
      if (plain && in.caret.size() < out.capacity - out.used && out.error == 0) {
        char* const room = out.data.get() + out.used;
        const std::size_t n =
            shortWithoutPair(in.caret)
                ? (copyBefore(in.caret.data(), room, in.caret.size()), in.caret.size())
                : writtenForm(mode, in.caret, in.asRead, room);
        room[n] = lineEnd;
        out.used += n + 1;
      } else if (!writeNextEntry(writer, out, WrittenEntry{in.caret, in.asRead, 1, false}, false)) {
        break;
      }
      last = out.flushed == flushed ? LastWritten{at, out.used - at, flushed} : LastWritten{};
    }
    ++m.outcome.entriesStored;
    if (copiesRepeats && in.lineKept && last.flushed == out.flushed && out.error == 0 &&
        mayRepeat(in, lineEnd))
      copyRepeats(m, m.inputs[next], out, last);
    if (!advance(m, next)) {
      if (m.outcome.failure != RunFailure::None) break;
      heap[0] = heap.back();
      heap.pop_back();
      if (!heap.empty()) siftDown(m, heap, 0);
      continue;
    }
    // A repeated line keeps its input first: it equals the line just written, which went
    // before every other input's.
    if (m.inputs[next].repeats) continue;
    // A line that goes after another input's goes after the line before it, which went
    // before that one: only a line that stays first is compared with the line before.
    if (!siftDown(m, heap, 0) && !m.inputs[next].checked) {
      const SortedInput& again = m.inputs[next];
      if (compareKeyed(m.collator, again.previousKey, again.previousKeyEnded, again.previous,
                       again.key, again.keyEnded, again.caret) > 0) {
        outOfOrder(m, next);
        break;
      }
    }
  }
}

}  // namespace

RunOutcome mergeInputs(const std::vector<int>& inputFds, const RunSettings& runSettings,
                       OutputBuffer& out) {
  RunSettings settings = runSettings;
  dropColumnWhenMerging(settings);
  Merge m{settings, collatorFor(settings), linePlanFor(settings), {}, {}};
  try {
    m.inputs.resize(inputFds.size());
    std::vector<std::size_t> heap;
    for (std::size_t i = 0; i < inputFds.size(); ++i) {
      SortedInput& in = m.inputs[i];
      in.fd = inputFds[i];
      in.capacity = kInputBlockBytes;
      in.block = allocateBlock(in.capacity);
      // The byte-order mark of the first input is the input's; in the others it is a line's.
      in.first = i == 0;
      if (advance(m, i)) heap.push_back(i);
      if (m.outcome.failure != RunFailure::None) return m.outcome;
    }
    bool byteOrderMark = !m.inputs.empty() && m.inputs[0].facts.byteOrderMark;
    if (settings.convertsNotation && settings.targetNotation != SortMode::Utf8)
      byteOrderMark = false;
    for (std::size_t i = heap.size() / 2; i-- > 0;) siftDown(m, heap, i);
    EntryWriter writer = makeEntryWriter(settings, mergesLines(settings.outputMode));
    if (!startOutput(out, settings.sortMode, byteOrderMark)) {
      m.outcome.failure = RunFailure::Write;
      m.outcome.error = out.error;
      return m.outcome;
    }
    mergeHeads(m, heap, writer, out);
    // A failed write stopped the merge, or the last write fails.
    if (m.outcome.failure == RunFailure::None && (out.error != 0 || !finishEntries(writer, out))) {
      m.outcome.failure = RunFailure::Write;
      m.outcome.error = out.error;
    }
  } catch (const std::bad_alloc&) {
    m.outcome.failure = RunFailure::Memory;
  }
  // What was merged before an input out of order, or a line that --to cannot hold, is
  // written: the output streams.
  if (m.outcome.failure == RunFailure::Disorder || m.outcome.failure == RunFailure::Unfit)
    flushOutput(out);
  for (const SortedInput& in : m.inputs)
    m.outcome.sawUtf8Letters = m.outcome.sawUtf8Letters || in.facts.sawUtf8Letters;
  return m.outcome;
}

}  // namespace zumedo
