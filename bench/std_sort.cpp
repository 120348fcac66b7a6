// SPDX-License-Identifier: MIT
// A plain comparison sort: reads a file, splits it into lines, puts them in byte order with
// std::sort over string_views (memcmp order) and writes them out.
#include <algorithm>
#include <cstdio>

#include "line_io.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  const bench::FileBytes file = bench::readFile(argv[1]);
  std::vector<std::string_view> lines = bench::splitLines(file.data.get(), file.size);
  std::sort(lines.begin(), lines.end());
  bench::writeLines(lines);
  return 0;
}
