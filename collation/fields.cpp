// SPDX-License-Identifier: MIT
// Cutting lines into fields: by a separator, by blanks, or as CSV.
#include "collation/fields.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/swar.h"

namespace zumedo {

namespace {

bool isFieldBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view separatorOf(const TableLayout& table) {
  return std::string_view(table.separator.data(), table.separatorSize);
}

// Where the next separator at or after `from` begins; npos when there is none. Eight bytes at a
// time: fields are mostly short, and the call of the library's search of each took a tenth of a
// sort of a table of three fields by its second, a byte loop still a tenth.
std::size_t findSeparator(std::string_view line, std::string_view separator, std::size_t from) {
  if (separator.size() != 1) return line.find(separator, from);
  const auto wanted = static_cast<unsigned char>(separator[0]);
  std::size_t i = from;
  for (; i + 8 <= line.size(); i += 8) {
    // A byte of the separator is a zero byte of the difference; the lowest one found is exact.
    const std::uint64_t x = swar::load8(line.data() + i) ^ (swar::kOnes * wanted);
    const std::uint64_t zeros = swar::zeroBytes(x);
    if (zeros != 0) return i + static_cast<std::size_t>(__builtin_ctzll(zeros)) / 8;
  }
  for (; i < line.size(); ++i)
    if (static_cast<unsigned char>(line[i]) == wanted) return i;
  return std::string_view::npos;
}

std::size_t skipBlanks(std::string_view line, std::size_t at) {
  while (at < line.size() && isFieldBlank(line[at])) ++at;
  return at;
}

std::size_t skipNonBlanks(std::string_view line, std::size_t at) {
  while (at < line.size() && !isFieldBlank(line[at])) ++at;
  return at;
}

// The end of the field of CSV that begins at `at`: the separator after it, or the line's end.
std::size_t csvFieldEnd(std::string_view line, std::string_view separator, std::size_t at) {
  if (at < line.size() && line[at] == '"') {
    std::size_t i = at + 1;
    for (;;) {
      const std::size_t quote = line.find('"', i);
      if (quote == std::string_view::npos) return line.size();  // unterminated: the rest
      if (quote + 1 < line.size() && line[quote + 1] == '"') {
        i = quote + 2;
        continue;
      }
      at = quote + 1;
      break;
    }
  }
  const std::size_t end = findSeparator(line, separator, at);
  return end == std::string_view::npos ? line.size() : end;
}

// The end of the walk's field as it stands.
std::size_t fieldEnd(const TableLayout& table, const FieldWalk& walk) {
  if (table.separatorSize == 0) return skipNonBlanks(walk.line, walk.at);
  if (table.csv) return csvFieldEnd(walk.line, separatorOf(table), walk.at);
  const std::size_t end = findSeparator(walk.line, separatorOf(table), walk.at);
  return end == std::string_view::npos ? walk.line.size() : end;
}

}  // namespace

FieldWalk walkFields(const TableLayout& table, std::string_view line) {
  if (table.csv && !line.empty() && line.back() == '\r') line.remove_suffix(1);
  FieldWalk walk;
  walk.line = line;
  if (table.separatorSize == 0) {
    walk.at = skipBlanks(line, 0);
    walk.past = walk.at == line.size();
  }
  return walk;
}

bool moveToField(const TableLayout& table, FieldWalk& walk, std::uint32_t n) {
  if (n < walk.field) walk = walkFields(table, walk.line);
  while (walk.field < n && !walk.past) {
    const std::size_t end = fieldEnd(table, walk);
    if (table.separatorSize == 0) {
      walk.at = skipBlanks(walk.line, end);
      walk.past = walk.at == walk.line.size();
    } else if (end == walk.line.size()) {
      walk.past = true;
    } else {
      walk.at = end + table.separatorSize;
    }
    ++walk.field;
  }
  if (walk.past) walk.field = n;
  return !walk.past;
}

namespace {

// separatedField of a line shorter than eight bytes, by the searches of KeyTexts.
[[gnu::noinline]] std::string_view separatedFieldOfFew(std::string_view line, char separator,
                                                       std::uint32_t n) {
  const std::string_view wanted(&separator, 1);
  std::size_t at = 0;
  for (std::uint32_t field = 1; field < n; ++field) {
    const std::size_t end = findSeparator(line, wanted, at);
    if (end == std::string_view::npos) return std::string_view();
    at = end + 1;
  }
  const std::size_t end = findSeparator(line, wanted, at);
  return line.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
}

}  // namespace

// Eight bytes at a time, the separators of each word taken in turn, the last word the eight
// bytes that end the line less those already read. Two searches, each ending in a loop over
// single bytes, took 75 million instructions and missed 1.27 million branches for the million
// lines of the shuffled words as a table of three fields by its second (callgrind, one
// thread); this takes 105 million and misses 0.26 million, and the sort took 2 to 5 % less
// time on one thread.
std::string_view separatedField(std::string_view line, char separator, std::uint32_t n) {
  if (line.size() < 8) [[unlikely]]
    return separatedFieldOfFew(line, separator, n);
  const std::uint64_t separators = swar::kOnes * static_cast<unsigned char>(separator);
  const std::size_t last = line.size() - 8;
  std::uint32_t left = n;  // the separators up to the end of field n
  std::size_t start = 0;
  std::size_t at = 0;
  std::uint64_t found = swar::zeroBytesExact(swar::load8(line.data()) ^ separators);
  for (;;) {
    for (; found != 0; found &= found - 1) {
      const std::size_t place = at + static_cast<std::size_t>(__builtin_ctzll(found)) / 8;
      if (--left == 0) return std::string_view(line.data() + start, place - start);
      start = place + 1;
    }
    if (at == last) break;
    const std::size_t next = at + 8;
    at = next < last ? next : last;
    found = swar::zeroBytesExact(swar::load8(line.data() + at) ^ separators) &
            (~std::uint64_t{0} << (8 * (next - at)));
  }
  return left == 1 ? std::string_view(line.data() + start, line.size() - start)
                   : std::string_view();
}

std::string_view rawField(const TableLayout& table, const FieldWalk& walk) {
  if (walk.past) return std::string_view();
  return walk.line.substr(walk.at, fieldEnd(table, walk) - walk.at);
}

std::string_view unquotedField(std::string_view raw, std::string& room) {
  if (raw.empty() || raw[0] != '"') return raw;
  const std::size_t close = raw.find('"', 1);
  // Most quoted fields hold no quote and end at their closing one: their content is a view.
  if (close == std::string_view::npos) return raw.substr(1);
  if (close + 1 == raw.size()) return raw.substr(1, close - 1);
  room.clear();
  std::size_t i = 1;
  for (;;) {
    const std::size_t quote = raw.find('"', i);
    if (quote == std::string_view::npos) {
      room.append(raw.substr(i));
      return room;
    }
    room.append(raw.substr(i, quote - i));
    if (quote + 1 < raw.size() && raw[quote + 1] == '"') {
      room.push_back('"');
      i = quote + 2;
      continue;
    }
    // After the closing quote, the bytes up to the separator belong to the field as they stand.
    room.append(raw.substr(quote + 1));
    return room;
  }
}

bool KeyTexts::next(std::string_view& text, bool& descending) {
  if (key_ >= table_.keyCount) return false;
  const FieldKey& key = table_.keys[key_];
  descending = key.descending;
  if (comparesFieldByField(table_)) {
    moveToField(table_, walk_, nextField_);
    const std::string_view raw = rawField(table_, walk_);
    text = table_.csv ? unquotedField(raw, room_) : raw;
    if (nextField_ < key.last) {
      ++nextField_;
      return true;
    }
  } else if (!moveToField(table_, walk_, key.first)) {
    text = std::string_view();
  } else {
    const std::size_t start = walk_.at;
    if (key.last > key.first) moveToField(table_, walk_, key.last);
    const std::size_t end =
        walk_.past ? walk_.line.size() : walk_.at + rawField(table_, walk_).size();
    text = walk_.line.substr(start, end - start);
  }
  ++key_;
  if (key_ < table_.keyCount) nextField_ = table_.keys[key_].first;
  return true;
}

namespace {

// The state after bytes that hold no quote, read from a state outside quotes: that of their
// last character, which a separator or a newline leaves at a field's start and any other in a
// field without quotes.
CsvState stateAfterUnquoted(std::string_view bytes, std::string_view separator, CsvState state) {
  if (bytes.empty()) return state;
  if (bytes.back() == '\n' || (!separator.empty() && bytes.ends_with(separator)))
    return CsvState::FieldStart;
  return CsvState::Bare;
}

}  // namespace

// From quote to quote: only a quote changes the state in quotes, and outside them only the
// last character before a quote tells whether it opens quotes. A separator never holds a quote
// (UTF-8 characters but the quote itself hold no byte 0x22), so none spans two stretches.
CsvState csvStateAfter(const TableLayout& table, std::string_view text, CsvState state) {
  const std::string_view separator = separatorOf(table);
  std::size_t i = 0;
  while (i < text.size()) {
    const void* found = std::memchr(text.data() + i, '"', text.size() - i);
    const std::size_t quote =
        found != nullptr ? static_cast<std::size_t>(static_cast<const char*>(found) - text.data())
                         : text.size();
    if (state == CsvState::Quoted) {
      if (found == nullptr) return state;
      state = CsvState::QuoteInQuoted;
    } else {
      state = stateAfterUnquoted(text.substr(i, quote - i), separator, state);
      if (found == nullptr) return state;
      // A quote at a field's start opens quotes; right after a closing one it is a quote of
      // the content, and the quotes go on; in a field without quotes it is a byte like any.
      if (state != CsvState::Bare) state = CsvState::Quoted;
    }
    i = quote + 1;
  }
  return state;
}

}  // namespace zumedo
