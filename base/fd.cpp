// SPDX-License-Identifier: MIT
// The owned descriptor, and the loops around the calls that a signal may interrupt.
#include "base/fd.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace zumedo {

void FileDescriptor::reset(int fd) {
  // The result of this close is dropped; code that must know whether its written data arrived
  // calls close() instead.
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

int FileDescriptor::close() {
  if (fd_ < 0) return 0;
  // The member becomes -1 first, so the destructor cannot close the same number again after the
  // system has given it to another file.
  const int result = ::close(std::exchange(fd_, -1));
  return result == 0 || errno == EINTR ? 0 : errno;
}

ssize_t readSome(int fd, void* into, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, into, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

ssize_t preadSome(int fd, void* into, std::size_t size, off_t offset) {
  for (;;) {
    const ssize_t n = ::pread(fd, into, size, offset);
    if (n >= 0 || errno != EINTR) return n;
  }
}

ssize_t spliceSome(int in, int out, std::size_t size, unsigned flags) {
  for (;;) {
    const ssize_t n = ::splice(in, nullptr, out, nullptr, size, flags);
    if (n >= 0 || errno != EINTR) return n;
  }
}

int writeWhole(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // Without this, a write that takes nothing would repeat forever, as size would never shrink.
    if (n == 0) return EIO;
    // After a short write the rest follows: of 10 bytes with 4 taken, the next call starts at byte
    // 4 with 6 left.
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace zumedo
