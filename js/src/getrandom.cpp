// SPDX-License-Identifier: MIT
// getrandom(2), which emscripten 3.1 declares and its libc lacks, over its getentropy (the
// browser's or Node's crypto.getRandomValues), for the keys of the core's hashes.
#include <unistd.h>

#include <cstddef>

extern "C" ssize_t getrandom(void* buffer, std::size_t size, unsigned /*flags*/) {
  // getentropy gives at most 256 bytes a call.
  auto* bytes = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    const std::size_t part = size - done < 256 ? size - done : 256;
    if (getentropy(bytes + done, part) != 0) return done > 0 ? static_cast<ssize_t>(done) : -1;
    done += part;
  }
  return static_cast<ssize_t>(done);
}
