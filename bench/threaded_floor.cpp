// SPDX-License-Identifier: MIT
// The threaded I/O floor: reads a file on THREADS threads (a share each, with pread), splits
// each share into lines on its thread, copies its lines with their newlines into an output
// buffer of its own, and writes the buffers in order. No sort on that many threads can be
// faster than this; the one-thread floor is io_floor.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "line_io.h"

namespace {

// Reads [offset, offset + size) of the file into `to`.
void readShare(int fd, const char* name, char* to, std::size_t offset, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::pread(fd, to, size, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      bench::fail("cannot read", name, errno);
    }
    if (n == 0) bench::fail("cannot read", name, EIO);  // the file shrank
    to += n;
    offset += static_cast<std::size_t>(n);
    size -= static_cast<std::size_t>(n);
  }
}

// Runs work(t) for t from 0 to threads - 1, each on a thread of its own.
template <typename Work>
void onThreads(unsigned threads, const Work& work) {
  std::vector<std::thread> started;
  started.reserve(threads);
  for (unsigned t = 0; t < threads; ++t) started.emplace_back(work, t);
  for (std::thread& thread : started) thread.join();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::atoi(argv[1]) < 1) {
    std::fprintf(stderr, "usage: %s THREADS FILE\n", argv[0]);
    return 2;
  }
  const auto threads = static_cast<unsigned>(std::atoi(argv[1]));
  const char* const name = argv[2];
  const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) bench::fail("cannot open", name, errno);
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) bench::fail("not a regular file:", name, 0);
  const auto size = static_cast<std::size_t>(st.st_size);
  std::unique_ptr<char[]> bytes(new char[size + 1]);
  onThreads(threads, [&](unsigned t) {
    const std::size_t from = size / threads * t;
    const std::size_t to = t + 1 == threads ? size : size / threads * (t + 1);
    readShare(fd, name, bytes.get() + from, from, to - from);
  });
  ::close(fd);
  // Each share ends after a newline, as the shares of zumedo's threads do.
  std::vector<std::size_t> bounds{0};
  for (unsigned t = 1; t < threads; ++t) {
    std::size_t at = std::max(bounds.back(), size / threads * t);
    const void* newline = at < size ? std::memchr(bytes.get() + at, '\n', size - at) : nullptr;
    at = newline != nullptr
             ? static_cast<std::size_t>(static_cast<const char*>(newline) - bytes.get()) + 1
             : size;
    bounds.push_back(at);
  }
  bounds.push_back(size);
  std::vector<std::vector<char>> outputs(threads);
  onThreads(threads, [&](unsigned t) {
    const std::vector<std::string_view> lines =
        bench::splitLines(bytes.get() + bounds[t], bounds[t + 1] - bounds[t]);
    std::vector<char>& out = outputs[t];
    out.resize(bounds[t + 1] - bounds[t] + 1);
    std::size_t used = 0;
    for (const std::string_view line : lines) {
      std::memcpy(out.data() + used, line.data(), line.size());
      used += line.size();
      out[used++] = '\n';
    }
    out.resize(used);
  });
  for (const std::vector<char>& out : outputs) bench::writeAll(1, out.data(), out.size());
  return 0;
}
