// SPDX-License-Identifier: MIT
// Reads and writes on file descriptors, each call retried when a signal interrupts it.
#pragma once

#include <cstddef>
#include <sys/types.h>

namespace zumedo {

// read(2) of at most `size` bytes: the bytes read, 0 at the end, or -1 with errno set.
ssize_t readSome(int fd, void* into, std::size_t size);

// pread(2) of at most `size` bytes from `offset`, as readSome.
ssize_t preadSome(int fd, void* into, std::size_t size, off_t offset);

// Writes all `size` bytes; 0, or the OS error of the write that failed.
int writeWhole(int fd, const char* data, std::size_t size);

}  // namespace zumedo
