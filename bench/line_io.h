// SPDX-License-Identifier: MIT
// Reading a whole file in large blocks, splitting it into lines and writing lines back out:
// the shared body of the two baseline programs that zumedo is measured against.
//
// The file is read with read() into one buffer sized from fstat, the lines are views into it,
// and the output goes through one large buffer, so the baselines pay for nothing that zumedo
// does not have to pay for too.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace bench {

[[noreturn]] inline void fail(const char* what, const char* name, int error) {
  std::fprintf(stderr, "%s %s: %s\n", what, name, std::strerror(error));
  std::exit(1);
}

struct FileBytes {
  std::unique_ptr<char[]> data;
  std::size_t size = 0;
};

// The whole content of the file `name`; ends the process with a message when it cannot be read.
inline FileBytes readFile(const char* name) {
  const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail("cannot open", name, errno);
  struct stat st;
  std::size_t capacity = std::size_t{1} << 22;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    capacity = static_cast<std::size_t>(st.st_size) + 1;
  FileBytes file{std::unique_ptr<char[]>(new char[capacity]), 0};
  constexpr std::size_t kBlock = std::size_t{1} << 22;
  for (;;) {
    if (file.size == capacity) {
      capacity *= 2;
      std::unique_ptr<char[]> grown(new char[capacity]);
      std::memcpy(grown.get(), file.data.get(), file.size);
      file.data = std::move(grown);
    }
    const std::size_t room = capacity - file.size;
    const ssize_t n = ::read(fd, file.data.get() + file.size, room < kBlock ? room : kBlock);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("cannot read", name, errno);
    }
    if (n == 0) break;
    file.size += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return file;
}

// The lines of `bytes` without their newlines; a last line without one counts too.
inline std::vector<std::string_view> splitLines(const char* bytes, std::size_t size) {
  std::vector<std::string_view> lines;
  lines.reserve(size / 8 + 1);
  const char* start = bytes;
  const char* const end = bytes + size;
  while (start < end) {
    const auto* newline =
        static_cast<const char*>(std::memchr(start, '\n', static_cast<std::size_t>(end - start)));
    const char* stop = newline != nullptr ? newline : end;
    lines.emplace_back(start, static_cast<std::size_t>(stop - start));
    start = stop + 1;
  }
  return lines;
}

inline void writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("cannot write", "standard output", errno);
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Writes each line followed by a newline to standard output through one large buffer.
inline void writeLines(const std::vector<std::string_view>& lines) {
  constexpr std::size_t kCapacity = std::size_t{1} << 20;
  std::unique_ptr<char[]> buffer(new char[kCapacity]);
  std::size_t used = 0;
  for (const std::string_view line : lines) {
    if (line.size() + 1 > kCapacity - used) {
      writeAll(1, buffer.get(), used);
      used = 0;
      if (line.size() + 1 > kCapacity) {
        writeAll(1, line.data(), line.size());
        writeAll(1, "\n", 1);
        continue;
      }
    }
    std::memcpy(buffer.get() + used, line.data(), line.size());
    used += line.size();
    buffer[used++] = '\n';
  }
  writeAll(1, buffer.get(), used);
}

}  // namespace bench
