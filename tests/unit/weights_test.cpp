// SPDX-License-Identifier: MIT
// The byte tables checked over all 256 bytes against rules written independently of them.
#include "collation/weights.h"

#include <gtest/gtest.h>

namespace zumedo {
namespace {

// Restates the expected tie-break weights as ranges and a switch, so the first test can compare
// the table with them byte by byte. The other tests check the order of the weights along a string,
// the letter predicate and the ASCII case mappings. They share no mutable state and can run in any
// order.
int expectedWeight(int b) {
  if (b < 0x20 || b == 0x7F) return 0;
  if (b >= 0x80 && b <= 0x9F) return 0;
  if (b >= 0xE0) return 0;
  if (b == ' ' || b == 0xA0) return 100;
  if (b >= '0' && b <= '9') return b - '0' + 55;
  // Cases interleave: 'a' is 1, 'A' 2, 'z' 51 and 'Z' 52, which leaves 53 and 54 for '~' and '^'
  // before the digits start at 55.
  if (b >= 'A' && b <= 'Z') return 2 * (b - 'A' + 1);
  if (b >= 'a' && b <= 'z') return 2 * (b - 'a' + 1) - 1;
  switch (b) {
    case '!': return 79;
    case '"': return 78;
    case '#': return 77;
    case '$': return 76;
    case '%': return 75;
    case '&': return 74;
    // Ties with the comma, so the strictly rising string in the Order test has to leave the
    // apostrophe out.
    case '\'': return 68;
    case '(': return 72;
    case ')': return 71;
    case '*': return 70;
    case '+': return 69;
    case ',': return 68;
    case '-': return 67;
    case '.': return 66;
    case '/': return 65;
    case '~': return 53;
    case '^': return 54;
    default: return 99;  // the rest of ASCII punctuation and 0xA1-0xDF
  }
}

TEST(TieBreakWeights, EveryByteFollowsTheRule) {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << b);
    EXPECT_EQ(tieBreakWeights[static_cast<std::size_t>(b)], expectedWeight(b));
  }
}

TEST(TieBreakWeights, Order) {
  // a < A < b < B ... < z < Z < ~ < ^ < 0 ... 9 < / . - , + * ) ( & % $ # " ! < 99 < space
  const char order[] =
      "aAbBcCdDeEfFgGhHiIjJkKlLmMnNoOpPqQrRsStTuUvVwWxXyYzZ~^0123456789/.-,+*)(&%$#\"!:";
  // sizeof counts the terminating NUL, hence the - 1; the last pair compared is '!' and ':'.
  // Strict order between neighbours gives it for the whole string.
  for (std::size_t i = 0; i + 1 < sizeof order - 1; ++i) {
    SCOPED_TRACE(testing::Message() << order[i] << " before " << order[i + 1]);
    EXPECT_LT(tieBreakWeights[static_cast<unsigned char>(order[i])],
              tieBreakWeights[static_cast<unsigned char>(order[i + 1])]);
  }
  EXPECT_LT(tieBreakWeights[':'], tieBreakWeights[' ']);
  EXPECT_EQ(tieBreakWeights['\''], tieBreakWeights[',']);
}

TEST(IsSortLetter, EveryByteFollowsTheRule) {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << b);
    // Independent of weight: 0xE0 to 0xFC weigh 0 yet count as sort letters.
    const bool expected = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
                          (b >= '0' && b <= '9') || b == '^' || b == '~' ||
                          (b >= 0x80 && b <= 0xFC);
    EXPECT_EQ(isSortLetter(static_cast<unsigned char>(b)), expected);
  }
}

TEST(AsciiCase, OnlyLettersChange) {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << b);
    const auto byte = static_cast<unsigned char>(b);
    // Bytes from 0x80 up must come back unchanged, whatever letters a code page puts there.
    EXPECT_EQ(toUpperAscii(byte), b >= 'a' && b <= 'z' ? b - 32 : b);
    EXPECT_EQ(toLowerAscii(byte), b >= 'A' && b <= 'Z' ? b + 32 : b);
  }
}

}  // namespace
}  // namespace zumedo
