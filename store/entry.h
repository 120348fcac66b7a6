// SPDX-License-Identifier: MIT
// The record of one stored line (an entry), and the bytes that entries' texts live in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

namespace zumedo {

// A text of 2^32 - 1 bytes or more, which an entry reaches through this record.
struct LongText {
  const char* data;
  std::uint64_t size;
};
constexpr std::uint32_t kLongTextSize = 0xFFFFFFFFu;
static_assert(kLongTextSize == std::numeric_limits<std::uint32_t>::max(),
              "only a size that no 32-bit size can hold marks a long text");

// One line, or in the merging modes one group of equal lines shown by its first line, with
// the part of its sort key that the next sorting step looks at. 32 bytes, so that the radix
// sort moves few; the rare text too long for a 32-bit size is reached through a LongText.
struct Entry {
  std::uint64_t key[2];  // sixteen bytes of the sort key, big-endian, inverted for reverse order
  const char* data;      // caret form, or a LongText when size is kLongTextSize
  std::uint32_t size;
  std::uint32_t index;  // input order: the last tie-break, and the slot of the count
  std::string_view text() const {
    if (size != kLongTextSize) [[likely]]
      return std::string_view(data, size);
    const auto* longText = reinterpret_cast<const LongText*>(data);
    return std::string_view(longText->data, longText->size);
  }
};

// Whether two entries have the same first sixteen bytes of their keys.
inline bool sameKeyChunk(const Entry& a, const Entry& b) {
  return a.key[0] == b.key[0] && a.key[1] == b.key[1];
}

// The radix passes move whole entries: two fit a cache line.
static_assert(sizeof(Entry) == 32 && alignof(Entry) == 8, "an entry is 32 bytes");

// An entry before its key is made, in half the memory: its text and its index.
struct UnkeyedEntry {
  const char* data;
  std::uint32_t size;
  std::uint32_t index;
};
static_assert(sizeof(void*) != 8 || sizeof(UnkeyedEntry) == sizeof(Entry) / 2,
              "an unkeyed entry is half an entry where pointers take 8 bytes");

// Bytes that live as long as the store: copies of texts, handed out in large chunks.
struct TextArena {
  std::vector<std::unique_ptr<char[]>> chunks;
  char* next = nullptr;
  std::size_t left = 0;
  std::size_t held = 0;  // the bytes of all chunks
};

}  // namespace zumedo
