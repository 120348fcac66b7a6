// The entry store: every line read (or, in the merging modes, one entry per group of equal
// lines with its count), put in order once reading is done.
//
// The order is that of compareEntries: the column key first when there is one, the whole line
// after it, mirrored by the reverse flag; lines that compare equal keep their input order. It
// is reached by a radix sort on an eight-byte key prefix per entry, with the full comparison
// only inside runs of equal prefixes, so sorted input costs no more than shuffled input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "collation/compare.h"

namespace zumedo {

enum class OutputMode { AllLines = 0, UniqueFirst = 1, Counted = 2, UniqueAll = 3 };

struct RunSettings {
  SortMode sortMode = SortMode::Caret;
  bool reverse = false;
  long long columnOffset = 0;  // 0-based byte position of the column key; 0 or less: none
  OutputMode outputMode = OutputMode::AllLines;
};

// Entries created and lines stored; shown only by the out-of-memory message.
extern std::int64_t headwordCount;
extern std::int64_t wordCount;

// One line, or in the merging modes one group of equal lines shown by its first line.
struct EntryNode {
  std::string_view text;  // caret form
  std::uint64_t count;
};

// Bytes that live as long as the store: copies of texts, handed out in large chunks.
struct TextArena {
  std::vector<std::unique_ptr<char[]>> chunks;
  char* next = nullptr;
  std::size_t left = 0;
};

// Open-addressing index of the merging modes' groups: slot -> entry number + 1, 0 when free.
struct GroupIndex {
  std::vector<std::uint32_t> slots;
  std::vector<std::uint64_t> hashes;  // per entry
};

struct SortRecord {
  std::uint64_t prefix;
  std::uint32_t entry;
};

struct EntryTree {
  bool merging = false;
  std::vector<EntryNode> entries;
  std::vector<SortRecord> order;  // filled by sortTree
  std::size_t longestText = 0;
  TextArena arena;
  GroupIndex groups;
  std::vector<std::unique_ptr<char[]>> blocks;  // input blocks that the entries' views point into
};

// An empty store for a run with these settings; resets the run counters.
EntryTree makeTree(const RunSettings& settings);

// A copy of `text` that lives as long as the store.
std::string_view keepText(EntryTree& tree, std::string_view text);

// Stores one line in caret form. In the default mode the store keeps the view itself, so its
// bytes must outlive the store; in the merging modes a line that starts a group is copied and
// one that repeats a group only raises its count. Throws std::bad_alloc when memory runs out.
void insertLine(EntryTree& tree, std::string_view line, const RunSettings& settings);

// Puts the entries in order (tree.order). Throws std::bad_alloc when memory runs out.
void sortTree(EntryTree& tree, const RunSettings& settings);

}  // namespace zumedo
