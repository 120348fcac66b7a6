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

void addEntry(EntryTree& tree, std::string_view text) {
  if (tree.entries.size() >= 0xFFFFFFFEu) throw std::bad_alloc();
  tree.entries.push_back(EntryNode{text, 1});
  tree.longestText = std::max(tree.longestText, text.size());
}

void insertMerging(EntryTree& tree, std::string_view line, long long columnOffset) {
  GroupIndex& index = tree.groups;
  if ((index.hashes.size() + 1) * 2 > index.slots.size()) growIndex(index);
  const std::uint64_t hash = groupHash(line, columnOffset);
  const std::size_t mask = index.slots.size() - 1;
  std::size_t s = hash & mask;
  for (; index.slots[s] != 0; s = (s + 1) & mask) {
    const std::uint32_t e = index.slots[s] - 1;
    if (index.hashes[e] == hash && sameGroup(tree.entries[e].text, line, columnOffset)) {
      ++tree.entries[e].count;
      return;
    }
  }
  index.hashes.reserve(index.hashes.size() + 1);
  const std::string_view text = keepText(tree, line);
  addEntry(tree, text);
  index.hashes.push_back(hash);
  index.slots[s] = static_cast<std::uint32_t>(tree.entries.size());
  ++headwordCount;
}

// Stable LSD radix sort on the prefix, skipping the bytes in which all prefixes agree.
void radixSort(std::vector<SortRecord>& records) {
  const std::size_t n = records.size();
  if (n < 2) return;
  std::vector<std::size_t> counts(8 * 256, 0);
  for (const SortRecord& r : records)
    for (int b = 0; b < 8; ++b) ++counts[b * 256 + ((r.prefix >> (8 * b)) & 0xFF)];
  std::vector<SortRecord> scratch(n);
  for (int b = 0; b < 8; ++b) {
    std::size_t* c = &counts[b * 256];
    if (std::find(c, c + 256, n) != c + 256) continue;  // one bucket holds everything
    std::size_t sum = 0;
    for (int v = 0; v < 256; ++v) {
      const std::size_t k = c[v];
      c[v] = sum;
      sum += k;
    }
    for (const SortRecord& r : records) scratch[c[(r.prefix >> (8 * b)) & 0xFF]++] = r;
    records.swap(scratch);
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
    insertMerging(tree, line, settings.columnOffset);
  } else {
    addEntry(tree, line);
  }
}

void sortTree(EntryTree& tree, const RunSettings& settings) {
  const SortMode mode = settings.sortMode;
  const long long column = settings.columnOffset;
  const bool reverse = settings.reverse;
  tree.groups = GroupIndex{};
  std::vector<SortRecord>& order = tree.order;
  order.clear();
  order.reserve(tree.entries.size());
  for (std::size_t e = 0; e < tree.entries.size(); ++e) {
    const std::uint64_t prefix = sortKeyPrefix(mode, tree.entries[e].text, column);
    order.push_back(SortRecord{reverse ? ~prefix : prefix, static_cast<std::uint32_t>(e)});
  }
  radixSort(order);
  const auto less = [&](const SortRecord& a, const SortRecord& b) {
    return compareEntries(mode, tree.entries[a.entry].text, tree.entries[b.entry].text, column,
                          reverse) < 0;
  };
  for (std::size_t i = 0; i < order.size();) {
    std::size_t j = i + 1;
    while (j < order.size() && order[j].prefix == order[i].prefix) ++j;
    if (j - i > 1) std::stable_sort(order.begin() + i, order.begin() + j, less);
    i = j;
  }
}

}  // namespace zumedo
