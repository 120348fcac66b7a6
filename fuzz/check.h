// SPDX-License-Identifier: MIT
// The assertions of the fuzz targets: a failed check names itself (and the two values, for
// FUZZ_CHECK_EQ) and aborts, so that libFuzzer keeps the input and a replay run fails.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstddef>
#include <cstdint>

// The entry point of every fuzz target, which libFuzzer and the replay call.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

#define FUZZ_CHECK(condition)                                                            \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)

#define FUZZ_CHECK_EQ(left, right)                                                          \
  do {                                                                                      \
    const long long fuzzLeft = static_cast<long long>(left);                                \
    const long long fuzzRight = static_cast<long long>(right);                              \
    if (fuzzLeft != fuzzRight) {                                                            \
      std::fprintf(stderr, "%s:%d: check failed: %s == %s (%lld against %lld)\n", __FILE__, \
                   __LINE__, #left, #right, fuzzLeft, fuzzRight);                           \
      std::abort();                                                                         \
    }                                                                                       \
  } while (0)
