// SPDX-License-Identifier: MIT
// Finding a line's group by the keyed hash of its bytes, and telling lines of one group apart.
#include "store/group_index.h"

#include <algorithm>
#include <array>
#include <memory_resource>
#include <cstring>

#include "base/swar.h"
#include "collation/sortkey.h"
#include "collation/unicode_order.h"

namespace zumedo {

void growIndex(GroupIndex& index) {
  const std::size_t size = index.slots.empty() ? 1024 : index.slots.size() * 2;
  std::vector<std::uint64_t> slots(size, 0);
  const std::size_t mask = size - 1;
  for (std::size_t e = 0; e < index.hashes.size(); ++e) {
    std::size_t s = index.hashes[e] & mask;
    while (slots[s] != 0) s = (s + 1) & mask;
    slots[s] = slotOf(index.hashes[e], e);
  }
  index.slots.swap(slots);
}

namespace {

// Whether any of the first `size` bytes is a control byte, eight at a time.
bool holdsControlByte(const char* bytes, std::size_t size) {
  using swar::kOnes;
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    if (((word - kOnes * 0x20) & ~word & (kOnes * 0x80)) != 0) return true;
  }
  for (; i < size; ++i)
    if (static_cast<unsigned char>(bytes[i]) < 0x20) return true;
  return false;
}

// lineBody(a) == lineBody(b), found from where the two texts first differ: a control byte
// before it ends both bodies alike; else both must end there. Called for every line that is
// merged and every entry written in the merging modes, where the bodies' own scans and their
// comparison took a tenth of a run.
bool sameBody(std::string_view a, std::string_view b) {
  const std::size_t same = commonStart(a, b, std::max(a.size(), b.size()));
  if (holdsControlByte(a.data(), same)) return true;
  const auto endsThere = [same](std::string_view t) {
    return same == t.size() || static_cast<unsigned char>(t[same]) < 0x20;
  };
  return endsThere(a) && endsThere(b);
}

}  // namespace

namespace {

// In -e and -l a line is also one entry with a line whose bytes differ but which is equal to
// it in every level of the order, as canonically equivalent lines are.
bool sameBodyOf(const GroupRule& rule, std::string_view a, std::string_view b) {
  if (sameBody(a, b)) return true;
  if (groupsByOptionKey(rule)) return compareOptionKeys(*rule.collator, a, b) == 0;
  return readsCharacters(rule.mode) && (holdsByteBeyondAscii(a) || holdsByteBeyondAscii(b)) &&
         compareUnicode(rule.mode, a, b, rule.delimiter, UnicodeLevels::Line) == 0;
}

}  // namespace

bool sameGroup(std::string_view a, std::string_view b, const GroupRule& rule) {
  if (rule.table != nullptr) {
    KeyTexts textsOfA(*rule.table, a);
    KeyTexts textsOfB(*rule.table, b);
    std::string_view x;
    std::string_view y;
    bool descending = false;
    while (textsOfA.next(x, descending) && textsOfB.next(y, descending))
      if (!sameBodyOf(rule, x, y)) return false;
    return true;
  }
  if (!sameBodyOf(rule, a, b)) return false;
  return rule.columnOffset <= 0 ||
         sameBodyOf(rule, columnText(a, rule.columnOffset), columnText(b, rule.columnOffset));
}

std::uint64_t hashOfOptionKey(const HashKey& key, const Collator& collator, std::string_view text) {
  // The keys of most lines fit on the stack.
  unsigned char room[256];
  const std::size_t size = putOptionKey(collator, text, room, sizeof room);
  if (size != SIZE_MAX)
    return groupHash(key, std::string_view(reinterpret_cast<const char*>(room), size));
  std::array<std::byte, 1024> bytes;
  std::pmr::monotonic_buffer_resource arena(bytes.data(), bytes.size());
  std::pmr::vector<unsigned char> optionKey(&arena);
  appendOptionKey(collator, text, optionKey);
  return groupHash(
      key, std::string_view(reinterpret_cast<const char*>(optionKey.data()), optionKey.size()));
}

std::uint64_t hashOfFieldKeys(const HashKey& key, std::string_view line, const GroupRule& rule) {
  KeyTexts texts(*rule.table, line);
  std::string_view text;
  bool descending = false;
  std::uint64_t h = 0;
  HashKey textKey = key;
  const bool optionKeys = groupsByOptionKey(rule);
  // Each text under a key of its own: equal fields in other places give other hashes.
  while (texts.next(text, descending)) {
    h ^= optionKeys ? hashOfOptionKey(textKey, *rule.collator, text)
                    : hashOfBody(textKey, rule.mode, text);
    textKey.k0 += 0x9E3779B97F4A7C15ull;
  }
  return h;
}

std::uint64_t hashOfCanonicalBody(const HashKey& key, SortMode mode, std::string_view text) {
  std::array<std::byte, 1024> bytes;
  std::pmr::monotonic_buffer_resource arena(bytes.data(), bytes.size());
  std::pmr::vector<unsigned char> body(&arena);
  appendCanonicalBody(mode, text, body);
  return groupHash(key, std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
}

}  // namespace zumedo
