// SPDX-License-Identifier: MIT
// The I/O floor: reads a file, splits it into lines and writes them back unsorted. No sort of
// the same file can be faster than this.
#include <cstdio>

#include "line_io.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  const bench::FileBytes file = bench::readFile(argv[1]);
  bench::writeLines(bench::splitLines(file.data.get(), file.size));
  return 0;
}
