// SPDX-License-Identifier: MIT
// The index of the merging modes' groups: lines of one group are found by a keyed hash of
// the bytes that decide whether two lines are one entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/pod_array.h"
#include "base/siphash.h"

namespace zumedo {

// Open-addressing index of the merging modes' groups, by a keyed hash of their lines.
struct GroupIndex {
  std::vector<std::uint64_t> slots;   // the hash's high half and the entry index + 1; 0: free
  PodArray<std::uint64_t> hashes;     // per entry index
  PodArray<std::string_view> texts;   // per entry index
};

// The hash of a line's group: of its bytes up to the first control byte, and with a column
// (columnOffset above 0) of those of its column as well.
std::uint64_t hashOfGroup(const HashKey& key, std::string_view line, long long columnOffset);

// The entry index of the group with this hash that `line` is a line of; kNoGroup when there is
// none, and `slot` is then where a new group goes. The index has room for one more group.
constexpr std::size_t kNoGroup = SIZE_MAX;
std::size_t findGroup(GroupIndex& index, std::uint64_t hash, std::string_view line,
                      long long columnOffset, std::size_t& slot);
// A new group at the `slot` that findGroup gave, for entry `entry`.
void addGroup(GroupIndex& index, std::size_t slot, std::uint64_t hash, std::string_view text,
              std::size_t entry);

// Whether two texts are lines of one group: equal up to their first control byte, and with a
// column (columnOffset above 0) so are their columns.
bool sameGroup(std::string_view a, std::string_view b, long long columnOffset);

}  // namespace zumedo
