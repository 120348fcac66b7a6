// SPDX-License-Identifier: MIT
// The loops around read, pread and write that a signal may interrupt.
#include "base/fd.h"

#include <cerrno>
#include <unistd.h>

namespace zumedo {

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

int writeWhole(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace zumedo
