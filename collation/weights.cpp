// SPDX-License-Identifier: MIT
// The tie-break weights and the sort-letter test, written out byte by byte.
#include "collation/weights.h"

namespace zumedo {

// clang-format off
namespace {
constexpr std::array<std::uint8_t, 256> kTieBreakWeights = {{
      0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,  // 0x00 control bytes
      0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,  // 0x10 control bytes
    100,  79,  78,  77,  76,  75,  74,  68,  72,  71,  70,  69,  68,  67,  66,  65,  // 0x20 SP ! " # $ % & ' ( ) * + , - . /
     55,  56,  57,  58,  59,  60,  61,  62,  63,  64,  99,  99,  99,  99,  99,  99,  // 0x30 0 1 2 3 4 5 6 7 8 9 : ; < = > ?
     99,   2,   4,   6,   8,  10,  12,  14,  16,  18,  20,  22,  24,  26,  28,  30,  // 0x40 @ A B C D E F G H I J K L M N O
     32,  34,  36,  38,  40,  42,  44,  46,  48,  50,  52,  99,  99,  99,  54,  99,  // 0x50 P Q R S T U V W X Y Z [ backslash ] ^ _
     99,   1,   3,   5,   7,   9,  11,  13,  15,  17,  19,  21,  23,  25,  27,  29,  // 0x60 ` a b c d e f g h i j k l m n o
     31,  33,  35,  37,  39,  41,  43,  45,  47,  49,  51,  99,  99,  99,  53,   0,  // 0x70 p q r s t u v w x y z { | } ~ DEL
      0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,  // 0x80
      0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,  // 0x90
    100,  99,  99,  99,  99,  99,  99,  99,  99,  99,  99,  99,  99,  99,  99,  99,  // 0xA0 no-break space, then 0xA1-0xAF
     99,  99,  99,  99,  99,  99,  99,  99,  99,  99,  99,  99,  99,  99,  99,  99,  // 0xB0
     99,  99,  99,  99,  99,  99,  99,  99,  99,  99,  99,  99,  99,  99,  99,  99,  // 0xC0
     99,  99,  99,  99,  99,  99,  99,  99,  99,  99,  99,  99,  99,  99,  99,  99,  // 0xD0
      0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,  // 0xE0
      0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,  // 0xF0
}};
// clang-format on
}  // namespace

const std::array<std::uint8_t, 256> tieBreakWeights = kTieBreakWeights;

namespace {
constexpr std::array<bool, 256> sortLetterTable() {
  std::array<bool, 256> table{};
  for (std::size_t b = 0; b < 256; ++b)
    table[b] = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
               b == '^' || b == '~' || (b >= 0x80 && b <= 0xFC);
  return table;
}

constexpr std::array<bool, 256> weightTellsByteTable() {
  std::array<bool, 256> table{};
  for (std::size_t b = 0; b < 256; ++b) {
    std::size_t sharing = 0;
    for (std::size_t other = 0; other < 256; ++other)
      sharing += kTieBreakWeights[other] == kTieBreakWeights[b];
    table[b] = kTieBreakWeights[b] != 0 && sharing == 1;
  }
  return table;
}

constexpr std::array<std::uint8_t, 256> letterWeightTable() {
  std::array<std::uint8_t, 256> table{};
  for (std::size_t b = 0; b < 256; ++b)
    table[b] = kTieBreakWeights[toLowerAscii(static_cast<unsigned char>(b))];
  return table;
}
}  // namespace

const std::array<bool, 256> sortLetters = sortLetterTable();
constinit const std::array<std::uint8_t, 256> letterWeights = letterWeightTable();
constinit const std::array<bool, 256> weightTellsByte = weightTellsByteTable();

}  // namespace zumedo
