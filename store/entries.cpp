// Storing, grouping and ordering the entries.
#include "store/entries.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "collation/sortkey.h"

namespace zumedo {

std::int64_t headwordCount = 0;
std::int64_t wordCount = 0;

namespace {

constexpr std::size_t kArenaChunk = 1 << 20;
// Key chunks sorted by radix before two entries are compared by their texts.
constexpr std::size_t kRadixChunks = 8;
constexpr std::size_t kSmallRange = 48;

// The bytes of a text up to its first control byte: two lines are one entry exactly when
// these agree (and, with a column key, also those of their columns).
std::string_view lineBody(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i)
    if (static_cast<unsigned char>(text[i]) < 0x20) return text.substr(0, i);
  return text;
}

std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
  h ^= v;
  h *= 0x9E3779B97F4A7C15ull;
  return h ^ (h >> 29);
}

std::uint64_t hashBytes(std::uint64_t h, std::string_view bytes) {
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t v;
    std::memcpy(&v, bytes.data() + i, 8);
    h = mix(h, v);
  }
  std::uint64_t tail = 0;
  if (i < bytes.size()) std::memcpy(&tail, bytes.data() + i, bytes.size() - i);
  return mix(h, tail ^ (static_cast<std::uint64_t>(bytes.size()) << 56));
}

std::uint64_t groupHash(std::string_view line, long long columnOffset) {
  std::uint64_t h = hashBytes(0x243F6A8885A308D3ull, lineBody(line));
  if (columnOffset > 0) h = hashBytes(h, lineBody(columnText(line, columnOffset)));
  return h;
}

bool sameGroup(std::string_view a, std::string_view b, long long columnOffset) {
  if (lineBody(a) != lineBody(b)) return false;
  return columnOffset <= 0 ||
         lineBody(columnText(a, columnOffset)) == lineBody(columnText(b, columnOffset));
}

void growIndex(GroupIndex& index) {
  const std::size_t size = index.slots.empty() ? 1024 : index.slots.size() * 2;
  std::vector<std::uint32_t> slots(size, 0);
  const std::size_t mask = size - 1;
  for (std::size_t e = 0; e < index.hashes.size(); ++e) {
    std::size_t s = index.hashes[e] & mask;
    while (slots[s] != 0) s = (s + 1) & mask;
    slots[s] = static_cast<std::uint32_t>(e + 1);
  }
  index.slots.swap(slots);
}

std::uint64_t keyPrefix(const RunSettings& s, std::string_view text) {
  const std::uint64_t prefix = sortKeyPrefix(s.sortMode, text, s.columnOffset);
  return s.reverse ? ~prefix : prefix;
}

void addEntry(EntryTree& tree, std::string_view text, const RunSettings& settings) {
  if (tree.entries.size() >= 0xFFFFFFFFu || text.size() > 0xFFFFFFFFu) throw std::bad_alloc();
  tree.entries.push_back(EntryNode{keyPrefix(settings, text), text.data(),
                                   static_cast<std::uint32_t>(text.size()),
                                   static_cast<std::uint32_t>(tree.entries.size())});
  tree.longestText = std::max(tree.longestText, text.size());
}

void insertMerging(EntryTree& tree, std::string_view line, const RunSettings& settings) {
  GroupIndex& index = tree.groups;
  if ((index.hashes.size() + 1) * 2 > index.slots.size()) growIndex(index);
  const std::uint64_t hash = groupHash(line, settings.columnOffset);
  const std::size_t mask = index.slots.size() - 1;
  std::size_t s = hash & mask;
  for (; index.slots[s] != 0; s = (s + 1) & mask) {
    const std::uint32_t e = index.slots[s] - 1;
    if (index.hashes[e] == hash &&
        sameGroup(tree.entries[e].text(), line, settings.columnOffset)) {
      ++tree.counts[e];
      return;
    }
  }
  addEntry(tree, keepText(tree, line), settings);
  tree.counts.push_back(1);
  index.hashes.push_back(hash);
  index.slots[s] = static_cast<std::uint32_t>(tree.entries.size());
  ++headwordCount;
}

// The radix digits of an entry: the eight bytes of its prefix, then the four of its index.
inline unsigned digitAt(const EntryNode& e, int level) {
  return level < 8 ? (e.prefix >> (56 - 8 * level)) & 0xFF : (e.index >> (88 - 8 * level)) & 0xFF;
}

bool byPrefixThenIndex(const EntryNode& a, const EntryNode& b) {
  return a.prefix < b.prefix || (a.prefix == b.prefix && a.index < b.index);
}

// In-place MSD radix sort by (prefix, index) from digit `level` on; the entries agree in
// every digit before it.
void radixSort(EntryNode* first, std::size_t n, int level) {
  if (n < kSmallRange) {
    std::sort(first, first + n, byPrefixThenIndex);
    return;
  }
  std::size_t count[256] = {};
  for (std::size_t i = 0; i < n; ++i) ++count[digitAt(first[i], level)];
  if (std::find(count, count + 256, n) == count + 256) {
    std::size_t next[256];
    std::size_t end[256];
    for (std::size_t d = 0, sum = 0; d < 256; ++d) {
      next[d] = sum;
      sum += count[d];
      end[d] = sum;
    }
    for (unsigned d = 0; d < 256; ++d) {
      while (next[d] < end[d]) {
        EntryNode moving = first[next[d]];
        unsigned target = digitAt(moving, level);
        while (target != d) {
          std::swap(moving, first[next[target]++]);
          target = digitAt(moving, level);
        }
        first[next[d]++] = moving;
      }
    }
  }
  if (level == 11) return;
  std::size_t start = 0;
  for (unsigned d = 0; d < 256; ++d) {
    if (count[d] > 1) radixSort(first + start, count[d], level + 1);
    start += count[d];
  }
}

// Orders each run of entries whose keys agree up to and including `chunk`.
void refineTies(EntryNode* first, std::size_t n, std::size_t chunk, const RunSettings& s) {
  for (std::size_t i = 0; i < n;) {
    std::size_t j = i + 1;
    while (j < n && first[j].prefix == first[i].prefix) ++j;
    if (j - i > 1) {
      bool ended = false;
      sortKeyChunk(s.sortMode, first[i].text(), s.columnOffset, chunk, ended);
      if (!ended && chunk + 1 < kRadixChunks) {
        for (std::size_t k = i; k < j; ++k) {
          const std::uint64_t p =
              sortKeyChunk(s.sortMode, first[k].text(), s.columnOffset, chunk + 1, ended);
          first[k].prefix = s.reverse ? ~p : p;
        }
        radixSort(first + i, j - i, 0);
        refineTies(first + i, j - i, chunk + 1, s);
      } else if (!ended) {
        const auto less = [&s](const EntryNode& a, const EntryNode& b) {
          return compareEntries(s.sortMode, a.text(), b.text(), s.columnOffset, s.reverse) < 0;
        };
        if (!std::is_sorted(first + i, first + j, less)) std::stable_sort(first + i, first + j, less);
      }
    }
    i = j;
  }
}

}  // namespace

EntryTree makeTree(const RunSettings& settings) {
  headwordCount = 0;
  wordCount = 0;
  EntryTree tree;
  tree.merging = settings.outputMode != OutputMode::AllLines;
  return tree;
}

std::string_view keepText(EntryTree& tree, std::string_view text) {
  TextArena& arena = tree.arena;
  if (text.size() > arena.left) {
    const std::size_t size = std::max(kArenaChunk, text.size());
    arena.chunks.reserve(arena.chunks.size() + 1);
    arena.chunks.push_back(std::unique_ptr<char[]>(new char[size]));
    arena.next = arena.chunks.back().get();
    arena.left = size;
  }
  char* copy = arena.next;
  if (!text.empty()) std::memcpy(copy, text.data(), text.size());
  arena.next += text.size();
  arena.left -= text.size();
  return std::string_view(copy, text.size());
}

void insertLine(EntryTree& tree, std::string_view line, const RunSettings& settings) {
  if (tree.merging) {
    insertMerging(tree, line, settings);
  } else {
    addEntry(tree, line, settings);
  }
}

void sortTree(EntryTree& tree, const RunSettings& settings) {
  tree.groups = GroupIndex{};
  radixSort(tree.entries.data(), tree.entries.size(), 0);
  refineTies(tree.entries.data(), tree.entries.size(), 0, settings);
}

}  // namespace zumedo
