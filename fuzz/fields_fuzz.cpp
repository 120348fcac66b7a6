// SPDX-License-Identifier: MIT
// Fuzz target: the fields of a table, CSV, and the keys of fields in the comparison, the sort
// keys and the groups.
//
// Input: byte 0 is the separator (0: blanks; any other byte that byte); byte 1's bit 0 asks
// for CSV (a separator of 0 then stands for the comma), bits 1 to 3 for how many keys (one to
// eight); then two bytes a key: its first field (1 to 64, from the byte's low six bits, bit 6
// descending) and how many fields more (0 to 3). The rest is two texts separated by a newline,
// the second taking everything after it (newlines included).
//
// Checked, in every sort mode: the fields that the walk cuts are those of a plain reference
// split (by the separator, by blanks, or by a reader of CSV written byte by byte); the state of
// CSV after a text is the same read in one piece or in two; compareEntries is antisymmetric and
// 0 for a text against itself; the memcmp order of the sort keys is that of compareEntries, and
// the keys have the size sortKeySize gives; sameGroup holds exactly when compareEntries is 0,
// and lines of one group have one hash.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/siphash.h"
#include "check.h"
#include "collation/fields.h"
#include "collation/key_chunk.h"
#include "collation/sortkey.h"
#include "store/group_index.h"

using namespace zumedo;

namespace {

constexpr SortMode kModes[] = {SortMode::Caret,       SortMode::Fox,  SortMode::Bytes,
                               SortMode::XConvention, SortMode::Utf8, SortMode::Latin3};

// The fields of a line as a reference splits them, CSV content unquoted.
std::vector<std::string> referenceFields(const TableLayout& t, std::string_view line) {
  std::vector<std::string> fields;
  if (t.csv) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const char separator = t.separator[0];
    std::string field;
    enum { Start, Bare, Quoted, QuoteInQuoted } state = Start;
    for (const char c : line) {
      if (state != Quoted && c == separator) {
        fields.push_back(field);
        field.clear();
        state = Start;
      } else if (state == Quoted) {
        if (c == '"') {
          state = QuoteInQuoted;
        } else {
          field.push_back(c);
        }
      } else if (state == QuoteInQuoted && c == '"') {
        field.push_back('"');
        state = Quoted;
      } else if (state == Start && c == '"') {
        state = Quoted;
      } else {
        field.push_back(c);
        state = Bare;
      }
    }
    fields.push_back(field);
    return fields;
  }
  if (t.separatorSize == 0) {
    std::string field;
    for (const char c : line) {
      if (c == ' ' || c == '\t') {
        if (!field.empty()) fields.push_back(field);
        field.clear();
      } else {
        field.push_back(c);
      }
    }
    if (!field.empty()) fields.push_back(field);
    return fields;
  }
  std::string field;
  for (const char c : line) {
    if (c == t.separator[0]) {
      fields.push_back(field);
      field.clear();
    } else {
      field.push_back(c);
    }
  }
  fields.push_back(field);
  return fields;
}

void checkFields(const TableLayout& t, std::string_view line) {
  const std::vector<std::string> expected = referenceFields(t, line);
  FieldWalk walk = walkFields(t, line);
  std::string room;
  for (std::uint32_t n = 1; n <= expected.size() + 1; ++n) {
    const bool present = moveToField(t, walk, n);
    FUZZ_CHECK_EQ(present, n <= expected.size());
    const std::string_view raw = rawField(t, walk);
    const std::string_view text = t.csv ? unquotedField(raw, room) : raw;
    FUZZ_CHECK(text == (present ? std::string_view(expected[n - 1]) : std::string_view()));
    if (!t.csv && t.separatorSize == 1) FUZZ_CHECK(separatedField(line, t.separator[0], n) == text);
  }
  // Back to the start from past the end.
  FUZZ_CHECK_EQ(moveToField(t, walk, 1), !expected.empty());
  if (t.csv) {
    const CsvState whole = csvStateAfter(t, line, CsvState::FieldStart);
    for (std::size_t cut = 0; cut <= line.size(); cut += 1 + line.size() / 7) {
      const CsvState first = csvStateAfter(t, line.substr(0, cut), CsvState::FieldStart);
      FUZZ_CHECK(csvStateAfter(t, line.substr(cut), first) == whole);
    }
  }
}

int sign(int x) { return (x > 0) - (x < 0); }

int memcmpOrder(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
  const int r = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
  if (r != 0) return sign(r);
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// The first key chunk of a text is the first 16 bytes of its full key, big-endian, complemented
// in reverse order.
void checkFirstChunk(const Collator& c, std::string_view text) {
  std::uint64_t chunk[2];
  fillKeyChunk(c, text, 0, chunk);
  unsigned char start[16];
  sortKeyBytes(c, text, start, sizeof start);
  for (std::size_t half = 0; half < 2; ++half) {
    std::uint64_t word;
    std::memcpy(&word, start + 8 * half, 8);
    word = __builtin_bswap64(word);
    FUZZ_CHECK(chunk[half] == (c.reverse ? ~word : word));
  }
}

std::vector<unsigned char> keyOf(const Collator& c, std::string_view text) {
  const std::size_t size = sortKeySize(c, text);
  std::vector<unsigned char> key(size + 1);
  FUZZ_CHECK_EQ(writeSortKey(c, text, key.data(), key.size()), size);
  key.resize(size);
  return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  TableLayout table;
  table.csv = (data[1] & 1) != 0;
  if (data[0] != 0 && data[0] != '\n' && !(table.csv && data[0] == '"')) {
    table.separator[0] = static_cast<char>(data[0]);
    table.separatorSize = 1;
  }
  settleSeparator(table);
  const std::size_t keys = 1 + ((data[1] >> 1) & 7);
  std::size_t at = 2;
  for (std::size_t k = 0; k < keys && at + 1 < size; ++k, at += 2) {
    FieldKey& key = table.keys[table.keyCount++];
    key.first = 1 + (data[at] & 0x3F);
    key.descending = (data[at] & 0x40) != 0;
    key.last = key.first + (data[at + 1] & 3);
  }
  if (table.keyCount == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + at, size - at);
  const std::size_t newline = rest.find('\n');
  const std::string a(rest.substr(0, newline));
  const std::string b(newline == std::string_view::npos ? std::string_view()
                                                        : rest.substr(newline + 1));
  checkFields(table, a);
  checkFields(table, b);
  const HashKey hashKey{0x0123456789ABCDEFull, 0xFEDCBA9876543210ull};
  for (const SortMode mode : kModes) {
    for (int variant = 0; variant < 4; ++variant) {
      RunSettings settings;
      settings.sortMode = mode;
      settings.reverse = (variant & 1) != 0;
      settings.compare.reverseLetters = (variant & 2) != 0;
      settings.table = table;
      const Collator c = collatorFor(settings);
      const int ab = compareEntries(c, a, b);
      FUZZ_CHECK(ab >= -1 && ab <= 1);
      FUZZ_CHECK_EQ(compareEntries(c, b, a), -ab);
      FUZZ_CHECK_EQ(compareEntries(c, a, a), 0);
      FUZZ_CHECK_EQ(memcmpOrder(keyOf(c, a), keyOf(c, b)), ab);
      checkFirstChunk(c, a);
      checkFirstChunk(c, b);
      const GroupRule rule = groupRuleFor(settings, c);
      FUZZ_CHECK_EQ(sameGroup(a, b, rule), ab == 0);
      if (ab == 0) FUZZ_CHECK(hashOfGroup(hashKey, a, rule) == hashOfGroup(hashKey, b, rule));
    }
  }
  return 0;
}
