// SPDX-License-Identifier: MIT
// The radix sort of the entries and the refinement of their tie ranges.
#include "sort/entry_sort.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace zumedo {

namespace {

// Below this many entries a comparison sort beats more radix passes. On the shuffled word list
// (about 3,500 entries a bucket) a run took 8 % fewer instructions at 1,024 than at 128, in
// the same time.
constexpr std::size_t kSmallRange = 1024;
// Up to this many entries (2 MiB of them) a radix level moves them through the scratch, which
// stays in the cache; larger ranges, such as all the entries of one thread, are permuted in
// place rather than take their memory twice.
constexpr std::size_t kMovedRange = 1 << 16;
// A tie range up to this long is ordered by 64-byte keys at once; a longer one is split by a
// radix sort on its next chunk first, so that the key bytes held at once stay few.
constexpr std::size_t kLargestTieRange = 1 << 16;
// From this many entries, a range permuted in place takes the next two bytes of its keys in
// one pass over 65,536 parts, not one at a time: the shuffled word list (1,057,057 lines) on
// one thread took 27 instructions a line fewer (759 to 731 million), in the same time. Below
// it the walks over the 65,536 counters grow beside the pass they save.
constexpr std::size_t kWideRange = 1 << 18;
constexpr std::size_t kWideDigits = 1 << 16;
// The texts of a tie range fetched ahead of its comparison: about what the cache has room to
// fetch at once.
constexpr std::size_t kFetchedTexts = 16;

// The radix digits of an entry: the sixteen bytes of its key, then the four of its index.
constexpr int kLastDigit = 19;
inline unsigned digitAt(const Entry& e, int level) {
  if (level < 16) return (e.key[level >> 3] >> (56 - 8 * (level & 7))) & 0xFF;
  return (e.index >> (8 * (kLastDigit - level))) & 0xFF;
}

inline bool byKeyThenIndex(const Entry& a, const Entry& b) {
  if (a.key[0] != b.key[0]) return a.key[0] < b.key[0];
  if (a.key[1] != b.key[1]) return a.key[1] < b.key[1];
  return a.index < b.index;
}

// Up to this many entries, insertion beats the library's sort, which needs its own calls.
constexpr std::size_t kInsertionRange = 16;

void sortFew(Entry* first, std::size_t n) {
  if (n > kInsertionRange) {
    std::sort(first, first + n,
              [](const Entry& a, const Entry& b) { return byKeyThenIndex(a, b); });
    return;
  }
  for (std::size_t i = 1; i < n; ++i) {
    const Entry moving = first[i];
    std::size_t j = i;
    for (; j > 0 && byKeyThenIndex(moving, first[j - 1]); --j) first[j] = first[j - 1];
    first[j] = moving;
  }
}

// Permutes entries in place into the parts of their digits (of `digitOf`): part d runs from
// next[d] to end[d], digits from `low` to `high`, and next[d] ends at end[d]. Each entry is
// written once, at the next free place of its part, and takes the one it displaces there on.
template <typename Counter, typename DigitOf>
[[gnu::always_inline]] inline void permuteByDigits(Entry* data, Counter* next, const Counter* end,
                                                   unsigned low, unsigned high, DigitOf digitOf) {
  for (unsigned d = low; d <= high; ++d) {
    while (next[d] < end[d]) {
      Entry moving = data[next[d]];
      unsigned target = digitOf(moving);
      while (target != d) {
        std::swap(moving, data[next[target]++]);
        target = digitOf(moving);
      }
      data[next[d]++] = moving;
    }
  }
}

// MSD radix sort by (key, index) from digit `level` of the n entries at `data`, which agree in
// every digit before it; `spare` has room for n entries more. The entries end sorted at `data`
// when `home`, else at `spare`. A range of up to kMovedRange entries is moved by its digits
// between the two, level by level, and comes home at its leaves: moving them out and back at
// each level cost a copy a level. A larger one is permuted in place, and its parts take the
// scratch as their spare. The counters live in the scratch, one set a level, so that the stack
// a sort takes does not grow with the depth of its data. Only the digits from the lowest to
// the highest present are walked: the letters of a word list take about 40 of the 256.
void radixSortAt(Entry* data, Entry* spare, bool home, std::size_t n, int level,
                 SortScratch& scratch) {
  if (n < kSmallRange) {
    sortFew(data, n);
    if (!home) std::copy(data, data + n, spare);
    return;
  }
  if (level < 16 &&
      std::all_of(data + 1, data + n, [data](const Entry& e) { return sameKeyChunk(e, *data); })) {
    level = 16;  // repeated lines: only their input order is left to sort by
  }
  RadixCounters& counters = scratch.radix[static_cast<std::size_t>(level)];
  std::size_t* const count = counters.count;
  std::fill(count, count + 256, std::size_t{0});
  for (std::size_t i = 0; i < n; ++i) ++count[digitAt(data[i], level)];
  unsigned low = 0;
  while (count[low] == 0) ++low;
  unsigned high = 255;
  while (count[high] == 0) --high;
  Entry* parts = data;        // where the parts by digit lie after this level
  Entry* partsSpare = spare;  // and the room beside them
  bool partsHome = home;
  if (low != high) {
    // The places of the digits are only needed before the next level starts: one set serves.
    std::size_t* const next = scratch.radix[0].next;
    std::size_t* const end = scratch.radix[0].end;
    std::size_t sum = 0;
    for (unsigned d = low; d <= high; ++d) {
      next[d] = sum;
      sum += count[d];
      end[d] = sum;
    }
    if (n <= kMovedRange) {
      // No move waits for the one before, as the swaps do.
      for (std::size_t i = 0; i < n; ++i) spare[next[digitAt(data[i], level)]++] = data[i];
      parts = spare;
      partsSpare = data;
      partsHome = !home;
    } else {
      permuteByDigits(data, next, end, low, high,
                      [level](const Entry& e) { return digitAt(e, level); });
    }
  }
  const bool large = n > kMovedRange;
  std::size_t start = 0;
  for (unsigned d = low; d <= high; ++d) {
    const std::size_t part = count[d];
    if (part > 1 && level < kLastDigit) {
      // The parts of a range permuted in place take the scratch as their spare.
      radixSortAt(parts + start, large ? scratch.moved.data() : partsSpare + start, partsHome, part,
                  level + 1, scratch);
    } else if (!partsHome) {
      std::copy(parts + start, parts + start + part, partsSpare + start);
    }
    start += part;
  }
}

// Bytes `level` and `level + 1` of an entry's key (level even, below 16: within one word).
inline unsigned wideDigitAt(const Entry& e, int level) {
  return (e.key[level >> 3] >> (48 - 8 * (level & 7))) & 0xFFFF;
}

// Permutes the n entries at `data`, which agree in every digit before `level`, in place by
// the two key bytes from `level`, then sorts each part from level + 2 with the scratch as its
// spare. The n entries are fewer than 2^32: each has a 32-bit index.
void wideRadixSort(Entry* data, std::size_t n, int level, SortScratch& scratch) {
  std::vector<std::uint32_t>& wide = scratch.wide;
  wide.assign(3 * kWideDigits, 0);
  std::uint32_t* const count = wide.data();
  std::uint32_t* const next = count + kWideDigits;
  std::uint32_t* const end = next + kWideDigits;
  for (std::size_t i = 0; i < n; ++i) ++count[wideDigitAt(data[i], level)];
  std::uint32_t sum = 0;
  for (std::size_t d = 0; d < kWideDigits; ++d) {
    next[d] = sum;
    sum += count[d];
    end[d] = sum;
  }
  permuteByDigits(data, next, end, 0u, static_cast<unsigned>(kWideDigits - 1),
                  [level](const Entry& e) { return wideDigitAt(e, level); });
  // The parts' sorts use the counters of the levels after this one, never these.
  std::size_t start = 0;
  for (std::size_t d = 0; d < kWideDigits; ++d) {
    const std::size_t part = wide[d];
    if (part > 1) radixSortAt(data + start, scratch.moved.data(), true, part, level + 2, scratch);
    start += part;
  }
}

void radixSort(Entry* first, std::size_t n, int level, SortScratch& scratch) {
  if (scratch.radix.empty()) scratch.radix.resize(kLastDigit + 1);
  const std::size_t spare = std::min(n, kMovedRange);
  if (scratch.moved.size() < spare) scratch.moved.resize(spare);
  if (n >= kWideRange && level % 2 == 0 && level < 16) {
    wideRadixSort(first, n, level, scratch);
    return;
  }
  radixSortAt(first, scratch.moved.data(), true, n, level, scratch);
}

bool sameText(const Entry& a, const Entry& b) { return a.text() == b.text(); }

// Texts that agree far share their start: compareEntries passes over it at once, identical
// texts included.
bool comesBefore(const Entry& a, const Entry& b, const Collator& c) {
  return compareEntries(c, a.text(), b.text()) < 0;
}

// Whether every entry of a run repeats the text of the first: then the run is in order.
bool allSameText(const Entry* first, std::size_t n) {
  for (std::size_t k = 1; k < n; ++k)
    if (!sameText(first[k], first[0])) return false;
  return true;
}

// Texts that share this many bytes beyond their plain start have them passed over once.
constexpr std::size_t kLeastSharedBeyondPlain = 32;

// In -e and -l, the place up to which the n texts, which share their first `shared` bytes, are
// passed over at once: the last character before the first place where one of them stops
// agreeing with another that no level reaches back across, else that place, when every text
// can be cut there (as after a long run of marks, which is one cluster); 0 when neither.
std::size_t sharedCut(const Entry* first, std::size_t n, std::size_t shared, const Collator& c) {
  const std::string_view firstText = first[0].text();
  std::size_t end = firstText.size();
  for (std::size_t k = 1; k < n && end >= shared + kLeastSharedBeyondPlain; ++k)
    end = std::min(end, sharedThroughCharacters(c, firstText, first[k].text(), shared));
  if (end < shared + kLeastSharedBeyondPlain) return 0;
  // A character close before the end, found in one text, is mostly there; asking every text
  // whether it can be cut at the end took 5 % more instructions for lines in ASCII.
  const std::size_t before = characterCut(c.mode, firstText, shared, end);
  if (before > shared) return before;
  std::size_t at = end;
  for (std::size_t k = 0; k < n; ++k) at = characterStart(c.mode, first[k].text(), shared, at);
  bool cuts = at > shared;
  for (std::size_t k = 0; k < n && cuts; ++k)
    cuts = cutsBefore(c.mode, c.delimiter, first[k].text(), at);
  return cuts ? at : 0;
}

// Orders entries whose keys agree beyond what the radix sort looked at; they are in input order.
// Such texts tend to share a long start: without a column key, each text is read once for
// the length of its start in which no byte ends a pass, and two texts are then compared from
// where they differ within their shared plain start.
void compareSort(Entry* first, std::size_t n, const Collator& c) {
  // A tergo the texts are read from their end: a shared start decides nothing.
  if (c.columnOffset > 0 || hasFieldKeys(c.table) || c.options.reverseLetters) {
    const auto less = [&c](const Entry& a, const Entry& b) { return comesBefore(a, b, c); };
    if (!std::is_sorted(first, first + n, less)) std::stable_sort(first, first + n, less);
    return;
  }
  struct Measured {
    Entry entry;
    std::size_t plain;
  };
  std::vector<Measured> measured(n);
  for (std::size_t k = 0; k < n; ++k) measured[k] = {first[k], plainLength(c, first[k].text())};
  // The start that all the texts share within their plain starts is passed over once here,
  // not in every comparison: lines with a common start of a kilobyte took 65 % of their sort
  // in finding it again.
  const std::string_view firstText = first[0].text();
  std::size_t shared = measured[0].plain;
  for (std::size_t k = 1; k < n && shared > 0; ++k) {
    shared = commonStart(firstText, measured[k].entry.text(), std::min(shared, measured[k].plain));
  }
  const auto less = [&c, shared](const Measured& a, const Measured& b) {
    const ComparisonResult r =
        compareLinesWithin(c, a.entry.text().substr(shared), b.entry.text().substr(shared),
                           std::min(a.plain, b.plain) - shared);
    return (c.reverse ? -r : r) < 0;
  };
  // In -e and -l texts may share much more than their plain start: up to a character that no
  // level reaches back across, that is passed over once too, and the rest compared whole.
  if (readsCharacters(c.mode)) {
    const std::size_t cut = sharedCut(first, n, shared, c);
    if (cut > shared) {
      const auto after = [&c, cut](const Measured& a, const Measured& b) {
        const ComparisonResult r =
            compareLinesOf(c, a.entry.text().substr(cut), b.entry.text().substr(cut));
        return (c.reverse ? -r : r) < 0;
      };
      if (std::is_sorted(measured.begin(), measured.end(), after)) return;
      std::stable_sort(measured.begin(), measured.end(), after);
      for (std::size_t k = 0; k < n; ++k) first[k] = measured[k].entry;
      return;
    }
  }
  if (std::is_sorted(measured.begin(), measured.end(), less)) return;
  std::stable_sort(measured.begin(), measured.end(), less);
  for (std::size_t k = 0; k < n; ++k) first[k] = measured[k].entry;
}

// Orders a run of entries in input order whose first key chunk agrees: by their first 64 key
// bytes, then by input order, then, for keys that agree that far, by the comparison itself.
void sortTieRange(Entry* first, std::size_t n, const Collator& c, SortScratch& scratch) {
  std::vector<TieKey>& keys = scratch.keys;
  std::vector<Entry>& moved = scratch.moved;
  keys.resize(n);
  for (std::size_t k = 0; k < n; ++k) {
    keys[k].ended = sortKeyBytes(c, first[k].text(), keys[k].bytes, kTieKeyBytes);
    keys[k].at = static_cast<std::uint32_t>(k);
  }
  std::sort(keys.begin(), keys.end(), [&c](const TieKey& a, const TieKey& b) {
    const int order = std::memcmp(a.bytes, b.bytes, kTieKeyBytes);
    if (order != 0) return c.reverse ? order > 0 : order < 0;
    return a.at < b.at;
  });
  moved.assign(first, first + n);
  for (std::size_t k = 0; k < n; ++k) first[k] = moved[keys[k].at];
  for (std::size_t i = 0; i < n;) {
    std::size_t j = i + 1;
    while (j < n && std::memcmp(keys[j].bytes, keys[i].bytes, kTieKeyBytes) == 0) ++j;
    if (j - i > 1 && !keys[i].ended) compareSort(first + i, j - i, c);
    i = j;
  }
}

// Orders each run of entries whose keys agree up to and including `chunk`. A long run is
// split by a radix sort on the next chunk first, so that the key bytes held at once stay few.
void refineTies(Entry* first, std::size_t n, std::size_t chunk, const Collator& c,
                SortScratch& scratch) {
  for (std::size_t i = 0; i + 1 < n; ++i) {
    // Most neighbours differ: the walk to the next pair that agrees stays this short loop.
    if (!sameKeyChunk(first[i], first[i + 1])) continue;
    std::size_t j = i + 2;
    while (j < n && sameKeyChunk(first[j], first[i])) ++j;
    // The texts of a run lie anywhere in the input: ask for them all before reading any, so
    // that their misses of the cache overlap (ten copies of the word list: 1,000,000 runs of
    // ten, whose comparison took a tenth of the run).
    for (std::size_t k = i; k < j && k < i + kFetchedTexts; ++k) __builtin_prefetch(first[k].data);
    std::uint64_t key[2];
    if (fillKeyChunk(c, first[i].text(), chunk, key) || allSameText(first + i, j - i)) {
      // Equal keys: one entry's lines, already in input order.
    } else if (j - i <= kLargestTieRange && chunk == 0) {
      sortTieRange(first + i, j - i, c, scratch);
    } else if (chunk + 1 < kSortedKeyChunks) {
      // The radix pass sorts by the next chunk, held in the keys for the while; every entry of
      // the run gets this level's chunk back after it, since the merge and the output read
      // an entry's key as the first chunk of its key.
      const std::uint64_t runKey[2] = {first[i].key[0], first[i].key[1]};
      for (std::size_t k = i; k < j; ++k) fillKeyChunk(c, first[k].text(), chunk + 1, first[k].key);
      radixSort(first + i, j - i, 0, scratch);
      refineTies(first + i, j - i, chunk + 1, c, scratch);
      for (std::size_t k = i; k < j; ++k) {
        first[k].key[0] = runKey[0];
        first[k].key[1] = runKey[1];
      }
    } else {
      compareSort(first + i, j - i, c);
    }
    i = j - 1;  // the run's last entry: the next pair starts after it
  }
}

}  // namespace

void sortEntryRange(Entry* first, std::size_t n, std::size_t sharedBytes, const Collator& collator,
                    SortScratch& scratch) {
  if (n < 2) return;
  radixSort(first, n, static_cast<int>(sharedBytes), scratch);
  refineTies(first, n, 0, collator, scratch);
  assert(keysHoldFirstChunk(first, n, collator));
  assert(entriesInOrder(first, n, collator));
}

void partByKeyByte(Entry* first, std::size_t n, int level, std::array<std::size_t, 257>& starts) {
  std::array<std::size_t, 256> next{};
  for (std::size_t i = 0; i < n; ++i) ++next[digitAt(first[i], level)];
  std::size_t sum = 0;
  for (std::size_t d = 0; d < 256; ++d) {
    starts[d] = sum;
    sum += next[d];
    next[d] = starts[d];
  }
  starts[256] = sum;
  permuteByDigits(first, next.data(), starts.data() + 1, 0u, 255u,
                  [level](const Entry& e) { return digitAt(e, level); });
}

bool entriesInOrder(const Entry* first, std::size_t n, const Collator& collator) {
  for (std::size_t k = 1; k < n; ++k) {
    const ComparisonResult r = compareEntries(collator, first[k - 1].text(), first[k].text());
    // Equal lines keep their input order, which is also the last key of the sort.
    if (r > 0 || (r == 0 && first[k - 1].index > first[k].index)) return false;
  }
  return true;
}

bool keysHoldFirstChunk(const Entry* first, std::size_t n, const Collator& collator) {
  for (std::size_t k = 0; k < n; ++k) {
    std::uint64_t key[2];
    fillKeyChunk(collator, first[k].text(), 0, key);
    if (key[0] != first[k].key[0] || key[1] != first[k].key[1]) return false;
  }
  return true;
}

}  // namespace zumedo
