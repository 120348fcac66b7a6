// SPDX-License-Identifier: MIT
// Checking the order of the input, line by line.
#include "run/check_run.h"

#include <new>
#include <string_view>
#include <vector>

#include "collation/sortkey.h"
#include "read/line_reader.h"
#include "read/line_step.h"
#include "write/entry_writer.h"

namespace zumedo {

namespace {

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

// The line before, for the check: its caret form, and the text that -u with a delimiter
// compares (as writeEntries does: the written form for the x-convention and FOX, else the
// caret form).
struct CheckState {
  const RunSettings& settings;
  Collator collator;
  LinePlan plan;
  LineFacts facts;
  CheckOutcome outcome;
  Scratch scratch;
  std::string previous;
  std::string previousCompared;
  std::string compared;
  bool havePrevious = false;
  bool first = true;
  std::uint64_t headerLeft = 0;  // the header's records not yet passed over
};

bool checkLine(CheckState& c, char* data, std::size_t size) {
  const RunSettings& s = c.settings;
  const SortMode mode = s.sortMode;
  ++c.outcome.lineNumber;
  if (c.headerLeft > 0) {
    --c.headerLeft;
    return true;
  }
  // The caret form goes to the scratch: the line as it came stays, for the message and for the
  // written form.
  ReadyLine ready;
  const auto room = [&c](std::size_t bytes, RoomFor) { return c.scratch.room(bytes); };
  if (!takeLine<LineAsCame::Stays>(c.plan, c.facts, c.first, data, size, room, ready)) return true;
  const std::string_view asCame = ready.asRead;
  const std::string_view line = ready.caret;
  const bool checkKeys = dropsRepeatedKeys(s.outputMode, s.keyDelimiter);
  if (checkKeys && comparesWrittenForm(mode)) {
    // The written form: the caret pairs of the input in the notation, the rest as it came.
    c.compared.resize(line.size());
    c.compared.resize(writtenForm(mode, line, asCame, c.compared.data()));
  } else if (checkKeys) {
    c.compared.assign(line);
  }

  if (c.havePrevious) {
    const ComparisonResult order = compareEntries(c.collator, c.previous, line);
    const bool merging = mergesLines(s.outputMode);
    bool disorder = merging ? order >= 0 : order > 0;
    if (!disorder && checkKeys)
      disorder = compareKeysOf(c.collator, c.previousCompared, c.compared) == 0;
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
  dropColumnWhenMerging(s);
  CheckState state{s,     collatorFor(s), linePlanFor(s), {}, {}, Scratch(), {}, {}, {},
                   false, true,           s.headerRecords};
  try {
    std::vector<InputBlock> unused;
    ReadLimits limits;
    limits.lineEnd = s.lineEnd;
    const int error = readLines(
        inputFd, false, limits, unused,
        [&state](char* data, std::size_t size) { return checkLine(state, data, size); },
        [](std::size_t) { return false; }, nullptr, s.table.csv ? &s.table : nullptr);
    if (error != 0) {
      state.outcome.failure = RunFailure::Read;
      state.outcome.error = error;
    }
  } catch (const std::bad_alloc&) {
    state.outcome.failure = RunFailure::Memory;
  } catch (const UnterminatedQuote& quote) {
    state.outcome.failure = RunFailure::UnterminatedQuote;
    state.outcome.lineNumber = quote.line;
  }
  state.outcome.sawUtf8Letters = state.facts.sawUtf8Letters;
  return state.outcome;
}

}  // namespace zumedo
