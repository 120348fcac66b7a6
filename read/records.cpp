// SPDX-License-Identifier: MIT
// Reading a header's records off the input.
#include "read/records.h"

#include <cerrno>
#include <unistd.h>

#include "base/fd.h"

namespace zumedo {

// Reads the header's records off the input, into `header`, and leaves the input's offset just
// after them: a file that can seek is read in blocks, a pipe a byte at a time, so that nothing
// after the header is taken from it. The OS error of a failed read, or 0.
int takeHeader(int fd, const RunSettings& settings, std::string& header) {
  RecordCount count{settings.headerRecords};
  const bool seeks = ::lseek(fd, 0, SEEK_CUR) >= 0;
  char block[1 << 16];
  const std::size_t size = seeks ? sizeof block : 1;
  for (;;) {
    const ssize_t n = readSome(fd, block, size);
    if (n < 0) return errno;
    if (n == 0) return 0;
    const std::string_view bytes(block, static_cast<std::size_t>(n));
    const std::size_t end = endOfRecords(settings.table, settings.lineEnd, bytes, count);
    header.append(bytes.substr(0, end));
    if (end == std::string_view::npos) continue;
    if (end < bytes.size() && ::lseek(fd, static_cast<off_t>(end) - n, SEEK_CUR) < 0) return errno;
    return 0;
  }
}

}  // namespace zumedo
