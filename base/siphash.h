// SPDX-License-Identifier: MIT
// The hash of the merging modes' groups: SipHash-1-3 under a key drawn at random for each
// store, so that lines made to share a hash in one run share none in another, and the work
// of finding a group cannot be driven up by the input.
#pragma once

#include <cstdint>
#include <string_view>

namespace zumedo {

struct HashKey {
  std::uint64_t k0 = 0;
  std::uint64_t k1 = 0;
};

// A key from the system's random source (getrandom).
HashKey randomHashKey();

// SipHash with `compressionRounds` rounds a block and `finalRounds` at the end, of `bytes`.
std::uint64_t sipHash(const HashKey& key, std::string_view bytes, int compressionRounds,
                      int finalRounds);

// SipHash-1-3: fast for short lines and, keyed, as hard to make collide as the store needs.
inline std::uint64_t groupHash(const HashKey& key, std::string_view bytes) {
  return sipHash(key, bytes, 1, 3);
}

}  // namespace zumedo
