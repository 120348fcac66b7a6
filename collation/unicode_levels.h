// SPDX-License-Identifier: MIT
// The levels of the key of a text beyond ASCII (unicode_order.h), for the files of that order:
// the work space of one key, the canonical decomposition of a text, and the writers of its
// letters and accents, weights and bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <string>
#include <string_view>
#include <vector>

#include "base/settings.h"
#include "unicode/unicode.h"

namespace zumedo::levels {

// A byte that is no valid character stands in the sequence of characters as this plus its
// value: above every code point, so that no table is asked about it.
constexpr char32_t kInvalidByte = 0x110000;
constexpr bool isInvalidByte(char32_t c) { return c >= kInvalidByte; }

using Key = std::pmr::vector<unsigned char>;

// Whether a character is a combining mark (they begin at U+0300).
bool isMarkChar(char32_t c);

// The work space of one key: on the stack for the texts of a word list, growing on the heap
// for longer ones. Each array is given its room before it fills, once, since the arena does
// not take back what a growing array leaves.
struct Work {
  std::array<std::byte, 8192> bytes;
  std::pmr::monotonic_buffer_resource arena{bytes.data(), bytes.size()};
  std::pmr::u32string chars{&arena};
  std::pmr::u32string nfd{&arena};
  std::pmr::u32string run{&arena};
  std::pmr::vector<unicode::CollationElement> elements{&arena};
  Key accents{&arena};
  Key digits{&arena};
};

// The canonical decomposition, the bytes that are no character kept where they stand.
void decompose(std::u32string_view chars, std::pmr::u32string& out, std::pmr::u32string& run);
// The canonical decomposition of text, in w.nfd.
void decomposeText(SortMode mode, std::string_view text, Work& w);

// The letters and accents of w.nfd[from, to), a run of clusters, through the table's elements:
// the letters to `out`, the accents to w.accents. With `most`, of the first `most` elements
// or a few more (those of the clusters whose elements are all known, and the first of the
// next): false when they are not all the run's, and the letters and accents are then the
// first of the run's.
bool putClusters(Work& w, std::size_t from, std::size_t to, Key& out, std::size_t most = SIZE_MAX);
// The letter segment and the accents of the decomposed characters before the key's end; when
// the letters alone make `enough` bytes, only those. An ASCII letter alone is its own code with
// a plain accent, as the table has it; the other characters go to the table a run at a time.
// True when it stopped there, false when the letters came to their end first.
bool putLetters(Work& w, Key& out, std::size_t enough, CompareOptions options);
// The weights of w.nfd, and the 0 that ends them.
void putWeights(Work& w, Key& out, CompareOptions options = {});
// The bytes of w.nfd in UTF-8 (a byte that is no character as itself); with the 0 that ends
// them, putBytes, which leaves them out when w.nfd is ASCII of bytes that weightTellsByte
// holds, as the letter modes do.
void putBody(const Work& w, Key& out);
void putBytes(const Work& w, Key& out);

}  // namespace zumedo::levels
