// SPDX-License-Identifier: MIT
// Where records end: at a line's end (a newline, or NUL with -z), and in CSV only at one
// outside quotes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/settings.h"
#include "collation/fields.h"

namespace zumedo {

// Counting off records: how many are still to come, and in CSV where the reading stands.
struct RecordCount {
  std::uint64_t left = 0;
  CsvState state = CsvState::FieldStart;
};

// Reads `bytes` as the continuation of what came before and returns the length of their start
// that holds the last of the records still to come, its `lineEnd` included; npos when it ends
// before it, all of `bytes` then read into `count`.
inline std::size_t endOfRecords(const TableLayout& table, char lineEnd, std::string_view bytes,
                                RecordCount& count) {
  std::size_t at = 0;
  while (count.left > 0) {
    const std::size_t newline = bytes.find(lineEnd, at);
    if (table.csv) count.state = csvStateAfter(table, bytes.substr(at, newline - at), count.state);
    if (newline == std::string_view::npos) return std::string_view::npos;
    at = newline + 1;
    if (table.csv && count.state == CsvState::Quoted) continue;
    count.state = CsvState::FieldStart;
    --count.left;
  }
  return at;
}

// Reads the header's records off the input, into `header`, and leaves the input's offset just
// after them: a file that can seek is read in blocks, a pipe a byte at a time, so that nothing
// after the header is taken from it. The OS error of a failed read, or 0.
int takeHeader(int fd, const RunSettings& settings, std::string& header);

}  // namespace zumedo
