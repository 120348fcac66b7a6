// SPDX-License-Identifier: MIT
// Large blocks of memory and the advice given to the system about their pages.
#include "base/memory.h"

#include <cstdint>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace zumedo {

void adviseHugePagesFor(void* bytes, std::size_t size) {
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  if (pageSize <= 0) return;
  const auto page = static_cast<std::uintptr_t>(pageSize);
  // The whole mapping, from the page that holds malloc's header of the block to the end of its
  // last page: advice on a part of it would split it in two, and realloc could then no longer
  // grow it in place (mremap refuses a range across mappings), but would copy it.
  char* const start = static_cast<char*>(bytes);
  char* const first = start - reinterpret_cast<std::uintptr_t>(start) % page;
  const std::size_t length =
      (static_cast<std::size_t>(start - first) + size + page - 1) / page * page;
  ::madvise(first, length, MADV_HUGEPAGE);
}

void releasePagesWithin(const void* first, const void* end) {
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  if (pageSize <= 0) return;
  const auto page = static_cast<std::uintptr_t>(pageSize);
  // The whole pages within [first, end), reached from the pointers themselves.
  char* const begin = static_cast<char*>(const_cast<void*>(first));
  char* const stop = static_cast<char*>(const_cast<void*>(end));
  char* const from = begin + (page - reinterpret_cast<std::uintptr_t>(begin) % page) % page;
  char* const to = stop - reinterpret_cast<std::uintptr_t>(stop) % page;
  if (from < to) ::madvise(from, static_cast<std::size_t>(to - from), MADV_DONTNEED);
}

InputBlock allocateBlock(std::size_t size) {
  InputBlock block(static_cast<char*>(std::malloc(size)));
  if (block == nullptr) throw std::bad_alloc();
  if (size >= kHugePagesFrom) adviseHugePagesFor(block.get(), size);
  return block;
}

void growBlock(InputBlock& block, std::size_t& capacity) {
  if (capacity > SIZE_MAX / 2) throw std::bad_alloc();
  char* grown = static_cast<char*>(std::realloc(block.get(), capacity * 2));
  if (grown == nullptr) throw std::bad_alloc();
  static_cast<void>(block.release());
  block.reset(grown);
  capacity *= 2;
  if (capacity >= kHugePagesFrom) adviseHugePagesFor(grown, capacity);
}

}  // namespace zumedo
