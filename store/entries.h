// SPDX-License-Identifier: MIT
// The entry store: every line read (or, in the merging modes, one entry per group of equal
// lines with its count), put in order once reading is done.
//
// The order is that of compareEntries: the column key first when there is one, the whole line
// after it, mirrored by the reverse flag; lines that compare equal keep their input order. It
// is reached by a radix sort on the binary sort key (store/sort.h), so sorted input costs no
// more than shuffled input and no comparison walks a line byte by byte unless two keys agree
// in their first 64 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "collation/sortkey.h"
#include "store/group_hash.h"
#include "store/sort.h"

namespace zumedo {

enum class OutputMode { AllLines = 0, UniqueFirst = 1, Counted = 2, UniqueAll = 3 };

// Everything a run is asked to do, as one value.
struct RunSettings {
  SortMode sortMode = SortMode::Caret;
  bool reverse = false;
  long long columnOffset = 0;  // 0-based byte position of the column key; 0 or less: none
  OutputMode outputMode = OutputMode::AllLines;
  unsigned char keyDelimiter = 0;  // the byte that ends a line's key; 0: none
  bool lookForUtf8Letters = false;  // tell whether the input holds UTF-8 supersigned letters
  unsigned threads = 1;  // the most threads that sort the buckets; the output is the same
  // The bytes that the stored input may take before the entries so far go to a temporary file
  // as a sorted run, merged with the others at the end; 0: no limit.
  std::uint64_t memoryBudget = 0;
  std::string temporaryFolder;  // where the runs go; empty: $TMPDIR, else /tmp
};

inline Collator collatorFor(const RunSettings& s) {
  return makeCollator(s.sortMode, s.keyDelimiter, s.columnOffset, s.reverse);
}

// Memory from this size on asks for huge pages, where the system gives them on request: a
// fault then fills 2 MiB rather than 4 KiB, which takes the reading of a large file from about
// 1.6 s a GiB of system time to a fraction of it here, and the sort's reads of the texts at
// random miss the address cache less (ten copies of the word list: 4.9 s to 3.8 s). From 32 MiB
// on, glibc's malloc always gives a mapping of its own (its threshold for one grows up to 32 MiB
// on 64-bit systems), so the advice covers the block's pages and no other's.
constexpr std::size_t kHugePagesFrom = 32 << 20;

// Asks the system for huge pages for the pages of [bytes, bytes + size), a block of at least
// kHugePagesFrom bytes that malloc gave.
void adviseHugePagesFor(void* bytes, std::size_t size);

// A growable array of plain records kept with realloc, so that a large one grows in place
// (the system remaps its pages) and only the part in use takes memory.
template <typename T>
class PodArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  PodArray() = default;
  PodArray(const PodArray&) = delete;
  PodArray& operator=(const PodArray&) = delete;
  PodArray(PodArray&& other) noexcept { swap(other); }
  PodArray& operator=(PodArray&& other) noexcept {
    swap(other);
    return *this;
  }
  ~PodArray() { std::free(data_); }

  void push_back(const T& value) {
    if (size_ == capacity_) grow(capacity_ == 0 ? 16 : capacity_ * 2);
    data_[size_++] = value;
  }
  // To `size` entries; the new ones are left as they come. The room grows at least twofold,
  // so that arrays grown a round of input at a time are copied a few times only.
  void resize(std::size_t size) {
    if (size > capacity_) grow(capacity_ == 0 || size > 2 * capacity_ ? size : 2 * capacity_);
    size_ = size;
  }
  T* data() { return data_; }
  const T* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }

 private:
  void grow(std::size_t capacity) {
    if (capacity > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    void* p = std::realloc(data_, capacity * sizeof(T));
    if (p == nullptr) throw std::bad_alloc();
    data_ = static_cast<T*>(p);
    capacity_ = capacity;
    if (capacity * sizeof(T) >= kHugePagesFrom) adviseHugePagesFor(data_, capacity * sizeof(T));
  }
  void swap(PodArray& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }
  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// A block of input, from malloc, so that it can grow in place.
struct FreeBytes {
  void operator()(char* bytes) const { std::free(bytes); }
};
using InputBlock = std::unique_ptr<char, FreeBytes>;

// Bytes that live as long as the store: copies of texts, handed out in large chunks.
struct TextArena {
  std::vector<std::unique_ptr<char[]>> chunks;
  char* next = nullptr;
  std::size_t left = 0;
  std::size_t held = 0;  // the bytes of all chunks
};

// Open-addressing index of the merging modes' groups, by a keyed hash of their lines.
struct GroupIndex {
  std::vector<std::uint64_t> slots;   // the hash's high half and the entry index + 1; 0: free
  PodArray<std::uint64_t> hashes;     // per entry index
  PodArray<std::string_view> texts;   // per entry index
};

// Many entries go to one of 65536 buckets by the first two bytes of their key before they are
// sorted, so the buckets in order hold the entries in order of those bytes, and each bucket is
// sorted on its own, in a piece of memory small enough to stay in cache. The entries wait in
// one array until then, and a small input is sorted in it.
constexpr std::size_t kBucketCount = 1 << 16;
constexpr std::size_t kBucketingStart = 1 << 14;
inline std::size_t bucketOf(const Entry& entry) { return entry.key[0] >> 48; }

// An entry before its key is made, in half the memory: its text and its index.
struct UnkeyedEntry {
  const char* data;
  std::uint32_t size;
  std::uint32_t index;
};

struct EntryStore {
  RunSettings settings;
  Collator collator;
  bool merging = false;
  PodArray<Entry> firstEntries;          // until there are buckets
  std::vector<PodArray<Entry>> buckets;  // each in input order until sortEntries sorts it
  // With more than one thread, entries are stored without keys in input order, and
  // sortEntries makes their keys and puts them in their buckets on all threads at once.
  bool defersKeys = false;
  PodArray<UnkeyedEntry> unkeyed;
  std::uint64_t entryTotal = 0;          // entries stored
  std::uint64_t lineTotal = 0;           // lines stored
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
  std::string_view lastText;  // of the entry stored last, once the store no longer groups
  std::uint64_t lastKey[2] = {0, 0};  // and its first key chunk
  std::vector<InputBlock> blocks;  // input blocks that the entries' texts point into
  std::vector<std::unique_ptr<LongText>> longTexts;  // of the entries whose texts are that long
  bool byteOrderMark = false;   // UTF-8 input that began with one; it is written first
  bool sawUtf8Letters = false;  // with settings.lookForUtf8Letters
  // Per entry index, the x-convention line as it came when it holds a pair with an upper-case
  // X, whose case its caret form loses; empty for every other entry.
  std::vector<std::string_view> linesAsRead;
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

// The memory that the store has had, in bytes, its texts in the input's blocks not counted: its
// arrays with the room they have to grow into, its copies of texts.
std::size_t storeBytes(const EntryStore& store);

// The entries of lines found on several threads at once, one share of the input each: their
// indices count from 0 within the share, and their buckets are counted as they come.
struct EntryShare {
  PodArray<UnkeyedEntry> entries;
  TextArena texts;  // caret forms longer than their lines, which go to the store with them
  // The x-convention lines kept as they came, by the index of their entry in the share.
  std::vector<std::pair<std::uint32_t, std::string_view>> linesAsRead;
  std::vector<std::size_t> bucketCounts = std::vector<std::size_t>(kBucketCount);
  std::vector<std::unique_ptr<LongText>> longTexts;
  std::size_t longestText = 0;
};

// Adds the entry of a line to a share; touches no store, so each thread may fill its own.
// Throws TooManyEntries past the limit.
void addShareEntry(const Collator& collator, EntryShare& share, std::string_view text,
                   std::string_view asRead = {});
// Stores the shares' entries, in the shares' order after the entries stored before, as lines
// of the default mode: keyed and put in their buckets on a thread per share. Empties them.
void storeShares(EntryStore& store, std::vector<EntryShare>& shares);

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

// Puts the entries in output order: the buckets in turn, each in order. Throws std::bad_alloc
// when memory runs out.
void sortEntries(EntryStore& store);

// Calls visit(entry) for the entries in order (after sortEntries) until it returns false;
// false when it did.
template <typename Visit>
bool visitEntries(const EntryStore& store, Visit visit) {
  const auto visitAll = [&visit](const PodArray<Entry>& entries) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      // The texts lie in input order: fetch ahead of the walk through them in output order.
      constexpr std::size_t kAhead = 16;
      if (i + kAhead < entries.size()) __builtin_prefetch(entries[i + kAhead].data);
      if (!visit(entries[i])) return false;
    }
    return true;
  };
  if (!visitAll(store.firstEntries)) return false;
  for (const PodArray<Entry>& bucket : store.buckets)
    if (!visitAll(bucket)) return false;
  return true;
}

// Whether two texts are lines of one group: equal up to their first control byte, and with a
// column (columnOffset above 0) so are their columns.
bool sameGroup(std::string_view a, std::string_view b, long long columnOffset);
bool sameGroup(const EntryStore& store, std::string_view a, std::string_view b);

// The line as it came of an entry whose caret form lost the case of an x; empty for the others.
inline std::string_view lineAsRead(const EntryStore& store, const Entry& entry) {
  return entry.index < store.linesAsRead.size() ? store.linesAsRead[entry.index]
                                                : std::string_view();
}

// How many lines an entry stands for.
inline std::uint64_t entryCount(const EntryStore& store, const Entry& entry) {
  return entry.index < store.counts.size() ? store.counts[entry.index] : 1;
}

}  // namespace zumedo
