// SPDX-License-Identifier: MIT
// The marks of --debug, from the spans of a line that its comparison reads.
#include "write/key_marks.h"

#include <algorithm>
#include <vector>

#include "collation/fields.h"
#include "collation/weights.h"

namespace zumedo {

namespace {

// A span of bytes of a line that its comparison reads.
struct ComparedSpan {
  std::size_t start;
  std::size_t end;
};

// The bytes from `start` up to the first control byte or the delimiter of `text`'s line.
ComparedSpan spanUpToEnd(std::string_view line, std::size_t start, std::size_t limit,
                         unsigned char delimiter) {
  std::size_t end = start;
  while (end < limit && static_cast<unsigned char>(line[end]) >= 0x20 &&
         (delimiter == 0 || static_cast<unsigned char>(line[end]) != delimiter))
    ++end;
  return ComparedSpan{start, end};
}

// The spans that the comparison of `caret` reads: from the column on, or with the keys of a
// table each key's text up to its first control byte (a text rewritten from the quotes of CSV
// marks its field's bytes between them).
std::vector<ComparedSpan> comparedSpans(std::string_view caret, long long columnOffset,
                                        unsigned char delimiter, const TableLayout* table) {
  std::vector<ComparedSpan> spans;
  const std::size_t size = caret.size();
  if (table == nullptr || !hasFieldKeys(*table)) {
    const std::size_t start =
        columnOffset > 0 ? std::min<std::size_t>(static_cast<std::size_t>(columnOffset), size) : 0;
    spans.push_back(spanUpToEnd(caret, start, size, delimiter));
    return spans;
  }
  KeyTexts texts(*table, caret);
  std::string_view text;
  bool descending = false;
  while (texts.next(text, descending)) {
    const char* const lineStart = caret.data();
    if (text.data() >= lineStart && text.data() + text.size() <= lineStart + size) {
      const auto start = static_cast<std::size_t>(text.data() - lineStart);
      spans.push_back(spanUpToEnd(caret, start, start + text.size(), 0));
    }
  }
  if (spans.empty()) spans.push_back(ComparedSpan{size, size});
  return spans;
}

}  // namespace

void appendKeyMarks(SortMode mode, SortMode written, std::string_view caret, long long columnOffset,
                    unsigned char delimiter, const TableLayout* table, std::size_t prefix,
                    std::string& marks) {
  const std::size_t size = caret.size();
  const std::vector<ComparedSpan> spans = comparedSpans(caret, columnOffset, delimiter, table);
  const auto compared = [&spans](std::size_t from, std::size_t to) {
    for (const ComparedSpan& span : spans)
      if (from < span.end && to > span.start) return true;
    return false;
  };
  const std::size_t start = spans.front().start;
  marks.append(prefix, ' ');
  // Characters: a caret pair of a letter mode, a byte of a one-byte character set, or a
  // character of UTF-8, whose continuation bytes take no column.
  const bool pairs = mode != SortMode::Bytes;
  const bool pairIsTwo = written == SortMode::Caret || written == SortMode::XConvention;
  const bool oneByteCharacters = mode == SortMode::Fox || mode == SortMode::Latin3;
  std::size_t keyMarksEnd = marks.size();       // past the last ^, after which nothing is written
  std::size_t keyStartsAt = std::string::npos;  // the column where the key starts
  bool anyMarked = false;
  for (std::size_t i = 0; i < size;) {
    const auto b = static_cast<unsigned char>(caret[i]);
    std::size_t units = 1;
    std::size_t columns = 1;
    if (pairs && i + 1 < size && caret[i + 1] == '^' && takesSupersign(b)) {
      units = 2;
      columns = pairIsTwo ? 2 : 1;
    } else if (b >= 0x80 && !oneByteCharacters) {
      while (i + units < size && (static_cast<unsigned char>(caret[i + units]) & 0xC0) == 0x80)
        ++units;
    }
    if (i + units > start && keyStartsAt == std::string::npos) keyStartsAt = marks.size();
    const bool inKey = compared(i, i + units);
    marks.append(columns, inKey ? '^' : b == '\t' ? '\t' : ' ');
    if (inKey) {
      keyMarksEnd = marks.size();
      anyMarked = true;
    }
    i += units;
  }
  if (!anyMarked) {
    // No byte compared: a note where the key would start.
    marks.resize(keyStartsAt != std::string::npos ? keyStartsAt : marks.size());
    marks += "^ malplena sxlosilo";
    return;
  }
  marks.resize(keyMarksEnd);
}

}  // namespace zumedo
