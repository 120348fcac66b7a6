// SPDX-License-Identifier: MIT
// The parts of a key that a run of decimal digits gives when numbers compare by their value:
// one letter that orders by the number of significant digits first and by the digits next, and
// weights that put more leading zeros later. Any number of digits, in as many bytes as it has
// digits and a few more.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zumedo {

// A count in an order-preserving, self-delimiting form: 0x40 plus the number of its 6-bit
// groups, then the groups from the highest, each 0x80 | group. No byte is 0.
template <typename Out>
void putOrderedCount(std::uint64_t count, Out& out) {
  unsigned groups = 0;
  for (std::uint64_t rest = count; rest != 0; rest >>= 6) ++groups;
  out.push_back(static_cast<unsigned char>(0x40 + groups));
  for (unsigned g = groups; g-- > 0;)
    out.push_back(static_cast<unsigned char>(0x80 | ((count >> (6 * g)) & 0x3F)));
}

// `Out` is anything with push_back(unsigned char), such as std::pmr::vector<unsigned char>.

// The weight that opens a number in the weights: that of the digit 0.
constexpr unsigned char kNumberWeight = 55;

// The leading zeros of `count` digits, `digitAt(i)` the value of the i-th.
template <typename DigitAt>
std::size_t leadingZeros(std::size_t count, DigitAt digitAt) {
  std::size_t zeros = 0;
  while (zeros < count && digitAt(zeros) == 0) ++zeros;
  return zeros;
}

// The letter code of a number of `count` digits (1 or more): '0' for zero; else, for n
// significant digits, '0' + n when n is 8 or less, else '9' and the count n - 9; then the
// significant digits, each '0' + its value. Its first byte is a digit's, so numbers come where
// digits come among the letters; a longer number is larger, and of two as long the digits
// decide. It is prefix-free: its length follows from its start.
template <typename DigitAt, typename Out>
void putNumberLetter(std::size_t count, DigitAt digitAt, Out& out) {
  const std::size_t zeros = leadingZeros(count, digitAt);
  const std::size_t significant = count - zeros;
  if (significant == 0) {
    out.push_back('0');
    return;
  }
  if (significant <= 8) {
    out.push_back(static_cast<unsigned char>('0' + significant));
  } else {
    out.push_back('9');
    putOrderedCount(significant - 9, out);
  }
  for (std::size_t i = zeros; i < count; ++i)
    out.push_back(static_cast<unsigned char>('0' + digitAt(i)));
}

// The weights of a number: kNumberWeight, the count of its leading zeros, then the weight of
// each digit (`weightAt(i)`), which tells ASCII digits from others of the same value.
template <typename DigitAt, typename WeightAt, typename Out>
void putNumberWeights(std::size_t count, DigitAt digitAt, WeightAt weightAt, Out& out) {
  out.push_back(kNumberWeight);
  putOrderedCount(leadingZeros(count, digitAt), out);
  for (std::size_t i = 0; i < count; ++i) out.push_back(weightAt(i));
}

}  // namespace zumedo
