// SPDX-License-Identifier: MIT
// Finding a line's group by the keyed hash of its bytes, and telling lines of one group apart.
#include "store/group_index.h"

#include <algorithm>
#include <cstring>

#include "base/swar.h"
#include "collation/sortkey.h"

namespace zumedo {

namespace {

// The bytes of a text up to its first control byte: two lines are one entry exactly when
// these agree (and, with a column key, also those of their columns).
std::string_view lineBody(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i)
    if (static_cast<unsigned char>(text[i]) < 0x20) return text.substr(0, i);
  return text;
}

// A slot of the group index: the high half of the group's hash, which a probe compares before
// it looks at the entry, and the entry index + 1; 0 when free.
constexpr std::uint64_t kTagBits = 0xFFFFFFFF00000000ull;
inline std::uint64_t slotOf(std::uint64_t hash, std::size_t entry) {
  return (hash & kTagBits) | (entry + 1);
}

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

}  // namespace

// Lines of one group have equal hashes: the hash is of the bytes that decide whether two lines
// are one entry.
std::uint64_t hashOfGroup(const HashKey& key, std::string_view line, long long columnOffset) {
  std::uint64_t h = groupHash(key, lineBody(line));
  if (columnOffset > 0) {
    const HashKey columnKey{key.k0 ^ 0x9E3779B97F4A7C15ull, key.k1};
    h ^= groupHash(columnKey, lineBody(columnText(line, columnOffset)));
  }
  return h;
}

std::size_t findGroup(GroupIndex& index, std::uint64_t hash, std::string_view line,
                      long long columnOffset, std::size_t& slot) {
  if ((index.hashes.size() + 1) * 2 > index.slots.size()) growIndex(index);
  const std::uint64_t tag = hash & kTagBits;
  const std::size_t mask = index.slots.size() - 1;
  std::size_t s = hash & mask;
  for (; index.slots[s] != 0; s = (s + 1) & mask) {
    const std::uint64_t found = index.slots[s];
    if ((found & kTagBits) != tag) continue;
    const std::size_t e = (found & ~kTagBits) - 1;
    if (index.hashes[e] == hash && sameGroup(index.texts[e], line, columnOffset)) return e;
  }
  slot = s;
  return kNoGroup;
}

void addGroup(GroupIndex& index, std::size_t slot, std::uint64_t hash, std::string_view text,
              std::size_t entry) {
  index.hashes.push_back(hash);
  index.texts.push_back(text);
  index.slots[slot] = slotOf(hash, entry);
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

bool sameGroup(std::string_view a, std::string_view b, long long columnOffset) {
  if (!sameBody(a, b)) return false;
  return columnOffset <= 0 || sameBody(columnText(a, columnOffset), columnText(b, columnOffset));
}

}  // namespace zumedo
