// SPDX-License-Identifier: MIT
// A main for builds without a fuzzing engine: runs the fuzz target once on every file named on
// the command line and on every file below each directory named, in name order.
//
// A check that fails aborts the process; the name of the input it was running is printed
// before each run, so the failing one is the last name printed. Finding no input at all, or a
// name that does not exist or cannot be read, is a failure too: a replay that ran nothing must
// not pass.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  std::vector<fs::path> inputs;
  for (int i = 1; i < argc; ++i) {
    const fs::path name(argv[i]);
    std::error_code error;
    if (fs::is_directory(name, error)) {
      for (const fs::directory_entry& entry : fs::recursive_directory_iterator(name, error))
        if (entry.is_regular_file()) inputs.push_back(entry.path());
    } else if (fs::is_regular_file(name, error)) {
      inputs.push_back(name);
    }
    if (error || !fs::exists(name)) {
      std::fprintf(stderr, "replay: cannot read %s\n", argv[i]);
      return 2;
    }
  }
  if (inputs.empty()) {
    std::fprintf(stderr, "replay: no inputs\n");
    return 2;
  }
  std::sort(inputs.begin(), inputs.end());

  for (const fs::path& path : inputs) {
    std::fprintf(stderr, "replay: %s\n", path.c_str());
    std::ifstream file(path, std::ios::binary);
    std::vector<char> bytes;
    if (file.is_open())
      bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    if (!file.is_open() || file.bad()) {
      std::fprintf(stderr, "replay: cannot read %s\n", path.c_str());
      return 2;
    }
    // An exact-size copy, so that a read past the end of the input is caught by a sanitizer.
    std::unique_ptr<std::uint8_t[]> data(new std::uint8_t[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), data.get());
    LLVMFuzzerTestOneInput(data.get(), bytes.size());
  }
  std::fprintf(stderr, "replay: %zu inputs, all checks held\n", inputs.size());
  return 0;
}
