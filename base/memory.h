// SPDX-License-Identifier: MIT
// Large blocks of memory: from malloc, so that they grow in place, on huge pages where the
// system gives them, and pages given back once they are read no more.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

namespace zumedo {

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

// A block of input, from malloc, so that it can grow in place.
struct FreeBytes {
  void operator()(char* bytes) const { std::free(bytes); }
};
using InputBlock = std::unique_ptr<char, FreeBytes>;

// A block of `size` bytes, on huge pages when it is that large; throws std::bad_alloc.
InputBlock allocateBlock(std::size_t size);

// Doubles a block in place where realloc can; throws std::bad_alloc.
void growBlock(InputBlock& block, std::size_t& capacity);

// Gives back the pages that lie wholly within [first, end), which are read no more; the
// memory stays allocated and is freed as usual.
void releasePagesWithin(const void* first, const void* end);

}  // namespace zumedo
