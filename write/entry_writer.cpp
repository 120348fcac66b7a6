// SPDX-License-Identifier: MIT
// Writing entries in the output modes, and the output of a store on threads.
#include "write/entry_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/threads.h"
#include "notation/notation.h"
#include "notation/to_notation.h"
#include "sort/sorted_walk.h"
#include "write/key_marks.h"

namespace zumedo {

namespace {

// The text as it is written, in the notation of the input, into `out`; its length.
inline std::size_t writtenForm(SortMode mode, const WrittenEntry& entry, char* out) {
  return mode == SortMode::XConvention ? writtenForm(mode, entry.text, entry.asRead, out)
                                       : fromCaretNotation(mode, entry.text, out);
}

// Writes the text, converted, in pieces of a few kilobytes: for a text longer than the output
// buffer, which then needs no buffer of its own. A piece never ends inside a caret pair.
bool writePieces(SortMode mode, const WrittenEntry& entry, OutputBuffer& out) {
  const std::string_view text = entry.text;
  const std::string_view asRead = entry.asRead;
  char piece[4096];
  for (std::size_t done = 0; done < text.size();) {
    const std::size_t size = caretPairSafeLength(text.substr(done), sizeof piece);
    const std::size_t n = writtenForm(mode, text.substr(done, size),
                                      asRead.empty() ? asRead : asRead.substr(done, size), piece);
    if (!writeBytes(out, std::string_view(piece, n))) return false;
    done += size;
  }
  return true;
}

// The count of -k as "%5llu ": right-aligned in five columns (more when it needs them), and a
// space; in `text`, which holds 32 bytes. A formatted print per line took a tenth of a run.
std::string_view countColumn(std::uint64_t count, char (&text)[32]) {
  char* end = text + sizeof text;
  char* p = end;
  *--p = ' ';
  do {
    *--p = static_cast<char>('0' + count % 10);
    count /= 10;
  } while (count != 0);
  while (end - p < 6) *--p = ' ';
  return std::string_view(p, static_cast<std::size_t>(end - p));
}

// The written form of an entry as a source for the key comparison, made a few hundred bytes
// at a time: -u with a delimiter compares written forms, and two whole ones of long lines
// would cost twice the longest line.
class WrittenBytes {
 public:
  WrittenBytes(SortMode mode, std::string_view text, std::string_view asRead)
      : mode_(mode), text_(text), asRead_(asRead) {}
  unsigned char next() {
    while (at_ == size_) {
      if (done_ >= text_.size()) return 0;
      const std::size_t size = caretPairSafeLength(text_.substr(done_), sizeof piece_);
      size_ = writtenForm(mode_, text_.substr(done_, size),
                          asRead_.empty() ? asRead_ : asRead_.substr(done_, size), piece_);
      done_ += size;
      at_ = 0;
    }
    return static_cast<unsigned char>(piece_[at_++]);
  }
  void restart() { done_ = at_ = size_ = 0; }

 private:
  SortMode mode_;
  std::string_view text_;
  std::string_view asRead_;
  std::size_t done_ = 0;  // caret bytes made into pieces so far
  std::size_t at_ = 0;
  std::size_t size_ = 0;
  char piece_[256];
};

}  // namespace

EntryWriter makeEntryWriter(const RunSettings& settings, bool gathers) {
  EntryWriter w;
  w.mode = settings.sortMode;
  w.outputMode = settings.outputMode;
  w.delimiter = settings.keyDelimiter;
  w.columnOffset = settings.columnOffset;
  w.lineEnd = settings.lineEnd;
  w.table = settings.table;
  w.converts = hasNotation(w.mode);
  w.convertsNotation = settings.convertsNotation;
  w.target = settings.targetNotation;
  w.marksKeys = settings.marksKeys;
  w.writesHeadings = settings.writesHeadings;
  w.headingRule = headingRuleFor(settings);
  w.headingFormat = settings.headingFormat;
  w.checkKeys = dropsRepeatedKeys(w.outputMode, w.delimiter);
  w.comparesWritten = w.checkKeys && comparesWrittenForm(w.mode);
  w.gathers = gathers;
  if (settings.compare.any() || settings.compare.reverseLetters) w.collator = collatorFor(settings);
  return w;
}

namespace {

// Writes the text in the notation of --to, and the line's end; false when a write failed, or
// with EILSEQ when the notation cannot hold the text, which the reading rules out.
bool writeInTarget(EntryWriter& w, OutputBuffer& out, const WrittenEntry& entry) {
  if (!writeInNotation(w.mode, w.target, entry.text, entry.asRead, w.converted)) {
    out.error = EILSEQ;
    return false;
  }
  w.converted.push_back(w.lineEnd);
  return out.error == 0 && writeBytes(out, w.converted);
}

bool writeTextOnly(EntryWriter& w, OutputBuffer& out, const WrittenEntry& entry);

// With --headings, the heading line before the entry when its heading is not the one before;
// false when a write failed.
bool writeHeadingIfNew(EntryWriter& w, OutputBuffer& out, const WrittenEntry& entry) {
  headingOf(w.headingRule, entry.text, w.nextHeading, w.nextHeadingKey);
  if (w.headed && w.nextHeadingKey == w.headingKey) return true;
  w.headed = true;
  w.headingKey.swap(w.nextHeadingKey);
  // The letter in the output's notation; the format as the user gave it.
  std::string_view letter = w.nextHeading;
  char written[64];
  if (w.convertsNotation) {
    if (!writeInNotation(w.mode, w.target, w.nextHeading, std::string_view(), w.converted)) {
      out.error = EILSEQ;
      return false;
    }
    letter = w.converted;
  } else if (w.converts && w.nextHeading.size() <= sizeof written) {
    letter = std::string_view(written, fromCaretNotation(w.mode, w.nextHeading, written));
  }
  formatHeading(w.headingFormat, letter, w.headingLine);
  w.headingLine.push_back(w.lineEnd);
  return writeBytes(out, w.headingLine);
}

// Writes the text, converted, and the line's end, with --headings after its heading (before the
// count of -k, which writeGroup writes), and with --debug the line of its marks; false when a
// write failed.
// Inlined into each caller: called from the two loops of the writer of every line, it was not,
// and its call took 16 instructions a line of -k on the shuffled list.
[[gnu::always_inline]] inline bool writeText(EntryWriter& w, OutputBuffer& out,
                                             const WrittenEntry& entry) {
  if (!w.marksKeys && !w.writesHeadings) [[likely]]
    return writeTextOnly(w, out, entry);
  if (w.writesHeadings && w.outputMode != OutputMode::Counted && !writeHeadingIfNew(w, out, entry))
    return false;
  if (!writeTextOnly(w, out, entry)) return false;
  if (!w.marksKeys) return true;
  w.marks.clear();
  appendKeyMarks(w.mode, w.convertsNotation ? w.target : w.mode, entry.text, w.columnOffset,
                 w.delimiter, &w.table, w.markedPrefix, w.marks);
  w.marks.push_back(w.lineEnd);
  return writeBytes(out, w.marks);
}

// Writes the text, converted, and the line's end; false when a write failed.
inline bool writeTextOnly(EntryWriter& w, OutputBuffer& out, const WrittenEntry& entry) {
  if (w.convertsNotation) return writeInTarget(w, out, entry);
  const std::string_view text = entry.text;
  if (!w.converts) {
    if (char* room = reserveOutput(out, text.size() + 1)) {
      if (!text.empty()) std::memcpy(room, text.data(), text.size());
      room[text.size()] = w.lineEnd;
      commitOutput(out, text.size() + 1);
      return true;
    }
    return out.error == 0 && writeBytes(out, text) &&
           writeBytes(out, std::string_view(&w.lineEnd, 1));
  }
  // The common case: converted straight into the output buffer.
  if (char* room = reserveOutput(out, text.size() + 1)) {
    const std::size_t n = writtenForm(w.mode, entry, room);
    room[n] = w.lineEnd;
    commitOutput(out, n + 1);
    return true;
  }
  return out.error == 0 && writePieces(w.mode, entry, out) &&
         writeBytes(out, std::string_view(&w.lineEnd, 1));
}

// The written form of a text up to its first control byte, as the letter comparison reads it.
std::string writtenText(SortMode mode, std::string_view text, std::string_view asRead) {
  WrittenBytes bytes(mode, text, asRead);
  std::string written;
  for (unsigned char b = bytes.next(); b >= 0x20; b = bytes.next())
    written.push_back(static_cast<char>(b));
  return written;
}

// Writes one group, shown by its first entry, with its count; false when a write failed.
bool writeGroup(EntryWriter& w, OutputBuffer& out, const WrittenEntry& entry) {
  if (w.checkKeys) {
    // The entry compared stays where it is until the next group has been written: in the
    // store, or in the writer's other held text.
    bool repeats = false;
    // A key a tergo is told by the collator, as one under the comparison's options.
    const bool byCollator = w.collator.options.any() || w.collator.options.reverseLetters;
    if (!w.first) {
      if (w.comparesWritten && byCollator) {
        repeats = compareKeysOf(w.collator, writtenText(w.mode, w.previousText, w.previousAsRead),
                                writtenText(w.mode, entry.text, entry.asRead)) == 0;
      } else if (w.comparesWritten) {
        WrittenBytes before(w.mode, w.previousText, w.previousAsRead);
        WrittenBytes now(w.mode, entry.text, entry.asRead);
        repeats = compareLettersOf(before, now, w.delimiter) == 0;
      } else if (byCollator) {
        repeats = compareKeysOf(w.collator, w.previousText, entry.text) == 0;
      } else {
        repeats = compareKeys(w.mode, w.previousText, entry.text, w.delimiter) == 0;
      }
    }
    w.previousText = entry.text;
    w.previousAsRead = entry.asRead;
    w.first = false;
    if (repeats) return true;
  }
  if (w.outputMode == OutputMode::Counted) {
    if (w.writesHeadings && !writeHeadingIfNew(w, out, entry)) return false;
    const std::string_view count = countColumn(entry.count, w.countText);
    if (!writeBytes(out, count)) return false;
    w.markedPrefix = count.size();
  }
  return writeText(w, out, entry);
}

}  // namespace

bool writeNextEntry(EntryWriter& w, OutputBuffer& out, const WrittenEntry& entry, bool viewsStay) {
  if (w.outputMode == OutputMode::AllLines) return writeText(w, out, entry);
  if (!w.gathers) return writeGroup(w, out, entry);
  if (w.holding && !entry.startsGroup &&
      sameGroup(w.group.text, entry.text,
                GroupRule{w.columnOffset, w.mode, w.delimiter, &w.collator,
                          hasFieldKeys(w.table) ? &w.table : nullptr})) {
    w.group.count += entry.count;
    return true;
  }
  if (w.holding && !writeGroup(w, out, w.group)) return false;
  w.holding = true;
  w.group = entry;
  if (!viewsStay) {
    // The copy of the group before stays: -u with a delimiter compares the next group with it.
    w.heldIndex ^= 1;
    std::string& text = w.heldText[w.heldIndex];
    std::string& asRead = w.heldAsRead[w.heldIndex];
    text.assign(entry.text);
    asRead.assign(entry.asRead);
    w.group.text = text;
    w.group.asRead = asRead;
  }
  return true;
}

bool finishEntries(EntryWriter& w, OutputBuffer& out) {
  if (w.holding) {
    w.holding = false;
    if (!writeGroup(w, out, w.group)) return false;
  }
  return flushOutput(out);
}

namespace {

// Output on threads, in the default mode: pieces of consecutive entries of about this many
// bytes, one a thread at a time, are converted into buffers of their own and written in order.
// A megabyte keeps the buffers of eight threads small beside the store and makes each piece
// one write call.
constexpr std::size_t kOutputPieceBytes = 1 << 20;
// Fewer entries are written on one thread: the threads' start would cost what they save.
constexpr std::uint64_t kThreadedOutputFrom = 1 << 17;
// The buffer of a piece of groups, which goes on to grow its string.
constexpr std::size_t kGroupPieceBuffer = 64 << 10;

struct OutputPiece {
  std::vector<std::pair<const Entry*, const Entry*>> spans;  // consecutive in output order
  std::unique_ptr<char[]> data;
  std::size_t used = 0;
};

// The next entries of the walk that fit in one piece, as spans; false when none are left.
bool fillPiece(SortedCursor& cursor, OutputPiece& piece) {
  piece.spans.clear();
  std::size_t bytes = 0;
  for (std::span<const Entry> ahead; !(ahead = entriesAhead(cursor)).empty();) {
    const Entry* const first = ahead.data();
    const Entry* const end = first + ahead.size();
    const Entry* e = first;
    for (; e < end && bytes + e->text().size() + 1 <= kOutputPieceBytes; ++e)
      bytes += e->text().size() + 1;
    if (e > first) piece.spans.emplace_back(first, e);
    cursor.at += static_cast<std::size_t>(e - first);
    if (e < end) break;  // the piece is full
  }
  return !piece.spans.empty();
}

// Writes the entries of a store of the default mode, each piece converted on a thread; every
// text fits in a piece. False when a write failed.
bool writePiecesOnThreads(const RunContext& context, const EntryStore& store,
                          std::vector<OutputPiece>& pieces, OutputBuffer& out) {
  const SortMode mode = context.settings.sortMode;
  const bool converts = hasNotation(mode);
  const char lineEnd = context.settings.lineEnd;
  SortedCursor cursor = sortedStart(store);
  for (;;) {
    std::size_t filled = 0;
    while (filled < pieces.size() && fillPiece(cursor, pieces[filled])) ++filled;
    if (filled == 0) return true;
    runShares(
        context.workers.get(), filled, [&store, &pieces, mode, converts, lineEnd](std::size_t t) {
          OutputPiece& piece = pieces[t];
          char* const room = piece.data.get();
          std::size_t used = 0;
          for (const auto& [first, end] : piece.spans) {
            for (const Entry* e = first; e < end; ++e) {
              // The texts lie in input order: fetch ahead of the walk through them in output order.
              constexpr std::ptrdiff_t kAhead = 16;
              if (end - e > kAhead) __builtin_prefetch(e[kAhead].data);
              const std::string_view text = e->text();
              if (converts) {
                used += writtenForm(mode, WrittenEntry{text, lineAsRead(store, *e)}, room + used);
              } else {
                if (!text.empty()) std::memcpy(room + used, text.data(), text.size());
                used += text.size();
              }
              room[used++] = lineEnd;
            }
          }
          piece.used = used;
        });
    for (std::size_t t = 0; t < filled; ++t)
      if (!writeBytes(out, std::string_view(pieces[t].data.get(), pieces[t].used))) return false;
    if (filled < pieces.size()) return true;
  }
}

// Output on threads in the merging modes: pieces of whole groups, each written by a writer of
// its own into a buffer of its own, and the buffers written in order. A piece ends only where
// the first chunk of the key changes, which no group spans. Not for -u with a delimiter,
// whose writer compares each group with the one written before it.
struct GroupPiece {
  std::vector<std::pair<const Entry*, const Entry*>> spans;  // consecutive in output order
  std::string bytes;
  int error = 0;
};

// The next entries of the walk, about a piece's bytes of them, up to a change of the key's
// first chunk, as spans; false when none are left.
bool fillGroupPiece(SortedCursor& cursor, GroupPiece& piece) {
  piece.spans.clear();
  piece.bytes.clear();
  std::size_t bytes = 0;
  const Entry* last = nullptr;
  for (std::span<const Entry> ahead; !(ahead = entriesAhead(cursor)).empty();) {
    const Entry* const first = ahead.data();
    const Entry* const end = first + ahead.size();
    const Entry* e = first;
    for (; e < end; ++e) {
      if (bytes >= kOutputPieceBytes && last != nullptr && !sameKeyChunk(*last, *e)) break;
      bytes += e->text().size() + 1;
      last = e;
    }
    if (e > first) piece.spans.emplace_back(first, e);
    cursor.at += static_cast<std::size_t>(e - first);
    if (e < end) break;  // the piece is full
  }
  return !piece.spans.empty();
}

// Writes the entries of a store of a merging mode, a piece of groups on each thread. False
// when a write failed.
bool writeGroupsOnThreads(const RunContext& context, const EntryStore& store, OutputBuffer& out) {
  std::vector<GroupPiece> pieces(context.settings.threads);
  SortedCursor cursor = sortedStart(store);
  for (;;) {
    std::size_t filled = 0;
    while (filled < pieces.size() && fillGroupPiece(cursor, pieces[filled])) ++filled;
    if (filled == 0) return true;
    runShares(context.workers.get(), filled, [&context, &store, &pieces](std::size_t t) {
      GroupPiece& piece = pieces[t];
      OutputBuffer own = makeOutput(-1, kGroupPieceBuffer);
      own.capture = &piece.bytes;
      EntryWriter writer = makeEntryWriter(context.settings, !groupsLines(store));
      const Entry* before = nullptr;
      for (const auto& [first, end] : piece.spans) {
        for (const Entry* e = first; e < end; ++e) {
          // The texts lie in input order: fetch ahead of the walk through them in output order.
          constexpr std::ptrdiff_t kAhead = 16;
          if (end - e > kAhead) __builtin_prefetch(e[kAhead].data);
          const bool startsGroup = before != nullptr && !sameKeyChunk(*before, *e);
          before = e;
          writeNextEntry(
              writer, own,
              WrittenEntry{e->text(), lineAsRead(store, *e), entryCount(store, *e), startsGroup},
              true);
        }
      }
      finishEntries(writer, own);
      piece.error = own.error;
    });
    for (std::size_t t = 0; t < filled; ++t) {
      if (pieces[t].error != 0) {
        out.error = pieces[t].error;
        return false;
      }
      if (!writeBytes(out, pieces[t].bytes)) return false;
    }
    if (filled < pieces.size()) return true;
  }
}

}  // namespace

bool writeEntries(const RunContext& context, const EntryStore& store, bool byteOrderMark,
                  OutputBuffer& out) {
  if (!context.merging && context.settings.threads > 1 && !context.settings.convertsNotation &&
      !context.settings.marksKeys && !context.settings.writesHeadings &&
      entryTotal(store) >= kThreadedOutputFrom && longestText(store) < kOutputPieceBytes) {
    std::vector<OutputPiece> pieces(context.settings.threads);
    for (OutputPiece& piece : pieces) piece.data.reset(new char[kOutputPieceBytes]);
    if (!startOutput(out, context.settings.sortMode, byteOrderMark)) return false;
    return writePiecesOnThreads(context, store, pieces, out) && flushOutput(out);
  }
  // Once the store no longer groups, the entries of one group lie side by side, the first line
  // of the group first, and are gathered as they are written.
  EntryWriter writer = makeEntryWriter(context.settings, context.merging && !groupsLines(store));
  if (context.merging && !writer.checkKeys && !writer.marksKeys && !writer.writesHeadings &&
      context.settings.threads > 1 && entryTotal(store) >= kThreadedOutputFrom) {
    if (!startOutput(out, context.settings.sortMode, byteOrderMark)) return false;
    return writeGroupsOnThreads(context, store, out) && flushOutput(out);
  }
  // Lines of one group have equal keys, and a sorted entry holds the first chunk of its key:
  // entries whose keys differ are of two groups.
  const Entry* before = nullptr;
  const auto writeOne = [&store, &writer, &out, &before](const Entry& entry) {
    const bool startsGroup =
        before != nullptr && (before->key[0] != entry.key[0] || before->key[1] != entry.key[1]);
    before = &entry;
    return writeNextEntry(
        writer, out,
        WrittenEntry{entry.text(), lineAsRead(store, entry), entryCount(store, entry), startsGroup},
        true);
  };
  if (!startOutput(out, context.settings.sortMode, byteOrderMark)) return false;
  if (!context.merging) {
    // Every line, as it is: the path most runs take.
    // Read once, in locals: the writes into the buffer may alias the writer's fields, which
    // were loaded again for every line (eleven instructions a line of the word list).
    // The plain walk, without --to, --debug and --headings, is a loop of its own: the test of
    // each line took 1 instruction a line of the shuffled list.
    const bool plain = !writer.convertsNotation && !writer.marksKeys && !writer.writesHeadings;
    const SortMode mode = writer.mode;
    const char lineEnd = writer.lineEnd;
    const auto writeLines = [&store, &writer, &out, mode, lineEnd](auto plainWalk) {
      return visitEntries(store, [&store, &writer, &out, mode, lineEnd](const Entry& entry) {
        const WrittenEntry written{entry.text(), lineAsRead(store, entry)};
        const std::size_t size = written.text.size();
        if (decltype(plainWalk)::value && size < out.capacity - out.used && out.error == 0) {
          // Room in the buffer for the text and its newline: nothing to write out first.
          char* const room = out.data.get() + out.used;
          const std::size_t n = writtenForm(mode, written, room);
          room[n] = lineEnd;
          out.used += n + 1;
          return true;
        }
        return writeText(writer, out, written);
      });
    };
    const bool written = plain ? writeLines(std::true_type{}) : writeLines(std::false_type{});
    return written && flushOutput(out);
  }
  return visitEntries(store, writeOne) && finishEntries(writer, out);
}

}  // namespace zumedo
