// SPDX-License-Identifier: MIT
// The entry store: every line of a run, or in the merging modes every group of equal lines
// with its count, as entries waiting to be sorted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/pod_array.h"
#include "base/threads.h"
#include "base/settings.h"
#include "base/siphash.h"
#include "collation/sortkey.h"
#include "read/line_step.h"
#include "store/entry.h"
#include "store/group_index.h"

namespace zumedo {

// Many entries go to one of 65536 buckets by the first two bytes of their key before they are
// sorted on several threads, so the buckets in order hold the entries in order of those bytes,
// and each bucket is sorted on its own, in a piece of memory small enough to stay in cache. The
// entries wait in the order they came until then, and a small input, or one that one thread
// sorts, is sorted in one array.
constexpr std::size_t kBucketCount = 1 << 16;
constexpr std::size_t kBucketingStart = 1 << 14;
inline std::size_t bucketOf(const Entry& entry) { return entry.key[0] >> 48; }

// Entries keyed on a thread, consecutive in input order: the entry at i has the index
// indexBase + its own.
struct KeyedShare {
  PodArray<Entry> entries;
  std::uint64_t indexBase = 0;
};

struct EntryStore {
  RunSettings settings;
  Collator collator;
  bool merging = false;
  // The entries as they came, in input order: the first ones, then the shares keyed on
  // threads. With more than one thread, entries that lines bring one by one are stored
  // without keys instead, and sortEntries makes their keys on all threads at once.
  PodArray<Entry> firstEntries;
  std::vector<KeyedShare> keyedShares;
  bool defersKeys = false;
  PodArray<UnkeyedEntry> unkeyed;
  // Once sortEntries has put them there, all entries, bucket after bucket: bucket b is
  // [bucketStarts[b], bucketStarts[b + 1]).
  PodArray<Entry> bucketed;
  std::vector<std::uint64_t> bucketStarts;
  std::uint64_t entryTotal = 0;  // entries stored
  std::uint64_t lineTotal = 0;   // lines stored
  // Per entry index, in the merging modes; an entry past its end counts one line.
  PodArray<std::uint64_t> counts;
  std::size_t longestText = 0;
  TextArena arena;
  GroupIndex groups;
  HashKey hashKey;
  // The merging modes find each line's group as it comes, which pays when lines repeat. When
  // most of the first lines do not, the index goes: from then on each line is an entry of its
  // own (a line that repeats the one before it still only raises its count), and equal
  // entries, which sorting puts side by side, are merged as they are written.
  bool grouping = true;
  bool groupingDecided = false;
  // Lines, when it is decided. At 2^20 the index of the lines before (16 MiB of slots) missed
  // the cache on every probe: a fifth of `seq 10000000 | zumedo -k`; at 2^17 it fits in it.
  std::uint64_t groupingCheckAt = std::uint64_t{1} << 17;
  std::string_view lastText;          // of the entry stored last, once the store no longer groups
  std::uint64_t lastKey[2] = {0, 0};  // and its first key chunk
  std::vector<std::unique_ptr<LongText>> longTexts;  // of the entries whose texts are that long
  // Per entry index, the x-convention line as it came when it holds a pair with an upper-case
  // X, whose case its caret form loses; empty for every other entry.
  std::vector<std::string_view> linesAsRead;
  // The threads of the run, with more than one; kept when the store is made anew after a run
  // goes to disk. The last member, so that the threads end before the store's memory is
  // given back.
  std::shared_ptr<WorkerPool> workers;
};

// The most entries a store holds: their input order is a 32-bit number.
constexpr std::uint64_t kMostEntries = 0xFFFFFFFFu;
// Thrown when one more entry would pass kMostEntries.
struct TooManyEntries {};

// An empty store for a run with these settings, its group hash under a random key.
EntryStore makeStore(const RunSettings& settings);
// The same under a given key: what the store writes does not depend on it.
EntryStore makeStore(const RunSettings& settings, const HashKey& hashKey);

// A copy of `text` that lives as long as the store.
std::string_view keepText(EntryStore& store, std::string_view text);
// Room for `size` bytes that live as long as the store.
char* reserveText(EntryStore& store, std::size_t size);
// Room for `size` bytes in an arena whose chunks are of `chunk` bytes, or larger for a text
// that needs it.
char* reserveInArena(TextArena& arena, std::size_t size, std::size_t chunk);
// The chunk size of a store's arena: smaller under a small budget, so that one chunk does not
// pass it alone.
std::size_t arenaChunkFor(const RunSettings& settings);
// Gives back the room that the last reserveText gave, when nothing came to use it.
void releaseText(EntryStore& store, char* room, std::size_t size);

// Stores one line in caret form and counts it. In the default mode the store keeps the view
// itself, so its bytes must outlive the store; in the merging modes a line that starts a group
// is copied and one that repeats a group only raises its count. Throws std::bad_alloc when
// memory runs out, and TooManyEntries, before the line is counted.
void insertLine(EntryStore& store, std::string_view line);
// The same for a line whose bytes were put in reserveText's room, so that they need no copy;
// true when the line started an entry (else its room may be given back).
bool insertKeptLine(EntryStore& store, std::string_view line);
// The same for an x-convention line whose caret form lost the case of an upper-case X
// (holdsUpperCaseXPair): `asRead` is the line as it came, of which a copy is kept when the
// line starts an entry, to be written as it came.
void insertLineAsRead(EntryStore& store, std::string_view line, std::string_view asRead);

// Stores a line that the line step made ready, by the one of the three above that its caret
// form takes; `kept` and `keptSize`: the room reserveText gave it, if any, given back when
// the line only raised a count. Inline: it is a step of every line.
inline void insertReadyLine(EntryStore& store, const ReadyLine& ready, char* kept,
                            std::size_t keptSize) {
  if (ready.caretInRoom) {
    if (!insertKeptLine(store, ready.caret)) releaseText(store, kept, keptSize);
  } else if (!ready.asRead.empty()) {
    insertLineAsRead(store, ready.caret, ready.asRead);
  } else {
    insertLine(store, ready.caret);
  }
}

// Puts a keyed entry after the first entries. Inline: it is a step of every line.
inline void placeEntry(EntryStore& store, const Entry& entry) {
  store.firstEntries.push_back(entry);
}

// The memory that the store has had, in bytes, its texts in the input's blocks not counted: its
// arrays with the room they have to grow into, its copies of texts.
std::size_t storeBytes(const EntryStore& store);

// Stores a line of the merging modes that stands for `lines` lines of its group, as that many
// calls of insertLine would.
void insertLines(EntryStore& store, std::string_view line, std::uint64_t lines);

// An entry's text and how many lines it stands for.
struct CountedText {
  std::string_view text;
  std::uint64_t lines = 0;
};
// The entries of an unsorted store in the order they were stored, which is input order.
std::vector<CountedText> entriesInInputOrder(const EntryStore& store);

// The line as it came of an entry whose caret form lost the case of an x; empty for the others.
inline std::string_view lineAsRead(const EntryStore& store, const Entry& entry) {
  return entry.index < store.linesAsRead.size() ? store.linesAsRead[entry.index]
                                                : std::string_view();
}

// How many lines an entry stands for.
inline std::uint64_t entryCount(const EntryStore& store, const Entry& entry) {
  return entry.index < store.counts.size() ? store.counts[entry.index] : 1;
}

// Whether two texts are lines of one group of the store.
bool sameGroup(const EntryStore& store, std::string_view a, std::string_view b);

}  // namespace zumedo
