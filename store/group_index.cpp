// SPDX-License-Identifier: MIT
// Finding a line's group by the keyed hash of its bytes, and telling lines of one group apart.
#include "store/group_index.h"

#include <algorithm>
#include <cstring>

#include "base/swar.h"
#include "collation/sortkey.h"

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

bool sameGroup(std::string_view a, std::string_view b, long long columnOffset) {
  if (!sameBody(a, b)) return false;
  return columnOffset <= 0 || sameBody(columnText(a, columnOffset), columnText(b, columnOffset));
}

}  // namespace zumedo
