// SPDX-License-Identifier: MIT
// The one step every line of the input goes through, whichever way it is read (on one
// thread into the store, on threads into shares, or for the check): the byte-order mark of the
// input's first line, blank lines, the hint that UTF-8 letters were seen, the copy of an
// x-convention line whose upper-case X its caret form loses, and the caret form itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/byte_order_mark.h"
#include "base/settings.h"
#include "notation/notation.h"
#include "notation/to_notation.h"

namespace zumedo {

// What the reading of a run does with each line.
struct LinePlan {
  SortMode mode = SortMode::Caret;
  bool lookForUtf8Letters = false;
  char lineEnd = '\n';
  // --to: every line is counted, and the first that the notation cannot hold is noted.
  bool checksTarget = false;
  SortMode target = SortMode::Caret;
};

inline LinePlan linePlanFor(const RunSettings& settings) {
  return LinePlan{settings.sortMode, settings.lookForUtf8Letters, settings.lineEnd,
                  settings.convertsNotation, settings.targetNotation};
}

// Whether the line as it came must stay as it is (the check names it and compares its
// written form): its caret form then always goes to the room of the caller. A parameter of
// the step's code rather than of the plan, so that the reading of a sort does not test it at
// every line.
enum class LineAsCame { MayChange, Stays };

// What the lines read so far have shown.
struct LineFacts {
  bool byteOrderMark = false;   // the input began with one, which belongs to no line
  bool sawUtf8Letters = false;  // with lookForUtf8Letters
  // With checksTarget: the lines taken, blank ones too, and the number of the first that the
  // target notation cannot hold (0: none).
  std::uint64_t lines = 0;
  std::uint64_t unfitLine = 0;
};

// Adds what the lines of a share showed to what those before it did.
inline void addFacts(LineFacts& facts, const LineFacts& share) {
  facts.sawUtf8Letters = facts.sawUtf8Letters || share.sawUtf8Letters;
  if (facts.unfitLine == 0 && share.unfitLine != 0) facts.unfitLine = facts.lines + share.unfitLine;
  facts.lines += share.lines;
}

// Notes the line just counted when the target notation cannot hold it.
inline void checkTarget(const LinePlan& plan, LineFacts& facts, std::string_view caret) {
  if (facts.unfitLine == 0 && !fitsNotation(plan.mode, plan.target, caret))
    facts.unfitLine = facts.lines;
}

// A line ready to store: its caret form, and the line as it came when that form lost the case
// of an upper-case X (else empty).
struct ReadyLine {
  std::string_view caret;
  std::string_view asRead;
  bool caretInRoom = false;  // the caret form was written to room(), not over the line
};

// What room() is asked for.
enum class RoomFor { CaretForm, LineAsRead };

inline bool isBlank(const char* data, std::size_t size) {
  return size == 0 || (size == 1 && data[0] == '\r');
}

// Takes off a byte-order mark at the start of the first line of UTF-8 input; true when there
// was one.
inline bool takeByteOrderMark(SortMode mode, char*& data, std::size_t& size) {
  if (mode != SortMode::Utf8 || std::string_view(data, size).substr(0, 3) != kByteOrderMark)
    return false;
  data += 3;
  size -= 3;
  return true;
}

// Takes the line [data, data + size) without its newline; `first` is set for the input's first
// line and cleared here. False for a blank line, which is neither stored nor counted. The caret
// form is written over the line where it is never longer, else to room(size, RoomFor::CaretForm),
// which gives bytes that the caller keeps as long as the line; the copy of the line as it came
// goes to room(size, RoomFor::LineAsRead).
template <LineAsCame kLineAsCame = LineAsCame::MayChange, typename Room>
[[gnu::always_inline]] inline bool takeLine(const LinePlan& plan, LineFacts& facts, bool& first,
                                            char* data, std::size_t size, Room&& room,
                                            ReadyLine& ready) {
  const SortMode mode = plan.mode;
  if (plan.checksTarget) ++facts.lines;
  if (first) {
    first = false;
    facts.byteOrderMark = takeByteOrderMark(mode, data, size);
  }
  if (isBlank(data, size)) return false;
  if (plan.lookForUtf8Letters && !facts.sawUtf8Letters)
    facts.sawUtf8Letters = holdsUtf8Letter(std::string_view(data, size));
  const std::string_view line(data, size);
  if constexpr (kLineAsCame == LineAsCame::Stays) {
    ready.asRead = line;
    ready.caretInRoom = false;
    if (!hasNotation(mode)) {
      ready.caret = line;
    } else {
      char* const out =
          room(caretFormGrows(mode) ? caretFormSize(mode, line) : size, RoomFor::CaretForm);
      ready.caret = std::string_view(out, toCaretNotation(mode, line, out));
      ready.caretInRoom = true;
    }
    if (plan.checksTarget) checkTarget(plan, facts, ready.caret);
    return true;
  }
  ready.asRead = std::string_view();
  ready.caretInRoom = false;
  // The caret form loses the case of an upper-case X: the line as it came is kept.
  if (mode == SortMode::XConvention && holdsUpperCaseXPair(line)) {
    char* const copy = room(size, RoomFor::LineAsRead);
    std::memcpy(copy, data, size);
    ready.asRead = std::string_view(copy, size);
  }
  if (caretFormGrows(mode)) {
    const std::size_t caretSize = caretFormSize(mode, line);
    if (caretSize != size) {
      char* const out = room(caretSize, RoomFor::CaretForm);
      ready.caret = std::string_view(out, toCaretNotation(mode, line, out));
      ready.caretInRoom = true;
      if (plan.checksTarget) checkTarget(plan, facts, ready.caret);
      return true;
    }
    ready.caret = line;  // no letter of the notation: the caret form is the line
    if (plan.checksTarget) checkTarget(plan, facts, ready.caret);
    return true;
  }
  if (hasNotation(mode)) {
    ready.caret = std::string_view(data, toCaretNotation(mode, line, data));  // never longer
  } else {
    ready.caret = line;
  }
  if (plan.checksTarget) checkTarget(plan, facts, ready.caret);
  return true;
}

}  // namespace zumedo
