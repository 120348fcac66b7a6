// SPDX-License-Identifier: MIT
// Eight bytes at a time in a 64-bit word: unaligned loads and the tests on every byte of a
// word at once, shared by the scans of the notations, the keys and the store.
#pragma once

#include <cstdint>
#include <cstring>

namespace zumedo::swar {

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

inline std::uint64_t load8(const char* p) {
  std::uint64_t x;
  std::memcpy(&x, p, 8);
  return x;
}

inline std::uint64_t load4(const char* p) {
  std::uint32_t x;
  std::memcpy(&x, p, 4);
  return x;
}

// Nonzero exactly when a byte of x is 0.
constexpr std::uint64_t zeroBytes(std::uint64_t x) { return (x - kOnes) & ~x & kHighBits; }

// The high bit of each byte of x that is 0, and of no other: exact in every byte, where
// zeroBytes may also mark a byte 1 above a zero byte.
constexpr std::uint64_t zeroBytesExact(std::uint64_t x) {
  return ~(((x & ~kHighBits) + ~kHighBits) | x) & kHighBits;
}

// Whether a byte of x equals b.
constexpr bool holdsByte(std::uint64_t x, unsigned char b) {
  return zeroBytes(x ^ (kOnes * b)) != 0;
}

// Whether a byte of x is below n (n at most 0x80, every byte of x below 0x80 or not).
constexpr bool holdsByteBelow(std::uint64_t x, unsigned char n) {
  return ((x - kOnes * n) & ~x & kHighBits) != 0;
}

// Whether a byte of x is above n (n below 0x80).
constexpr bool holdsByteAbove(std::uint64_t x, unsigned char n) {
  return (((x + kOnes * (127 - n)) | x) & kHighBits) != 0;
}

// The first min(size, 16) bytes at p, the rest zero, as two little-endian words; loads that
// overlap stay inside the bytes.
inline void loadUpTo16(const char* p, std::size_t size, std::uint64_t& low, std::uint64_t& high) {
  high = 0;
  if (size >= 8) {
    low = load8(p);
    // Bytes size - 8 to size - 1: the top size - 8 of them are bytes 8 on.
    high = size >= 16 ? load8(p + 8) : (load8(p + size - 8) >> (8 * (15 - size))) >> 8;
  } else if (size >= 4) {
    low = load4(p) | load4(p + size - 4) << (8 * (size - 4));
  } else if (size > 0) {
    const auto byte = [p](std::size_t i) {
      return std::uint64_t{static_cast<unsigned char>(p[i])};
    };
    low = byte(0) | byte(size / 2) << (8 * (size / 2)) | byte(size - 1) << (8 * (size - 1));
  } else {
    low = 0;
  }
}

}  // namespace zumedo::swar
