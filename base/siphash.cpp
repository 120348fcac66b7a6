// SPDX-License-Identifier: MIT
// SipHash over byte strings, and the random key.
#include "base/siphash.h"

#include <cstring>
#include <ctime>
#include <sys/random.h>

namespace zumedo {

namespace {

// Byte strings are hashed under a 128-bit key, and randomHashKey supplies such a key. sipHash
// mixes the key into four words of state, folds in the text eight bytes at a time, adds a last
// block with the leftover bytes and the length, and runs the final rounds. The state is local to
// each call, so calls do not affect one another, but hashes are comparable only under the same key
// and round counts.
inline std::uint64_t rotate(std::uint64_t x, int bits) { return (x << bits) | (x >> (64 - bits)); }

struct SipState {
  std::uint64_t v0, v1, v2, v3;
};

// Every rotation count must lie between 1 and 63, because rotate also shifts by 64 minus the
// count.
inline void sipRound(SipState& s) {
  s.v0 += s.v1;
  s.v1 = rotate(s.v1, 13);
  s.v1 ^= s.v0;
  s.v0 = rotate(s.v0, 32);
  s.v2 += s.v3;
  s.v3 = rotate(s.v3, 16);
  s.v3 ^= s.v2;
  s.v0 += s.v3;
  s.v3 = rotate(s.v3, 21);
  s.v3 ^= s.v0;
  s.v2 += s.v1;
  s.v1 = rotate(s.v1, 17);
  s.v1 ^= s.v2;
  s.v2 = rotate(s.v2, 32);
}

// The eight bytes at `p` as a little-endian number, on every machine.
inline std::uint64_t littleEndian(const unsigned char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  return v;
}

}  // namespace

HashKey randomHashKey() {
  HashKey key;
  std::uint64_t words[2];
  // A failed or short read does not count as a key; it falls through to the fallback.
  if (::getrandom(words, sizeof words, 0) == static_cast<ssize_t>(sizeof words)) {
    key.k0 = words[0];
    key.k1 = words[1];
    return key;
  }
  // No random source: the clock and the place of the stack, which differ from run to run.
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  key.k0 = static_cast<std::uint64_t>(now.tv_nsec) * 0x9E3779B97F4A7C15ull ^
           static_cast<std::uint64_t>(now.tv_sec);
  key.k1 = reinterpret_cast<std::uintptr_t>(&key) * 0xC2B2AE3D27D4EB4Full;
  return key;
}

std::uint64_t sipHash(const HashKey& key, std::string_view bytes, int compressionRounds,
                      int finalRounds) {
  SipState s{key.k0 ^ 0x736f6d6570736575ull, key.k1 ^ 0x646f72616e646f6dull,
             key.k0 ^ 0x6c7967656e657261ull, key.k1 ^ 0x7465646279746573ull};
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  // For 13 bytes `whole` is 8: one full block, then 5 bytes for the last one.
  const std::size_t whole = size - size % 8;
  for (std::size_t i = 0; i < whole; i += 8) {
    const std::uint64_t m = littleEndian(p + i);
    s.v3 ^= m;
    for (int r = 0; r < compressionRounds; ++r) sipRound(s);
    s.v0 ^= m;
  }
  unsigned char last[8] = {};
  if (size > whole) std::memcpy(last, p + whole, size - whole);
  // The length modulo 256 takes the top byte, so texts that differ only in trailing zero bytes
  // give different blocks. This block is mixed in even when nothing is left over, so an empty text
  // is hashed too.
  last[7] = static_cast<unsigned char>(size);
  const std::uint64_t m = littleEndian(last);
  s.v3 ^= m;
  for (int r = 0; r < compressionRounds; ++r) sipRound(s);
  s.v0 ^= m;
  s.v2 ^= 0xFF;
  for (int r = 0; r < finalRounds; ++r) sipRound(s);
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace zumedo
