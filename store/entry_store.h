// SPDX-License-Identifier: MIT
// The entry store: every line of a run, or in the merging modes every group of equal lines
// with its count, as entries waiting to be sorted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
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
#include "store/run_context.h"

namespace zumedo {

// Many entries go to one of 65536 buckets by the first two bytes of their key before they are
// sorted on several threads, so the buckets in order hold the entries in order of those bytes,
// and each bucket is sorted on its own, in a piece of memory small enough to stay in cache. The
// entries wait in the order they came until then, and a small input, or one that one thread
// sorts, is sorted in one array.
constexpr std::size_t kBucketCount = 1 << 16;
constexpr std::size_t kBucketingStart = 1 << 14;
inline std::size_t bucketOf(const Entry& entry) { return entry.key[0] >> 48; }
static_assert(kBucketCount == std::size_t{1} << 16, "a bucket is the first two bytes of a key");

// Entries keyed on a thread, consecutive in input order: the entry at i has the index
// indexBase + its own.
struct KeyedShare {
  PodArray<Entry> entries;
  std::uint64_t indexBase = 0;
};

// The entries of a store as the stages after it see them: the sort puts them in order where
// they lie, and the writer and the merge walk them in that order.
struct StoredEntries {
  // The entries as they came, in input order: the first ones, then the shares keyed on
  // threads. With more than one thread, entries that lines bring one by one are stored
  // without keys instead (`unkeyed`), and the sort makes their keys on all threads at once.
  PodArray<Entry> firstEntries;
  std::vector<KeyedShare> keyedShares;
  PodArray<UnkeyedEntry> unkeyed;
  // Once the sort has put them there, all entries, bucket after bucket: bucket b is
  // [bucketStarts[b], bucketStarts[b + 1]).
  PodArray<Entry> bucketed;
  std::vector<std::uint64_t> bucketStarts;
};

// What a store holds besides its entries. Only the store's own functions reach it.
struct StoreState {
  const RunContext* context = nullptr;
  bool defersKeys = false;       // entries wait unkeyed, to be keyed on threads by the sort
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
};

class EntryStore;
StoredEntries& storedEntries(EntryStore& store);
const StoredEntries& storedEntries(const EntryStore& store);

// Every line of a sort, or in the merging modes every group of equal lines with its count.
// Its fields are its own: the stages change it through the functions below.
class EntryStore {
 public:
  EntryStore() = default;
  EntryStore(EntryStore&&) = default;
  EntryStore& operator=(EntryStore&&) = default;

 private:
  StoredEntries entries_;
  StoreState state_;

  friend StoredEntries& storedEntries(EntryStore& store);
  friend const StoredEntries& storedEntries(const EntryStore& store);
  friend StoreState& stateOf(EntryStore& store);
  friend const StoreState& stateOf(const EntryStore& store);
};

// The store's state, for the store's own functions (store/): no other stage calls it.
inline StoreState& stateOf(EntryStore& store) { return store.state_; }
inline const StoreState& stateOf(const EntryStore& store) { return store.state_; }
inline StoredEntries& storedEntries(EntryStore& store) { return store.entries_; }
inline const StoredEntries& storedEntries(const EntryStore& store) { return store.entries_; }

// The most entries a store holds: their input order is a 32-bit number.
constexpr std::uint64_t kMostEntries = 0xFFFFFFFFu;
static_assert(kMostEntries <= std::numeric_limits<decltype(Entry::index)>::max(),
              "an entry's input order is its index");
// Thrown when one more entry would pass kMostEntries.
struct TooManyEntries {};

// An empty store of the sort `context` (which must outlive it), its group hash under a random
// key.
EntryStore makeStore(const RunContext& context);
// The same under a given key: what the store writes does not depend on it.
EntryStore makeStore(const RunContext& context, const HashKey& hashKey);

// The sort the store belongs to.
inline const RunContext& contextOf(const EntryStore& store) { return *stateOf(store).context; }
// Entries stored: one a line, or one a group in the merging modes.
inline std::uint64_t entryTotal(const EntryStore& store) { return stateOf(store).entryTotal; }
// Lines stored.
inline std::uint64_t lineTotal(const EntryStore& store) { return stateOf(store).lineTotal; }
// The longest text of an entry.
inline std::size_t longestText(const EntryStore& store) { return stateOf(store).longestText; }
// Whether entries wait without keys, which the sort makes on its threads.
inline bool defersKeys(const EntryStore& store) { return stateOf(store).defersKeys; }
// The key of the store's group hash.
inline const HashKey& groupHashKey(const EntryStore& store) { return stateOf(store).hashKey; }

// Grouping in the merging modes: whether the store still finds each line's group as it comes
// (else equal entries are merged as they are written), and whether that is decided yet.
inline bool groupsLines(const EntryStore& store) { return stateOf(store).grouping; }
inline bool groupingDecided(const EntryStore& store) { return stateOf(store).groupingDecided; }
// The lines after which a merging store decides whether grouping pays.
inline std::uint64_t groupingCheckAt(const EntryStore& store) {
  return stateOf(store).groupingCheckAt;
}
// Decides after `lines` lines instead (for tests of both ways).
void setGroupingCheckAt(EntryStore& store, std::uint64_t lines);
// Decides now not to group: each line becomes an entry, merged as it is written.
void stopGrouping(EntryStore& store);
// Gives back the index of groups, which a store being sorted no longer needs.
void dropGroupIndex(EntryStore& store);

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
// The bytes of the texts that the store copied or reserved, which live on with the arena
// returned once the store is gone.
TextArena takeTexts(EntryStore& store);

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

// Takes a line read on one thread through the line step and stores it: the step of every line
// of the program's reading and of the library's held runs. A caret form longer than its line
// is written once, where the store keeps it, and a line that only repeats a group gives that
// room back; `asRead` holds an x-convention line with an upper-case X pair before its
// conversion. Inline: it is the call of every line.
[[gnu::always_inline]] inline void takeAndStoreLine(EntryStore& store, const LinePlan& plan,
                                                    LineFacts& facts, bool& first,
                                                    std::string& asRead, char* data,
                                                    std::size_t size) {
  char* kept = nullptr;
  std::size_t keptSize = 0;
  const auto room = [&store, &asRead, &kept, &keptSize](std::size_t bytes, RoomFor what) {
    if (what == RoomFor::LineAsRead) {
      asRead.resize(bytes);
      return asRead.data();
    }
    kept = reserveText(store, bytes);
    keptSize = bytes;
    return kept;
  };
  ReadyLine ready;
  if (takeLine(plan, facts, first, data, size, room, ready))
    insertReadyLine(store, ready, kept, keptSize);
}

// Makes room for the entries of `lines` lines at once, as many as an input of that many lines
// can bring, so that the arrays do not grow by copies as they fill.
void expectEntries(EntryStore& store, std::size_t lines);

// Stores every line of a buffer held in memory, cut at each line end, a last line without one
// included; `first`: the buffer begins the input. The lines are converted in place.
void storeBufferLines(EntryStore& store, const LinePlan& plan, LineFacts& facts, bool first,
                      char* lines, std::size_t size);

// Puts a keyed entry after the first entries. Inline: it is a step of every line.
inline void placeEntry(EntryStore& store, const Entry& entry) {
  storedEntries(store).firstEntries.push_back(entry);
}

// The memory that the store has had, in bytes, its texts in the input's blocks not counted: its
// arrays with the room they have to grow into, its copies of texts.
std::size_t storeBytes(const EntryStore& store);

// Stores a line of the merging modes that stands for `lines` lines of its group, as that many
// calls of insertLine would.
void insertLines(EntryStore& store, std::string_view line, std::uint64_t lines);

// Stores the groups of `groups`, a store of lines that came after those of `store` and that no
// group of `store` holds, as entries of their own with their counts, and empties it: `groups`
// must have grouped all its lines (setGroupingCheckAt past them), and `store` groups no more
// lines after this. Throws TooManyEntries past the limit.
void takeGroupsOf(EntryStore& store, EntryStore& groups);

// An entry's text and how many lines it stands for.
struct CountedText {
  std::string_view text;
  std::uint64_t lines = 0;
};
// The entries of an unsorted store in the order they were stored, which is input order.
std::vector<CountedText> entriesInInputOrder(const EntryStore& store);

// The line as it came of an entry whose caret form lost the case of an x; empty for the others.
inline std::string_view lineAsRead(const EntryStore& store, const Entry& entry) {
  const std::vector<std::string_view>& lines = stateOf(store).linesAsRead;
  return entry.index < lines.size() ? lines[entry.index] : std::string_view();
}

// How many lines an entry stands for.
inline std::uint64_t entryCount(const EntryStore& store, const Entry& entry) {
  const PodArray<std::uint64_t>& counts = stateOf(store).counts;
  return entry.index < counts.size() ? counts[entry.index] : 1;
}

// Whether two texts are lines of one group of the store.
bool sameGroup(const EntryStore& store, std::string_view a, std::string_view b);

}  // namespace zumedo
