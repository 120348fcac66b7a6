// SPDX-License-Identifier: MIT
// Writes lines of printable ASCII that all share one value of the fixed, unkeyed group hash
// that zumedo's merging modes used before they hashed under a random key: the input that made
// -k, -u and -v quadratic then, and that must cost no more than any other input now.
//
//   forge_collisions COUNT > lines
//
// Each line is 24 bytes: two random words of eight printable bytes, and a third solved from
// them by inverting the hash's last steps, kept when it is printable too.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace {

constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
constexpr std::uint64_t kSeed = 0x243F6A8885A308D3ull;

std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
  h ^= v;
  h *= kMultiplier;
  return h ^ (h >> 29);
}

// The inverse of x ^ (x >> 29).
std::uint64_t unshift(std::uint64_t y) {
  std::uint64_t x = y;
  for (int i = 0; i < 3; ++i) x = y ^ (x >> 29);
  return x;
}

// The inverse of the multiplier modulo 2^64, by Newton's iteration.
std::uint64_t inverse(std::uint64_t a) {
  std::uint64_t x = a;
  for (int i = 0; i < 6; ++i) x *= 2 - a * x;
  return x;
}

bool printable(std::uint64_t word) {
  for (int i = 0; i < 8; ++i) {
    const unsigned b = (word >> (8 * i)) & 0xFF;
    if (b < 0x21 || b > 0x7E) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const long count = argc > 1 ? std::atol(argv[1]) : 100000;
  const std::uint64_t inverseMultiplier = inverse(kMultiplier);
  std::mt19937_64 random(1);
  const auto word = [&random] {
    std::uint64_t w = 0;
    for (int i = 0; i < 8; ++i) w |= static_cast<std::uint64_t>(0x21 + random() % 94) << (8 * i);
    return w;
  };
  // The hash of every line: that of the first line made.
  const std::uint64_t target = 0x0123456789ABCDEFull;
  // mix(h3, 24 << 56) == target, so h3 is fixed; then mix(h2, v3) == h3 gives v3.
  const std::uint64_t h3 = (unshift(target) * inverseMultiplier) ^ (std::uint64_t{24} << 56);
  const std::uint64_t solved = unshift(h3) * inverseMultiplier;
  for (long made = 0; made < count;) {
    const std::uint64_t v1 = word();
    const std::uint64_t v2 = word();
    const std::uint64_t v3 = solved ^ mix(mix(kSeed, v1), v2);
    if (!printable(v3)) continue;
    char line[25];
    std::memcpy(line, &v1, 8);
    std::memcpy(line + 8, &v2, 8);
    std::memcpy(line + 16, &v3, 8);
    line[24] = '\n';
    std::fwrite(line, 1, sizeof line, stdout);
    ++made;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
