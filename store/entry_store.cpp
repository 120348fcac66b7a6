// SPDX-License-Identifier: MIT
// Storing lines as entries, and in the merging modes finding each line's group.
#include "store/entry_store.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>

#include "base/threads.h"
#include "collation/key_chunk.h"
#include "read/line_reader.h"

namespace zumedo {

namespace {

constexpr std::size_t kArenaChunk = 1 << 20;

// A new entry for `text`, without its key.
[[gnu::always_inline]] inline Entry newEntry(EntryStore& store, std::string_view text) {
  if (stateOf(store).entryTotal >= kMostEntries) throw TooManyEntries();
  Entry entry{{0, 0},
              text.data(),
              static_cast<std::uint32_t>(text.size()),
              static_cast<std::uint32_t>(stateOf(store).entryTotal)};
  if (text.size() >= kLongTextSize) {
    stateOf(store).longTexts.push_back(
        std::make_unique<LongText>(LongText{text.data(), text.size()}));
    entry.data = reinterpret_cast<const char*>(stateOf(store).longTexts.back().get());
    entry.size = kLongTextSize;
  }
  return entry;
}

// Counts an entry once it is stored: a failure to store it leaves the counts as they were.
[[gnu::always_inline]] inline void countEntry(EntryStore& store, std::string_view text) {
  ++stateOf(store).entryTotal;
  stateOf(store).longestText = std::max(stateOf(store).longestText, text.size());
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
  if (stateOf(store).defersKeys) {
    const Entry entry = newEntry(store, text);
    storedEntries(store).unkeyed.push_back(UnkeyedEntry{entry.data, entry.size, entry.index});
    countEntry(store, text);
    return;
  }
  std::uint64_t key[2];
  fillKeyChunk(contextOf(store).collator, text, 0, key);
  addEntryWithKey(store, text, key);
}

// Once the store no longer groups, counts are kept only up to the last entry that repeated:
// the others count 1. Mostly distinct lines then need no array of counts.
void raiseLastCount(EntryStore& store, std::uint64_t lines) {
  const std::uint64_t last = stateOf(store).entryTotal - 1;
  while (stateOf(store).counts.size() <= last) stateOf(store).counts.push_back(1);
  stateOf(store).counts[last] += lines;
}

// The entry stored last stands for `lines` lines.
void setLastCount(EntryStore& store, std::uint64_t lines) {
  if (lines == 1) return;
  while (stateOf(store).counts.size() < stateOf(store).entryTotal)
    stateOf(store).counts.push_back(1);
  stateOf(store).counts[stateOf(store).entryTotal - 1] = lines;
}

// A line of its own once the store no longer groups: only a repeat of the entry stored last is
// merged at once.
// A line of another group has another key, as a rule: the key is compared first.
void insertUngrouped(EntryStore& store, std::string_view line, bool kept, std::uint64_t lines) {
  if (stateOf(store).defersKeys) {
    // Only a line identical to the one before is counted here: other lines of its group, which
    // differ after a control byte, become entries that the writer gathers. The full comparison
    // took a tenth of the reading of ten million distinct lines.
    if (stateOf(store).entryTotal > 0 && line == stateOf(store).lastText) {
      raiseLastCount(store, lines);
      return;
    }
    const std::string_view text = kept ? line : keepText(store, line);
    addEntry(store, text);
    setLastCount(store, lines);
    stateOf(store).lastText = text;
    return;
  }
  std::uint64_t key[2];
  fillKeyChunk(contextOf(store).collator, line, 0, key);
  if (stateOf(store).entryTotal > 0 && key[0] == stateOf(store).lastKey[0] &&
      key[1] == stateOf(store).lastKey[1] &&
      sameGroup(stateOf(store).lastText, line,
                groupRuleFor(contextOf(store).settings, contextOf(store).collator))) {
    raiseLastCount(store, lines);
    return;
  }
  const std::string_view text = kept ? line : keepText(store, line);
  addEntryWithKey(store, text, key);
  setLastCount(store, lines);
  stateOf(store).lastText = text;
  stateOf(store).lastKey[0] = key[0];
  stateOf(store).lastKey[1] = key[1];
}

// Stops grouping when more than three lines in four started a group of their own.
void decideGrouping(EntryStore& store) {
  if (stateOf(store).groupingDecided || stateOf(store).lineTotal < stateOf(store).groupingCheckAt)
    return;
  stateOf(store).groupingDecided = true;
  if (stateOf(store).entryTotal * 4 <= stateOf(store).lineTotal * 3) return;
  stateOf(store).grouping = false;
  stateOf(store).lastText = stateOf(store).groups.texts[stateOf(store).entryTotal - 1];
  if (!stateOf(store).defersKeys)
    fillKeyChunk(contextOf(store).collator, stateOf(store).lastText, 0, stateOf(store).lastKey);
  stateOf(store).groups = GroupIndex{};
}

// `kept`: the line's bytes already live as long as the store; `lines`: how many lines of its
// group it stands for.
void insertMerging(EntryStore& store, std::string_view line, bool kept, std::uint64_t lines) {
  if (!stateOf(store).grouping) {
    insertUngrouped(store, line, kept, lines);
    return;
  }
  GroupIndex& index = stateOf(store).groups;
  const GroupRule rule = groupRuleFor(contextOf(store).settings, contextOf(store).collator);
  const std::uint64_t hash = hashOfGroup(stateOf(store).hashKey, line, rule);
  std::size_t slot = 0;
  const std::size_t e = findGroup(index, hash, line, rule, slot);
  if (e != kNoGroup) {
    stateOf(store).counts[e] += lines;
    return;
  }
  const std::string_view text = kept ? line : keepText(store, line);
  stateOf(store).counts.push_back(lines);
  addEntry(store, text);
  addGroup(index, slot, hash, text, stateOf(store).entryTotal - 1);
}

}  // namespace

EntryStore makeStore(const RunContext& context) { return makeStore(context, randomHashKey()); }

EntryStore makeStore(const RunContext& context, const HashKey& hashKey) {
  EntryStore store;
  StoreState& state = stateOf(store);
  state.context = &context;
  state.hashKey = hashKey;
  state.defersKeys = context.settings.threads > 1;
  return store;
}

void setGroupingCheckAt(EntryStore& store, std::uint64_t lines) {
  stateOf(store).groupingCheckAt = lines;
}

void stopGrouping(EntryStore& store) {
  StoreState& state = stateOf(store);
  assert(state.lineTotal == 0 && "a store decides on grouping before its first line");
  state.grouping = false;
  state.groupingDecided = true;
}

void dropGroupIndex(EntryStore& store) { stateOf(store).groups = GroupIndex{}; }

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
  return reserveInArena(stateOf(store).arena, size, arenaChunkFor(contextOf(store).settings));
}

std::string_view keepText(EntryStore& store, std::string_view text) {
  char* copy = reserveText(store, text.size());
  if (!text.empty()) std::memcpy(copy, text.data(), text.size());
  return std::string_view(copy, text.size());
}

namespace {

// Stores and counts one line of a store that merges lines.
[[gnu::noinline]] void storeAndCountMerging(EntryStore& store, std::string_view line, bool kept) {
  insertMerging(store, line, kept, 1);
  ++stateOf(store).lineTotal;
  decideGrouping(store);
}

// Stores and counts one line; `kept`: its bytes already live as long as the store. Inlined
// into both callers: it is the call of every line. The merging path is a call of its own, so
// that the plain one saves no registers: inlined, its registers took 7 instructions a line of
// the plain sort of the shuffled list.
[[gnu::always_inline]] inline void storeAndCount(EntryStore& store, std::string_view line,
                                                 bool kept) {
  if (contextOf(store).merging) {
    storeAndCountMerging(store, line, kept);
    return;
  }
  addEntry(store, line);
  ++stateOf(store).lineTotal;
}

}  // namespace

void insertLine(EntryStore& store, std::string_view line) { storeAndCount(store, line, false); }

bool insertKeptLine(EntryStore& store, std::string_view line) {
  const std::uint64_t entriesBefore = stateOf(store).entryTotal;
  storeAndCount(store, line, true);
  return stateOf(store).entryTotal != entriesBefore;
}

void releaseText(EntryStore& store, char* room, std::size_t size) {
  TextArena& arena = stateOf(store).arena;
  if (room + size != arena.next) return;
  arena.next = room;
  arena.left += size;
}

TextArena takeTexts(EntryStore& store) { return std::move(stateOf(store).arena); }

void insertLineAsRead(EntryStore& store, std::string_view line, std::string_view asRead) {
  const std::uint64_t entriesBefore = stateOf(store).entryTotal;
  insertLine(store, line);
  if (stateOf(store).entryTotal == entriesBefore) return;
  if (stateOf(store).linesAsRead.size() < stateOf(store).entryTotal)
    stateOf(store).linesAsRead.resize(stateOf(store).entryTotal);
  stateOf(store).linesAsRead[entriesBefore] = keepText(store, asRead);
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
  std::size_t bytes =
      grownBytes(storedEntries(store).firstEntries) + 2 * grownBytes(storedEntries(store).unkeyed);
  for (const KeyedShare& share : storedEntries(store).keyedShares)
    bytes += grownBytes(share.entries);
  bytes += grownBytes(storedEntries(store).bucketed) +
           storedEntries(store).bucketStarts.capacity() * sizeof(std::uint64_t) +
           stateOf(store).arena.held + grownBytes(stateOf(store).counts) +
           grownBytes(stateOf(store).linesAsRead) +
           stateOf(store).longTexts.size() * (sizeof(LongText) + 16);
  const GroupIndex& index = stateOf(store).groups;
  bytes += index.slots.capacity() * sizeof(std::uint64_t) + grownBytes(index.hashes) +
           grownBytes(index.texts);
  return bytes;
}

void insertLines(EntryStore& store, std::string_view line, std::uint64_t lines) {
  insertMerging(store, line, false, lines);
  stateOf(store).lineTotal += lines;
  decideGrouping(store);
}

void takeGroupsOf(EntryStore& store, EntryStore& groups) {
  StoreState& into = stateOf(store);
  StoreState& from = stateOf(groups);
  StoredEntries& entries = storedEntries(groups);
  assert(from.grouping && entries.keyedShares.empty() && from.counts.size() == from.entryTotal &&
         "groups found one by one, every one counted");
  if (into.entryTotal + from.entryTotal >= kMostEntries) throw TooManyEntries();
  // Counts are kept for every entry before those of `groups`.
  while (into.counts.size() < into.entryTotal) into.counts.push_back(1);
  for (const std::uint64_t count : from.counts) into.counts.push_back(count);
  if (entries.firstEntries.size() > 0)
    storedEntries(store).keyedShares.push_back(
        KeyedShare{std::move(entries.firstEntries), into.entryTotal});
  // Entries without keys get theirs when the store is sorted, on its threads.
  PodArray<UnkeyedEntry>& unkeyed = storedEntries(store).unkeyed;
  for (UnkeyedEntry entry : entries.unkeyed) {
    entry.index = static_cast<std::uint32_t>(into.entryTotal + entry.index);
    unkeyed.push_back(entry);
  }
  into.entryTotal += from.entryTotal;
  into.lineTotal += from.lineTotal;
  into.longestText = std::max(into.longestText, from.longestText);
  for (std::unique_ptr<LongText>& text : from.longTexts) into.longTexts.push_back(std::move(text));
  for (std::unique_ptr<char[]>& chunk : from.arena.chunks)
    into.arena.chunks.push_back(std::move(chunk));
  into.arena.held += from.arena.held;
  into.grouping = false;
  into.groupingDecided = true;
  into.groups = GroupIndex{};
  groups = EntryStore();
}

std::vector<CountedText> entriesInInputOrder(const EntryStore& store) {
  std::vector<CountedText> texts(stateOf(store).entryTotal);
  const auto take = [&store, &texts](const Entry& e) {
    texts[e.index] = CountedText{e.text(), entryCount(store, e)};
  };
  for (const Entry& e : storedEntries(store).firstEntries) take(e);
  for (const KeyedShare& share : storedEntries(store).keyedShares)
    for (Entry e : share.entries) {
      e.index = static_cast<std::uint32_t>(share.indexBase + e.index);
      take(e);
    }
  for (const Entry& e : storedEntries(store).bucketed) take(e);
  for (const UnkeyedEntry& u : storedEntries(store).unkeyed)
    take(Entry{{0, 0}, u.data, u.size, u.index});
  return texts;
}

bool sameGroup(const EntryStore& store, std::string_view a, std::string_view b) {
  return sameGroup(a, b, groupRuleFor(contextOf(store).settings, contextOf(store).collator));
}

void expectEntries(EntryStore& store, std::size_t lines) {
  if (stateOf(store).defersKeys)
    storedEntries(store).unkeyed.reserve(lines);
  else
    storedEntries(store).firstEntries.reserve(lines);
}

void storeBufferLines(EntryStore& store, const LinePlan& plan, LineFacts& facts, bool first,
                      char* lines, std::size_t size) {
  if (size == 0) return;  // an empty buffer may be null
  std::string asRead;
  char* const end = lines + size;
  char* p = lines;
  while (char* newline = findNewline(p, end, plan.lineEnd)) {
    takeAndStoreLine(store, plan, facts, first, asRead, p, static_cast<std::size_t>(newline - p));
    p = newline + 1;
  }
  if (p < end)
    takeAndStoreLine(store, plan, facts, first, asRead, p, static_cast<std::size_t>(end - p));
}

}  // namespace zumedo
