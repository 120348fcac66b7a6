// SPDX-License-Identifier: MIT
// The fields of a line of a table, and the texts its keys compare: the one place where lines
// are cut into fields, for the comparison, the sort keys and the groups alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/settings.h"

namespace zumedo {

// A walk over the fields of one line, from the first on.
struct FieldWalk {
  std::string_view line;
  std::size_t at = 0;       // where field `field` begins
  std::uint32_t field = 1;  // 1-based
  bool past = false;        // the line has fewer fields than `field`
};

// A walk at the first field of a line. In CSV a carriage return that ends the record belongs
// to no field.
FieldWalk walkFields(const TableLayout& table, std::string_view line);

// Moves the walk to field `n` (back to the line's start first when it is past it); false when
// the line has fewer fields.
bool moveToField(const TableLayout& table, FieldWalk& walk, std::uint32_t n);

// Field `n` (1-based) of a line whose fields a one-byte separator separates, as it stands;
// empty when the line has fewer. One pass over the line: what KeyTexts gives for a key of
// that one field outside CSV.
std::string_view separatedField(std::string_view line, char separator, std::uint32_t n);

// The bytes of the walk's field as they stand, quotes included; empty past the last field.
std::string_view rawField(const TableLayout& table, const FieldWalk& walk);

// The content of a field of CSV as it stands: without its quotes, doubled quotes made single.
// The view is into `raw` when nothing needs rewriting, else into `room`.
std::string_view unquotedField(std::string_view raw, std::string& room);

// Whether the keys compare field by field, rather than the span from a key's first field to its
// last: when a separator in the span would end the comparison (blanks, which hold TAB, or a
// control byte) and in CSV, whose fields are compared without their quotes.
constexpr bool comparesFieldByField(const TableLayout& table) {
  return table.csv || table.separatorSize == 0 ||
         (table.separatorSize == 1 && static_cast<unsigned char>(table.separator[0]) < 0x20);
}

// The texts that the keys of a table compare, in turn: per key, the span of its fields, or
// each of its fields when comparesFieldByField; a field the line lacks is empty.
class KeyTexts {
 public:
  KeyTexts(const TableLayout& table, std::string_view line)
      : table_(table), walk_(walkFields(table, line)), nextField_(table.keys[0].first) {}
  // The next text and whether its key is descending; false after the last.
  bool next(std::string_view& text, bool& descending);

 private:
  const TableLayout& table_;
  FieldWalk walk_;
  std::size_t key_ = 0;
  std::uint32_t nextField_;
  std::string room_;
};

// Where a reader of CSV stands in a record: at a field's start, in a field without quotes, in
// quotes, or just after a quote in quotes (which a second quote makes a quote of the content).
enum class CsvState : std::uint8_t { FieldStart, Bare, Quoted, QuoteInQuoted };

// The state after the bytes of `text`, read from `state` on. A newline read in the state Quoted
// belongs to the record; in any other, it ends it.
CsvState csvStateAfter(const TableLayout& table, std::string_view text, CsvState state);

}  // namespace zumedo
