// SPDX-License-Identifier: MIT
// Storing lines as entries, and in the merging modes finding each line's group.
#include "store/entry_store.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/threads.h"
#include "collation/key_chunk.h"

namespace zumedo {

namespace {

constexpr std::size_t kArenaChunk = 1 << 20;

// A new entry for `text`, without its key.
[[gnu::always_inline]] inline Entry newEntry(EntryStore& store, std::string_view text) {
  if (store.entryTotal >= kMostEntries) throw TooManyEntries();
  Entry entry{{0, 0},
              text.data(),
              static_cast<std::uint32_t>(text.size()),
              static_cast<std::uint32_t>(store.entryTotal)};
  if (text.size() >= kLongTextSize) {
    store.longTexts.push_back(std::make_unique<LongText>(LongText{text.data(), text.size()}));
    entry.data = reinterpret_cast<const char*>(store.longTexts.back().get());
    entry.size = kLongTextSize;
  }
  return entry;
}

// Counts an entry once it is stored: a failure to store it leaves the counts as they were.
[[gnu::always_inline]] inline void countEntry(EntryStore& store, std::string_view text) {
  ++store.entryTotal;
  store.longestText = std::max(store.longestText, text.size());
}

// Stores an entry whose first key chunk is `key`.
[[gnu::always_inline]] inline void addEntryWithKey(EntryStore& store, std::string_view text,
                                                   const std::uint64_t (&key)[2]) {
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
      sameGroup(store.lastText, line, groupRuleFor(store.settings))) {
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
  const GroupRule rule = groupRuleFor(store.settings);
  const std::uint64_t hash = hashOfGroup(store.hashKey, line, rule);
  std::size_t slot = 0;
  const std::size_t e = findGroup(index, hash, line, rule, slot);
  if (e != kNoGroup) {
    store.counts[e] += lines;
    return;
  }
  const std::string_view text = kept ? line : keepText(store, line);
  store.counts.push_back(lines);
  addEntry(store, text);
  addGroup(index, slot, hash, text, store.entryTotal - 1);
}

}  // namespace

EntryStore makeStore(const RunSettings& settings) { return makeStore(settings, randomHashKey()); }

EntryStore makeStore(const RunSettings& settings, const HashKey& hashKey) {
  EntryStore store;
  store.hashKey = hashKey;
  store.settings = settings;
  store.settings.threads = threadsWithinLimits(settings.threads, settings.memoryBudget);
  store.collator = collatorFor(settings);
  store.merging = settings.outputMode != OutputMode::AllLines;
  store.defersKeys = store.settings.threads > 1;
  if (store.settings.threads > 1) {
    store.workers = std::shared_ptr<WorkerPool>(new WorkerPool);
    store.workers->most = store.settings.threads;
  }
  return store;
}

std::size_t arenaChunkFor(const RunSettings& settings) {
  const std::uint64_t budget = settings.memoryBudget;
  return budget == 0
             ? kArenaChunk
             : static_cast<std::size_t>(std::clamp<std::uint64_t>(budget / 16, 4096, kArenaChunk));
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
[[gnu::always_inline]] inline void storeAndCount(EntryStore& store, std::string_view line,
                                                 bool kept) {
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
  // Entries without keys are counted twice: sortEntries copies them to their buckets.
  std::size_t bytes = grownBytes(store.firstEntries) + 2 * grownBytes(store.unkeyed);
  for (const KeyedShare& share : store.keyedShares) bytes += grownBytes(share.entries);
  bytes += grownBytes(store.bucketed) + store.bucketStarts.capacity() * sizeof(std::uint64_t) +
           store.arena.held + grownBytes(store.counts) + grownBytes(store.linesAsRead) +
           store.longTexts.size() * (sizeof(LongText) + 16);
  const GroupIndex& index = store.groups;
  bytes += index.slots.capacity() * sizeof(std::uint64_t) + grownBytes(index.hashes) +
           grownBytes(index.texts);
  return bytes;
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
  for (const KeyedShare& share : store.keyedShares)
    for (Entry e : share.entries) {
      e.index = static_cast<std::uint32_t>(share.indexBase + e.index);
      take(e);
    }
  for (const Entry& e : store.bucketed) take(e);
  for (const UnkeyedEntry& u : store.unkeyed) take(Entry{{0, 0}, u.data, u.size, u.index});
  return texts;
}

bool sameGroup(const EntryStore& store, std::string_view a, std::string_view b) {
  return sameGroup(a, b, groupRuleFor(store.settings));
}

}  // namespace zumedo
