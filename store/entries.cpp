// SPDX-License-Identifier: MIT
// Storing, grouping and ordering the entries.
#include "store/entries.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

#include "collation/sortkey.h"
#include "store/group_hash.h"
#include "store/threads.h"

namespace zumedo {

namespace {

constexpr std::size_t kArenaChunk = 1 << 20;
// Below this many entries the sort takes a few milliseconds, less than starting threads pays
// back.
constexpr std::uint64_t kThreadedSortFrom = 1 << 17;

// The bytes of a text up to its first control byte: two lines are one entry exactly when
// these agree (and, with a column key, also those of their columns).
std::string_view lineBody(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i)
    if (static_cast<unsigned char>(text[i]) < 0x20) return text.substr(0, i);
  return text;
}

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

// A new entry for `text`, without its key.
Entry newEntry(EntryStore& store, std::string_view text) {
  if (store.entryTotal >= kMostEntries) throw TooManyEntries();
  Entry entry{{0, 0}, text.data(), static_cast<std::uint32_t>(text.size()),
              static_cast<std::uint32_t>(store.entryTotal)};
  if (text.size() >= kLongTextSize) {
    store.longTexts.push_back(std::make_unique<LongText>(LongText{text.data(), text.size()}));
    entry.data = reinterpret_cast<const char*>(store.longTexts.back().get());
    entry.size = kLongTextSize;
  }
  return entry;
}

// Counts an entry once it is stored: a failure to store it leaves the counts as they were.
void countEntry(EntryStore& store, std::string_view text) {
  ++store.entryTotal;
  store.longestText = std::max(store.longestText, text.size());
}

// Puts a keyed entry in its bucket once there are buckets, else after the first entries,
// which sortEntries puts in their buckets all at once.
void placeEntry(EntryStore& store, const Entry& entry) {
  if (!store.buckets.empty()) {
    store.buckets[bucketOf(entry)].push_back(entry);
  } else {
    store.firstEntries.push_back(entry);
  }
}

// Stores an entry whose first key chunk is `key`.
void addEntryWithKey(EntryStore& store, std::string_view text, const std::uint64_t (&key)[2]) {
  Entry entry = newEntry(store, text);
  entry.key[0] = key[0];
  entry.key[1] = key[1];
  placeEntry(store, entry);
  countEntry(store, text);
}

void addEntry(EntryStore& store, std::string_view text) {
  if (store.defersKeys) {
    const Entry entry = newEntry(store, text);
    store.unkeyed.push_back(UnkeyedEntry{entry.data, entry.size, entry.index});
    countEntry(store, text);
    return;
  }
  std::uint64_t key[2];
  fillKeyChunk(store.collator, text, 0, key);
  addEntryWithKey(store, text, key);
}

// Once the store no longer groups, counts are kept only up to the last entry that repeated:
// the others count 1. Mostly distinct lines then need no array of counts.
void raiseLastCount(EntryStore& store, std::uint64_t lines) {
  const std::uint64_t last = store.entryTotal - 1;
  while (store.counts.size() <= last) store.counts.push_back(1);
  store.counts[last] += lines;
}

// The entry stored last stands for `lines` lines.
void setLastCount(EntryStore& store, std::uint64_t lines) {
  if (lines == 1) return;
  while (store.counts.size() < store.entryTotal) store.counts.push_back(1);
  store.counts[store.entryTotal - 1] = lines;
}

// A line of its own once the store no longer groups: only a repeat of the entry stored last is
// merged at once.
// A line of another group has another key, as a rule: the key is compared first.
void insertUngrouped(EntryStore& store, std::string_view line, bool kept, std::uint64_t lines) {
  if (store.defersKeys) {
    // Only a line identical to the one before is counted here: other lines of its group, which
    // differ after a control byte, become entries that the writer gathers. The full comparison
    // took a tenth of the reading of ten million distinct lines.
    if (store.entryTotal > 0 && line == store.lastText) {
      raiseLastCount(store, lines);
      return;
    }
    const std::string_view text = kept ? line : keepText(store, line);
    addEntry(store, text);
    setLastCount(store, lines);
    store.lastText = text;
    return;
  }
  std::uint64_t key[2];
  fillKeyChunk(store.collator, line, 0, key);
  if (store.entryTotal > 0 && key[0] == store.lastKey[0] && key[1] == store.lastKey[1] &&
      sameGroup(store.lastText, line, store.settings.columnOffset)) {
    raiseLastCount(store, lines);
    return;
  }
  const std::string_view text = kept ? line : keepText(store, line);
  addEntryWithKey(store, text, key);
  setLastCount(store, lines);
  store.lastText = text;
  store.lastKey[0] = key[0];
  store.lastKey[1] = key[1];
}

// Stops grouping when more than three lines in four started a group of their own.
void decideGrouping(EntryStore& store) {
  if (store.groupingDecided || store.lineTotal < store.groupingCheckAt) return;
  store.groupingDecided = true;
  if (store.entryTotal * 4 <= store.lineTotal * 3) return;
  store.grouping = false;
  store.lastText = store.groups.texts[store.entryTotal - 1];
  if (!store.defersKeys) fillKeyChunk(store.collator, store.lastText, 0, store.lastKey);
  store.groups = GroupIndex{};
}

// `kept`: the line's bytes already live as long as the store; `lines`: how many lines of its
// group it stands for.
void insertMerging(EntryStore& store, std::string_view line, bool kept, std::uint64_t lines) {
  if (!store.grouping) {
    insertUngrouped(store, line, kept, lines);
    return;
  }
  GroupIndex& index = store.groups;
  const long long columnOffset = store.settings.columnOffset;
  if ((index.hashes.size() + 1) * 2 > index.slots.size()) growIndex(index);
  const std::uint64_t hash = hashOfGroup(store.hashKey, line, columnOffset);
  const std::uint64_t tag = hash & kTagBits;
  const std::size_t mask = index.slots.size() - 1;
  std::size_t s = hash & mask;
  for (; index.slots[s] != 0; s = (s + 1) & mask) {
    const std::uint64_t slot = index.slots[s];
    if ((slot & kTagBits) != tag) continue;
    const std::size_t e = (slot & ~kTagBits) - 1;
    if (index.hashes[e] == hash && sameGroup(index.texts[e], line, columnOffset)) {
      store.counts[e] += lines;
      return;
    }
  }
  const std::string_view text = kept ? line : keepText(store, line);
  store.counts.push_back(lines);
  index.hashes.push_back(hash);
  index.texts.push_back(text);
  addEntry(store, text);
  index.slots[s] = slotOf(hash, store.entryTotal - 1);
}

}  // namespace

void adviseHugePagesFor(void* bytes, std::size_t size) {
  const long page = ::sysconf(_SC_PAGESIZE);
  if (page <= 0) return;
  // The whole mapping, from the page that holds malloc's header of the block to the end of its
  // last page: advice on a part of it would split it in two, and realloc could then no longer
  // grow it in place (mremap refuses a range across mappings), but would copy it.
  const auto start = reinterpret_cast<std::uintptr_t>(bytes);
  const std::uintptr_t first = start / page * page;
  const std::uintptr_t end = (start + size + page - 1) / page * page;
  ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

namespace {

// Whether any of the first `size` bytes is a control byte, eight at a time.
bool holdsControlByte(const char* bytes, std::size_t size) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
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

EntryStore makeStore(const RunSettings& settings) {
  return makeStore(settings, randomHashKey());
}

EntryStore makeStore(const RunSettings& settings, const HashKey& hashKey) {
  EntryStore store;
  store.hashKey = hashKey;
  store.settings = settings;
  store.settings.threads = threadsWithinLimits(settings.threads, settings.memoryBudget);
  store.collator = collatorFor(settings);
  store.merging = settings.outputMode != OutputMode::AllLines;
  store.defersKeys = store.settings.threads > 1;
  return store;
}

std::size_t arenaChunkFor(const RunSettings& settings) {
  const std::uint64_t budget = settings.memoryBudget;
  return budget == 0 ? kArenaChunk
                     : static_cast<std::size_t>(std::clamp<std::uint64_t>(budget / 16, 4096,
                                                                          kArenaChunk));
}

char* reserveInArena(TextArena& arena, std::size_t size, std::size_t chunk) {
  if (size > arena.left) {
    const std::size_t bytes = std::max(chunk, size);
    arena.chunks.push_back(std::unique_ptr<char[]>(new char[bytes]));
    arena.held += bytes;
    arena.next = arena.chunks.back().get();
    arena.left = bytes;
  }
  char* room = arena.next;
  arena.next += size;
  arena.left -= size;
  return room;
}

char* reserveText(EntryStore& store, std::size_t size) {
  return reserveInArena(store.arena, size, arenaChunkFor(store.settings));
}

std::string_view keepText(EntryStore& store, std::string_view text) {
  char* copy = reserveText(store, text.size());
  if (!text.empty()) std::memcpy(copy, text.data(), text.size());
  return std::string_view(copy, text.size());
}

namespace {

// Stores and counts one line; `kept`: its bytes already live as long as the store. Inlined
// into both callers: it is the call of every line.
[[gnu::always_inline]] inline void storeAndCount(EntryStore& store, std::string_view line, bool kept) {
  if (store.merging) {
    insertMerging(store, line, kept, 1);
    ++store.lineTotal;
    decideGrouping(store);
  } else {
    addEntry(store, line);
    ++store.lineTotal;
  }
}

}  // namespace

void insertLine(EntryStore& store, std::string_view line) { storeAndCount(store, line, false); }

bool insertKeptLine(EntryStore& store, std::string_view line) {
  const std::uint64_t entriesBefore = store.entryTotal;
  storeAndCount(store, line, true);
  return store.entryTotal != entriesBefore;
}

bool sameGroup(const EntryStore& store, std::string_view a, std::string_view b) {
  return sameGroup(a, b, store.settings.columnOffset);
}

void releaseText(EntryStore& store, char* room, std::size_t size) {
  TextArena& arena = store.arena;
  if (room + size != arena.next) return;
  arena.next = room;
  arena.left += size;
}

void insertLineAsRead(EntryStore& store, std::string_view line, std::string_view asRead) {
  const std::uint64_t entriesBefore = store.entryTotal;
  insertLine(store, line);
  if (store.entryTotal == entriesBefore) return;
  if (store.linesAsRead.size() < store.entryTotal) store.linesAsRead.resize(store.entryTotal);
  store.linesAsRead[entriesBefore] = keepText(store, asRead);
}

namespace {

// The bytes an array takes once it has grown the next time, when it is more than half full:
// the store is measured only after each read, and an array that doubles in between must still
// fit (realloc grows a large one in place, but the address space must hold the larger size).
template <typename Array>
std::size_t grownBytes(const Array& array) {
  const std::size_t capacity = array.capacity();
  return (array.size() * 2 > capacity ? 2 * capacity : capacity) *
         sizeof(typename std::remove_reference_t<decltype(array[0])>);
}

}  // namespace

std::size_t storeBytes(const EntryStore& store) {
  // 65536 loads for the buckets, a few microseconds, at each of the rare calls (one a read of
  // megabytes).
  // Entries without keys are counted twice: sortEntries copies them to their buckets.
  std::size_t bytes = grownBytes(store.firstEntries) + 2 * grownBytes(store.unkeyed);
  for (const PodArray<Entry>& bucket : store.buckets) bytes += grownBytes(bucket);
  bytes += store.buckets.capacity() * sizeof(PodArray<Entry>) + store.arena.held +
           grownBytes(store.counts) + grownBytes(store.linesAsRead) +
           store.longTexts.size() * (sizeof(LongText) + 16);
  const GroupIndex& index = store.groups;
  bytes += index.slots.capacity() * sizeof(std::uint64_t) + grownBytes(index.hashes) +
           grownBytes(index.texts);
  return bytes;
}

namespace {

// The bucket of an entry from the first two bytes of its key. The first chunk of the key is
// made whole: for a word of letters that is one step, where the general builder made two bytes
// in a fifth of the threads' time.
std::size_t bucketOfText(const Collator& collator, std::string_view text) {
  Entry entry{{0, 0}, nullptr, 0, 0};
  fillKeyChunk(collator, text, 0, entry.key);
  return bucketOf(entry);
}

// The bytes of entries that are placed in their buckets between two givings back of their
// memory: a megabyte. Without them the entries took their memory twice at the end of the
// placing (ten copies of the word list peaked at 645 MB instead of 476 MB).
constexpr std::size_t kReleasedBytes = 1 << 20;
constexpr std::size_t kReleasedEntries = kReleasedBytes / sizeof(UnkeyedEntry);

// Gives back the pages that lie wholly within [first, end), which are read no more; the
// memory stays allocated and is freed as usual.
void releasePagesWithin(const void* first, const void* end) {
  const long page = ::sysconf(_SC_PAGESIZE);
  if (page <= 0) return;
  const auto from = (reinterpret_cast<std::uintptr_t>(first) + page - 1) / page * page;
  const auto to = reinterpret_cast<std::uintptr_t>(end) / page * page;
  if (from < to) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

// Entries without keys, consecutive in input order, placed by one thread: the entry at i has
// the index indexBase + first[i].index. `places` holds the share's count of entries in each
// bucket, then the place of its next one there.
struct ShareToPlace {
  const UnkeyedEntry* first;
  std::size_t size;
  std::uint64_t indexBase;
  std::vector<std::size_t>* places;
};

// Gives the shares' entries their keys and puts them in their buckets, each share on a thread
// of its own: the buckets grow once, and each share's entries go to the places its counts give
// it, after those of the shares before it, so that every bucket still holds its entries in
// input order. Which thread keyed what leaves no trace.
void placeShares(EntryStore& store, const std::vector<ShareToPlace>& shares) {
  if (store.buckets.empty()) {
    store.buckets.resize(kBucketCount);
    for (const Entry& e : store.firstEntries) store.buckets[bucketOf(e)].push_back(e);
    store.firstEntries = PodArray<Entry>();
  }
  for (std::size_t b = 0; b < kBucketCount; ++b) {
    std::size_t next = store.buckets[b].size();
    for (const ShareToPlace& share : shares) {
      std::size_t& place = (*share.places)[b];
      const std::size_t count = place;
      place = next;
      next += count;
    }
    store.buckets[b].resize(next);
  }
  runShares(shares.size(), [&store, &shares](std::size_t t) {
    const ShareToPlace& share = shares[t];
    std::vector<std::size_t>& place = *share.places;
    std::size_t released = 0;
    for (std::size_t i = 0; i < share.size; ++i) {
      if (i - released == kReleasedEntries) {
        releasePagesWithin(share.first + released, share.first + i);
        released = i;
      }
      const UnkeyedEntry& u = share.first[i];
      Entry entry{{0, 0}, u.data, u.size, static_cast<std::uint32_t>(share.indexBase + u.index)};
      // The bucket counted, from the same key: the places counted hold exactly the share.
      fillKeyChunk(store.collator, entry.text(), 0, entry.key);
      const std::size_t b = bucketOf(entry);
      store.buckets[b][place[b]++] = entry;
    }
  });
}

// Gives the entries stored without keys their keys and puts them in their buckets: on one
// thread for a few, else in consecutive shares, each counted and then placed on a thread of
// its own.
void placeUnkeyedEntries(EntryStore& store) {
  PodArray<UnkeyedEntry> unkeyed = std::move(store.unkeyed);
  const std::size_t n = unkeyed.size();
  const unsigned threads = n < kThreadedSortFrom ? 1 : store.settings.threads;
  if (threads <= 1) {
    for (const UnkeyedEntry& u : unkeyed) {
      Entry entry{{0, 0}, u.data, u.size, u.index};
      fillKeyChunk(store.collator, entry.text(), 0, entry.key);
      placeEntry(store, entry);
    }
    return;
  }
  std::vector<std::vector<std::size_t>> places(threads,
                                               std::vector<std::size_t>(kBucketCount));
  std::vector<ShareToPlace> shares;
  for (unsigned t = 0; t < threads; ++t) {
    const std::size_t from = n / threads * t;
    const std::size_t to = t + 1 == threads ? n : n / threads * (t + 1);
    shares.push_back(ShareToPlace{unkeyed.data() + from, to - from, 0, &places[t]});
  }
  runShares(threads, [&store, &shares](std::size_t t) {
    const ShareToPlace& share = shares[t];
    std::vector<std::size_t>& count = *share.places;
    for (std::size_t i = 0; i < share.size; ++i) {
      const UnkeyedEntry& u = share.first[i];
      ++count[bucketOfText(store.collator, Entry{{0, 0}, u.data, u.size, u.index}.text())];
    }
  });
  placeShares(store, shares);
}

}  // namespace

// Puts the entries stored with their keys in their buckets, counted first, so that each bucket
// takes its memory once: pushing each entry to its bucket as it came cost a copy of most
// buckets at each doubling, and a tenth of the instructions of a run. Few entries, and those
// that one thread sorts, stay in their array and are sorted there: buckets would take their
// memory a second time, which doubled the system time of a run on the shuffled word list (34
// to 68 ms) for 3 % fewer instructions.
void bucketFirstEntries(EntryStore& store) {
  if (store.firstEntries.size() < kBucketingStart || !store.buckets.empty()) return;
  if (store.settings.threads <= 1) return;
  const PodArray<Entry> entries = std::move(store.firstEntries);
  std::vector<std::size_t> place(kBucketCount);
  for (const Entry& e : entries) ++place[bucketOf(e)];
  store.buckets.resize(kBucketCount);
  for (std::size_t b = 0; b < kBucketCount; ++b) {
    store.buckets[b].resize(place[b]);
    place[b] = 0;
  }
  constexpr std::size_t kReleasedAtOnce = kReleasedBytes / sizeof(Entry);
  std::size_t released = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i - released == kReleasedAtOnce) {
      releasePagesWithin(entries.data() + released, entries.data() + i);
      released = i;
    }
    const std::size_t b = bucketOf(entries[i]);
    store.buckets[b][place[b]++] = entries[i];
  }
}

void sortEntries(EntryStore& store) {
  store.groups = GroupIndex{};
  bucketFirstEntries(store);
  placeUnkeyedEntries(store);
  bucketFirstEntries(store);  // when those were few enough for one thread, they came last
  SortScratch scratch;
  sortEntryRange(store.firstEntries.data(), store.firstEntries.size(), 0, store.collator,
                 scratch);
  // The entries of a bucket share the first two bytes of their keys. Each bucket is sorted on
  // its own, so threads that share nothing can take ranges of them.
  std::vector<PodArray<Entry>>& buckets = store.buckets;
  const unsigned threads = store.entryTotal < kThreadedSortFrom ? 1 : store.settings.threads;
  if (threads <= 1 || buckets.empty()) {
    for (PodArray<Entry>& bucket : buckets)
      sortEntryRange(bucket.data(), bucket.size(), 2, store.collator, scratch);
    return;
  }
  // Ranges of buckets with about as many entries each, in order.
  std::vector<std::size_t> bounds{0};
  const std::uint64_t share = store.entryTotal / threads + 1;
  std::uint64_t filled = 0;
  for (std::size_t b = 0; b < buckets.size(); ++b) {
    filled += buckets[b].size();
    if (filled >= share * bounds.size() && bounds.size() < threads) bounds.push_back(b + 1);
  }
  bounds.push_back(buckets.size());
  runShares(bounds.size() - 1, [&store, &buckets, &bounds](std::size_t t) {
    SortScratch own;
    for (std::size_t b = bounds[t]; b < bounds[t + 1]; ++b)
      sortEntryRange(buckets[b].data(), buckets[b].size(), 2, store.collator, own);
  });
}

void addShareEntry(const Collator& collator, EntryShare& share, std::string_view text,
                   std::string_view asRead) {
  UnkeyedEntry entry{text.data(), static_cast<std::uint32_t>(text.size()),
                     static_cast<std::uint32_t>(share.entries.size())};
  if (share.entries.size() >= kMostEntries) throw TooManyEntries();
  if (text.size() >= kLongTextSize) {
    share.longTexts.push_back(std::make_unique<LongText>(LongText{text.data(), text.size()}));
    entry.data = reinterpret_cast<const char*>(share.longTexts.back().get());
    entry.size = kLongTextSize;
  }
  share.entries.push_back(entry);
  if (!asRead.empty()) share.linesAsRead.emplace_back(entry.index, asRead);
  ++share.bucketCounts[bucketOfText(collator, text)];
  share.longestText = std::max(share.longestText, text.size());
}

void storeShares(EntryStore& store, std::vector<EntryShare>& shares) {
  std::uint64_t total = store.entryTotal;
  std::vector<ShareToPlace> toPlace;
  for (EntryShare& share : shares) {
    toPlace.push_back(
        ShareToPlace{share.entries.data(), share.entries.size(), total, &share.bucketCounts});
    total += share.entries.size();
  }
  if (total >= kMostEntries) throw TooManyEntries();
  if (store.buckets.empty() && total < kBucketingStart) {
    // Few entries: keyed here, after the first entries, without buckets.
    for (const ShareToPlace& share : toPlace) {
      for (std::size_t i = 0; i < share.size; ++i) {
        const UnkeyedEntry& u = share.first[i];
        Entry entry{{0, 0}, u.data, u.size, static_cast<std::uint32_t>(share.indexBase + u.index)};
        fillKeyChunk(store.collator, entry.text(), 0, entry.key);
        store.firstEntries.push_back(entry);
      }
    }
  } else {
    placeShares(store, toPlace);
  }
  for (EntryShare& share : shares) {
    // An x-convention line kept as it came is found by its entry's index in the store.
    for (const auto& [index, asRead] : share.linesAsRead) {
      const std::uint64_t entry = store.entryTotal + index;
      if (store.linesAsRead.size() <= entry) store.linesAsRead.resize(entry + 1);
      store.linesAsRead[entry] = asRead;
    }
    store.entryTotal += share.entries.size();
    store.lineTotal += share.entries.size();
    store.longestText = std::max(store.longestText, share.longestText);
    for (std::unique_ptr<LongText>& text : share.longTexts) store.longTexts.push_back(std::move(text));
    // The share's caret forms live on in the store, behind its current chunk.
    for (std::unique_ptr<char[]>& chunk : share.texts.chunks) store.arena.chunks.push_back(std::move(chunk));
    store.arena.held += share.texts.held;
    share = EntryShare{};
  }
}

void insertLines(EntryStore& store, std::string_view line, std::uint64_t lines) {
  insertMerging(store, line, false, lines);
  store.lineTotal += lines;
  decideGrouping(store);
}

std::vector<CountedText> entriesInInputOrder(const EntryStore& store) {
  std::vector<CountedText> texts(store.entryTotal);
  const auto take = [&store, &texts](const Entry& e) {
    texts[e.index] = CountedText{e.text(), entryCount(store, e)};
  };
  for (const Entry& e : store.firstEntries) take(e);
  for (const PodArray<Entry>& bucket : store.buckets)
    for (const Entry& e : bucket) take(e);
  for (const UnkeyedEntry& u : store.unkeyed) take(Entry{{0, 0}, u.data, u.size, u.index});
  return texts;
}

}  // namespace zumedo
