// SPDX-License-Identifier: MIT
// The index of the merging modes' groups: lines of one group are found by a keyed hash of
// the bytes that decide whether two lines are one entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/pod_array.h"
#include "base/settings.h"
#include "base/siphash.h"
#include "collation/sortkey.h"
#include "collation/unicode_order.h"
#include "collation/weights.h"

namespace zumedo {

// Open-addressing index of the merging modes' groups, by a keyed hash of their lines.
struct GroupIndex {
  std::vector<std::uint64_t> slots;  // the hash's high half and the entry index + 1; 0: free
  PodArray<std::uint64_t> hashes;    // per entry index
  PodArray<std::string_view> texts;  // per entry index
};

// What makes two lines one group: their bodies, their columns when columnOffset is above 0,
// and in -e and -l the order beyond ASCII, whose letters end at the delimiter.
// With any of the comparison's options on, lines of one group are those whose keys under the
// options are equal (`collator`, which the rule's user keeps, makes them). With the keys of a
// table (`table`, which outlives the rule), the texts of its keys instead of the line.
struct GroupRule {
  long long columnOffset = 0;
  SortMode mode = SortMode::Caret;
  unsigned char delimiter = 0;
  const Collator* collator = nullptr;  // only read with its options on
  const TableLayout* table = nullptr;  // null or without keys: the whole line
};

inline GroupRule groupRuleFor(const RunSettings& s, const Collator& collator) {
  return GroupRule{s.columnOffset, s.sortMode, s.keyDelimiter, &collator,
                   hasFieldKeys(s.table) ? &s.table : nullptr};
}

// Whether two texts are lines of one group: equal up to their first control byte, and with a
// column (columnOffset above 0) so are their columns; in -e and -l, also lines whose bytes
// differ but which are equal in every level of the order beyond ASCII, as canonically
// equivalent lines are.
bool sameGroup(std::string_view a, std::string_view b, const GroupRule& rule);

// Whether the rule groups lines by their keys under the comparison's options.
inline bool groupsByOptionKey(const GroupRule& rule) {
  return rule.collator != nullptr && rule.collator->options.any();
}
// The hash of a text's key under the comparison's options.
std::uint64_t hashOfOptionKey(const HashKey& key, const Collator& collator, std::string_view text);

// The hash of the canonical decomposition of a text's body, for -e and -l.
std::uint64_t hashOfCanonicalBody(const HashKey& key, SortMode mode, std::string_view text);

// The hash of the texts of a table's keys, each in turn as hashOfBody gives it (hashOfOptionKey
// with the comparison's options on).
std::uint64_t hashOfFieldKeys(const HashKey& key, std::string_view line, const GroupRule& rule);

// Doubles the slots of the index and places its groups in them again.
void growIndex(GroupIndex& index);

// The lookups below are inline: they are steps of every line of the merging modes.

// The hash of a line's group: of its body (of its canonical decomposition in -e and -l, where
// it holds more than ASCII), and with a column (columnOffset above 0) of that of its column as
// well. Lines of one group have equal hashes.
inline std::uint64_t hashOfBody(const HashKey& key, SortMode mode, std::string_view text) {
  const std::string_view body = lineBody(text);
  if (readsCharacters(mode) && holdsByteBeyondAscii(body))
    return hashOfCanonicalBody(key, mode, body);
  return groupHash(key, body);
}

inline std::uint64_t hashOfGroup(const HashKey& key, std::string_view line, const GroupRule& rule) {
  if (rule.table != nullptr) [[unlikely]]
    return hashOfFieldKeys(key, line, rule);
  const long long columnOffset = rule.columnOffset;
  const SortMode mode = rule.mode;
  const bool optionKeys = groupsByOptionKey(rule);
  std::uint64_t h =
      optionKeys ? hashOfOptionKey(key, *rule.collator, line) : hashOfBody(key, mode, line);
  if (columnOffset > 0) {
    const HashKey columnKey{key.k0 ^ 0x9E3779B97F4A7C15ull, key.k1};
    const std::string_view column = columnText(line, columnOffset);
    h ^= optionKeys ? hashOfOptionKey(columnKey, *rule.collator, column)
                    : hashOfBody(columnKey, mode, column);
  }
  return h;
}

// A slot of the group index: the high half of the group's hash, which a probe compares before
// it looks at the entry, and the entry index + 1; 0 when free.
constexpr std::uint64_t kTagBits = 0xFFFFFFFF00000000ull;
inline std::uint64_t slotOf(std::uint64_t hash, std::size_t entry) {
  return (hash & kTagBits) | (entry + 1);
}

// The entry index of the group with this hash that `line` is a line of; kNoGroup when there is
// none, and `slot` is then where a new group goes. The index has room for one more group.
constexpr std::size_t kNoGroup = SIZE_MAX;
inline std::size_t findGroup(GroupIndex& index, std::uint64_t hash, std::string_view line,
                             const GroupRule& rule, std::size_t& slot) {
  if ((index.hashes.size() + 1) * 2 > index.slots.size()) growIndex(index);
  const std::uint64_t tag = hash & kTagBits;
  const std::size_t mask = index.slots.size() - 1;
  std::size_t s = hash & mask;
  for (; index.slots[s] != 0; s = (s + 1) & mask) {
    const std::uint64_t found = index.slots[s];
    if ((found & kTagBits) != tag) continue;
    const std::size_t e = (found & ~kTagBits) - 1;
    if (index.hashes[e] == hash && sameGroup(index.texts[e], line, rule)) return e;
  }
  slot = s;
  return kNoGroup;
}

// A new group at the `slot` that findGroup gave, for entry `entry`.
inline void addGroup(GroupIndex& index, std::size_t slot, std::uint64_t hash, std::string_view text,
                     std::size_t entry) {
  index.hashes.push_back(hash);
  index.texts.push_back(text);
  index.slots[slot] = slotOf(hash, entry);
}

}  // namespace zumedo
