// SPDX-License-Identifier: MIT
// Writing sorted entries in the four output modes, each text back in the notation of the
// input: from a store, on threads for many lines, or one entry at a time from a merge.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "store/entry_store.h"
#include "write/headings.h"
#include "write/output_buffer.h"

namespace zumedo {

// Whether -u with a delimiter compares the texts as written: in the notation of the input for
// the x-convention and FOX, whose texts the weights were made for; in caret form for the
// other modes.
constexpr bool comparesWrittenForm(SortMode mode) {
  return mode == SortMode::XConvention || mode == SortMode::Fox;
}

// One entry on its way out: its caret text, the line as it came when that lost the case of an
// x (empty otherwise), and how many lines it stands for.
struct WrittenEntry {
  std::string_view text;
  std::string_view asRead;
  std::uint64_t count = 1;
  // Known to be of another group than the entry before it (their keys differ), which spares
  // the comparison of their texts.
  bool startsGroup = false;
};

// Writing entries that come in output order, in the output mode: -u with a delimiter leaves
// out an entry whose key repeats the one written before, and with `gathers` the entries of one
// group, which come side by side, are written as one with their counts summed.
struct EntryWriter {
  SortMode mode = SortMode::Caret;
  OutputMode outputMode = OutputMode::AllLines;
  unsigned char delimiter = 0;
  long long columnOffset = 0;
  char lineEnd = '\n';
  TableLayout table;  // the keys of a table, which decide the groups
  bool converts = false;
  // --to: each text is written in `target` through `converted` instead.
  bool convertsNotation = false;
  SortMode target = SortMode::Caret;
  std::string converted;
  // --debug: the marks under each line, after `markedPrefix` columns (the count of -k).
  bool marksKeys = false;
  std::size_t markedPrefix = 0;
  std::string marks;
  // --headings: the heading of the line written last, told by its key, and room for the next.
  bool writesHeadings = false;
  HeadingRule headingRule;
  std::string headingFormat;
  bool headed = false;
  std::string headingKey;
  std::string nextHeading;
  std::string nextHeadingKey;
  std::string headingLine;
  bool checkKeys = false;        // -u with a delimiter
  bool comparesWritten = false;  // and the keys compared are those of the written forms
  bool gathers = false;
  // With the comparison's options or a tergo, the collation whose keys tell groups and
  // repeated keys.
  Collator collator;
  // -u with a delimiter: the entry written last, whose key the next one's is compared with.
  std::string_view previousText;
  std::string_view previousAsRead;
  bool first = true;
  // The group being gathered, shown by its first entry; unless the caller's views stay valid,
  // its texts are copied, by turns into one of two pairs of strings.
  bool holding = false;
  WrittenEntry group;
  std::string heldText[2];
  std::string heldAsRead[2];
  int heldIndex = 0;
  char countText[32];
};

// A writer in the run's output mode.
EntryWriter makeEntryWriter(const RunSettings& settings, bool gathers);
// Writes (or, gathering, holds) the next entry in order; `viewsStay`: its views outlive the
// writer, which they must unless it gathers. False when a write failed (out.error holds the OS
// error).
bool writeNextEntry(EntryWriter& writer, OutputBuffer& out, const WrittenEntry& entry,
                    bool viewsStay);
// Writes the group still held and what is buffered. False when a write failed.
bool finishEntries(EntryWriter& writer, OutputBuffer& out);

// Writes the sorted entries in the output mode, each text back in the notation of the input,
// after a byte-order mark when `byteOrderMark` (startOutput). Returns false when a write failed
// (out.error holds the OS error). Throws std::bad_alloc when its buffers cannot be had: before
// anything is written, but in the merging modes on threads, whose pieces' buffers grow.
bool writeEntries(const RunContext& context, const EntryStore& store, bool byteOrderMark,
                  OutputBuffer& out);

}  // namespace zumedo
