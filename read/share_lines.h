// SPDX-License-Identifier: MIT
// The lines of one share of a block, found and made ready on the share's own thread.
#pragma once

#include <cstddef>

#include "read/line_reader.h"
#include "read/line_step.h"

namespace zumedo {

// Calls onLine(ready) for each line of [begin, end) that is stored, in caret form;
// `inputStart`: the first of them is the input's first line. room(size, RoomFor) gives the
// bytes, kept as long as the share's entries, for what takeLine cannot write over the line.
template <typename Room, typename OnLine>
void forEachShareLine(const LinePlan& plan, char* begin, char* end, bool inputStart,
                      LineFacts& facts, Room&& room, OnLine&& onLine) {
  bool first = inputStart;
  ReadyLine ready;
  for (char* p = begin; p < end;) {
    char* const newline = findNewline(p, end, plan.lineEnd);
    const std::size_t size = static_cast<std::size_t>((newline != nullptr ? newline : end) - p);
    char* const data = p;
    p = newline != nullptr ? newline + 1 : end;
    if (takeLine(plan, facts, first, data, size, room, ready)) onLine(ready);
  }
}

}  // namespace zumedo
