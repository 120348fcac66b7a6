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
// Key chunks sorted by radix before two entries of a long run are compared by their texts.
constexpr std::size_t kRadixChunks = 4;
constexpr std::size_t kSmallRange = 128;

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

constexpr std::size_t kChunkBytes = 16;

// Key bytes [16 * chunk, 16 * chunk + 16) of a text into key[], inverted for reverse order;
// true when the key ends within them or before.
bool keyChunk(const RunSettings& s, std::string_view text, std::size_t chunk,
              std::uint64_t (&key)[2]) {
  unsigned char bytes[kRadixChunks * kChunkBytes];
  const std::size_t limit = (chunk + 1) * kChunkBytes;
  const bool ended = sortKeyBytes(s.sortMode, text, s.columnOffset, bytes, limit);
  for (int half = 0; half < 2; ++half) {
    std::uint64_t value;
    std::memcpy(&value, bytes + chunk * kChunkBytes + 8 * half, 8);
    value = __builtin_bswap64(value);  // big-endian: the first key byte is the most significant
    key[half] = s.reverse ? ~value : value;
  }
  return ended;
}

void addEntry(EntryTree& tree, std::string_view text, const RunSettings& settings) {
  if (tree.entryTotal >= 0xFFFFFFFFu || text.size() > 0xFFFFFFFFu) throw std::bad_alloc();
  EntryNode entry{{0, 0}, text.data(), static_cast<std::uint32_t>(text.size()),
                  static_cast<std::uint32_t>(tree.entryTotal)};
  keyChunk(settings, text, 0, entry.key);
  if (!tree.buckets.empty()) {
    tree.buckets[bucketOf(entry)].push_back(entry);
  } else {
    tree.firstEntries.push_back(entry);
    if (tree.firstEntries.size() == kBucketingStart) {
      tree.buckets.resize(kBucketCount);
      for (const EntryNode& e : tree.firstEntries) tree.buckets[bucketOf(e)].push_back(e);
      tree.firstEntries = PodArray<EntryNode>();
    }
  }
  ++tree.entryTotal;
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
    if (index.hashes[e] == hash && sameGroup(index.texts[e], line, settings.columnOffset)) {
      ++tree.counts[e];
      return;
    }
  }
  const std::string_view text = keepText(tree, line);
  tree.counts.push_back(1);
  index.hashes.push_back(hash);
  index.texts.push_back(text);
  addEntry(tree, text, settings);
  index.slots[s] = static_cast<std::uint32_t>(tree.entryTotal);
  ++headwordCount;
}

// The radix digits of an entry: the sixteen bytes of its key, then the four of its index.
constexpr int kLastDigit = 19;
inline unsigned digitAt(const EntryNode& e, int level) {
  if (level < 16) return (e.key[level >> 3] >> (56 - 8 * (level & 7))) & 0xFF;
  return (e.index >> (8 * (kLastDigit - level))) & 0xFF;
}

bool sameKey(const EntryNode& a, const EntryNode& b) {
  return a.key[0] == b.key[0] && a.key[1] == b.key[1];
}

bool byKeyThenIndex(const EntryNode& a, const EntryNode& b) {
  if (a.key[0] != b.key[0]) return a.key[0] < b.key[0];
  if (a.key[1] != b.key[1]) return a.key[1] < b.key[1];
  return a.index < b.index;
}

// In-place MSD radix sort by (key, index) from digit `level` on; the entries agree in every
// digit before it.
void radixSort(EntryNode* first, std::size_t n, int level) {
  if (n < kSmallRange) {
    std::sort(first, first + n, byKeyThenIndex);
    return;
  }
  if (level < 16 && std::all_of(first + 1, first + n, [first](const EntryNode& e) {
        return sameKey(e, *first);
      })) {
    level = 16;  // repeated lines: only their input order is left to sort by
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
  if (level == kLastDigit) return;
  std::size_t start = 0;
  for (unsigned d = 0; d < 256; ++d) {
    if (count[d] > 1) radixSort(first + start, count[d], level + 1);
    start += count[d];
  }
}

bool sameText(const EntryNode& a, const EntryNode& b) {
  return a.size == b.size && std::memcmp(a.data, b.data, a.size) == 0;
}

bool comesBefore(const EntryNode& a, const EntryNode& b, const RunSettings& s) {
  if (sameText(a, b)) return false;
  return compareEntries(s.sortMode, a.text(), b.text(), s.columnOffset, s.reverse) < 0;
}

// Whether every entry of a run repeats the text of the first: then the run is in order.
bool allSameText(const EntryNode* first, std::size_t n) {
  for (std::size_t k = 1; k < n; ++k)
    if (!sameText(first[k], first[0])) return false;
  return true;
}

// Orders entries whose keys agree beyond what the radix sort looked at; they are in input order.
void compareSort(EntryNode* first, std::size_t n, const RunSettings& s) {
  const auto less = [&s](const EntryNode& a, const EntryNode& b) { return comesBefore(a, b, s); };
  if (!std::is_sorted(first, first + n, less)) std::stable_sort(first, first + n, less);
}

// The first bytes of an entry's key, for ordering a run of entries whose prefixes agree.
constexpr std::size_t kTieKeyBytes = 64;
struct TieKey {
  unsigned char bytes[kTieKeyBytes];
  bool ended;
  std::uint32_t at;  // position in the run
};

// Orders a run of entries in input order whose first key chunk agrees: by their first 64 key
// bytes, then by input order, then, for keys that agree that far, by the comparison itself.
void sortTieRun(EntryNode* first, std::size_t n, const RunSettings& s,
                std::vector<TieKey>& keys, std::vector<EntryNode>& moved) {
  keys.resize(n);
  for (std::size_t k = 0; k < n; ++k) {
    keys[k].ended =
        sortKeyBytes(s.sortMode, first[k].text(), s.columnOffset, keys[k].bytes, kTieKeyBytes);
    keys[k].at = static_cast<std::uint32_t>(k);
  }
  std::sort(keys.begin(), keys.end(), [&s](const TieKey& a, const TieKey& b) {
    const int c = std::memcmp(a.bytes, b.bytes, kTieKeyBytes);
    if (c != 0) return s.reverse ? c > 0 : c < 0;
    return a.at < b.at;
  });
  moved.assign(first, first + n);
  for (std::size_t k = 0; k < n; ++k) first[k] = moved[keys[k].at];
  for (std::size_t i = 0; i < n;) {
    std::size_t j = i + 1;
    while (j < n && std::memcmp(keys[j].bytes, keys[i].bytes, kTieKeyBytes) == 0) ++j;
    if (j - i > 1 && !keys[i].ended) compareSort(first + i, j - i, s);
    i = j;
  }
}

constexpr std::size_t kLargestTieRun = 1 << 16;

// Orders each run of entries whose keys agree up to and including `chunk`. A long run is
// split by a radix sort on the next chunk first, so that the key bytes held at once stay few.
void refineTies(EntryNode* first, std::size_t n, std::size_t chunk, const RunSettings& s,
                std::vector<TieKey>& keys, std::vector<EntryNode>& moved) {
  for (std::size_t i = 0; i < n;) {
    std::size_t j = i + 1;
    while (j < n && sameKey(first[j], first[i])) ++j;
    if (j - i > 1) {
      std::uint64_t key[2];
      if (keyChunk(s, first[i].text(), chunk, key) || allSameText(first + i, j - i)) {
        // Equal keys: one entry's lines, already in input order.
      } else if (j - i <= kLargestTieRun && chunk == 0) {
        sortTieRun(first + i, j - i, s, keys, moved);
      } else if (chunk + 1 < kRadixChunks) {
        for (std::size_t k = i; k < j; ++k) keyChunk(s, first[k].text(), chunk + 1, first[k].key);
        radixSort(first + i, j - i, 0);
        refineTies(first + i, j - i, chunk + 1, s, keys, moved);
      } else {
        compareSort(first + i, j - i, s);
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
  std::vector<TieKey> keys;
  std::vector<EntryNode> moved;
  radixSort(tree.firstEntries.data(), tree.firstEntries.size(), 0);
  refineTies(tree.firstEntries.data(), tree.firstEntries.size(), 0, settings, keys, moved);
  for (PodArray<EntryNode>& bucket : tree.buckets) {
    if (bucket.size() < 2) continue;
    radixSort(bucket.data(), bucket.size(), 2);
    refineTies(bucket.data(), bucket.size(), 0, settings, keys, moved);
  }
}

}  // namespace zumedo
