// SPDX-License-Identifier: MIT
// The lines of one share of a block, found and made ready on the share's own thread.
#pragma once

#include <cstddef>
#include <string_view>

#include "collation/fields.h"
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

// forEachShareLine for the records of CSV, from a record's start: a line's end in quotes
// belongs to its record.
template <typename Room, typename OnLine>
void forEachShareRecord(const TableLayout& csv, const LinePlan& plan, char* begin, char* end,
                        bool inputStart, LineFacts& facts, Room&& room, OnLine&& onLine) {
  bool first = inputStart;
  ReadyLine ready;
  for (char* p = begin; p < end;) {
    CsvState state = CsvState::FieldStart;
    char* scan = p;
    char* recordEnd = end;
    for (;;) {
      char* const newline = findNewline(scan, end, plan.lineEnd);
      char* const stop = newline != nullptr ? newline : end;
      state =
          csvStateAfter(csv, std::string_view(scan, static_cast<std::size_t>(stop - scan)), state);
      if (newline == nullptr || state != CsvState::Quoted) {
        recordEnd = stop;
        break;
      }
      scan = newline + 1;
    }
    char* const data = p;
    p = recordEnd < end ? recordEnd + 1 : end;
    if (takeLine(plan, facts, first, data, static_cast<std::size_t>(recordEnd - data), room, ready))
      onLine(ready);
  }
}

}  // namespace zumedo
