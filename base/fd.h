// SPDX-License-Identifier: MIT
// File descriptors: one owned and closed by a value, and the reads and writes on them, each
// call retried when a signal interrupts it. Every system call on a descriptor above base/ goes
// through these, so that each retry loop is written once.
#pragma once

#include <cstddef>
#include <sys/types.h>
#include <utility>

namespace zumedo {

// A descriptor that this value owns: closed when the value ends or is given another, moved
// but never copied. -1 owns none.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  int release() { return std::exchange(fd_, -1); }
  // Closes the one held, if any, and takes `fd`.
  void reset(int fd = -1);
  // Closes the one held: 0, or the OS error of close(2), which a written file must be told
  // of (an EINTR counts as closed: the descriptor is gone either way on Linux).
  int close();

 private:
  int fd_ = -1;
};

// read(2) of at most `size` bytes: the bytes read, 0 at the end, or -1 with errno set.
ssize_t readSome(int fd, void* into, std::size_t size);

// pread(2) of at most `size` bytes from `offset`, as readSome.
ssize_t preadSome(int fd, void* into, std::size_t size, off_t offset);

// splice(2) of at most `size` bytes from `in` to `out` at their offsets, as readSome.
ssize_t spliceSome(int in, int out, std::size_t size, unsigned flags);

// Writes all `size` bytes; 0, or the OS error of the write that failed (EIO for a write that
// wrote nothing and reported no error).
int writeWhole(int fd, const char* data, std::size_t size);

}  // namespace zumedo
