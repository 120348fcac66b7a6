// SPDX-License-Identifier: MIT
// The byte tables of the Esperanto order: tie-break weights, sort letters, ASCII case.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zumedo {

// Weight of each byte for the tie-break after the letters: lower case before upper case,
// then tilde, caret, digits, punctuation, space. Weight 0 ends a text.
extern const std::array<std::uint8_t, 256> tieBreakWeights;

extern const std::array<bool, 256> sortLetters;

// Whether the byte's weight is nonzero and no other byte's: the letters a-z and A-Z, the
// digits, the tilde, the caret and / . - + * ) ( & % $ # " !. A text of such bytes alone is
// told by its weights, and its key leaves its bytes out.
extern const std::array<bool, 256> weightTellsByte;

// Whether the letter comparison looks at the byte or skips it: ASCII letters and digits,
// the caret, the tilde and the bytes 0x80 to 0xFC.
inline bool isSortLetter(unsigned char byte) { return sortLetters[byte]; }

// ASCII case only: bytes outside a-z (A-Z) are returned unchanged.
constexpr unsigned char toUpperAscii(unsigned char byte) {
  return byte >= 'a' && byte <= 'z' ? static_cast<unsigned char>(byte - 0x20) : byte;
}
constexpr unsigned char toLowerAscii(unsigned char byte) {
  return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte + 0x20) : byte;
}

// The mark that begins the weights segment of a key without the comparison's options: how the
// weights compare with the weights that the letters segment gives lower-cased (each letter
// code's weight as a lower-case byte, up to the first of weight 0). Weights equal to those are
// left out of the key, as most words' are.
constexpr unsigned char kWeightsBelowLetters = 1;
constexpr unsigned char kWeightsOfLetters = 2;
constexpr unsigned char kWeightsAboveLetters = 3;

// The weight of each letter code read as a lower-case byte: tieBreakWeights[toLowerAscii(b)].
extern const std::array<std::uint8_t, 256> letterWeights;

// The mark of `weights` (nonzero bytes) against the letter codes `letters`: the two compared
// position by position as far as both go, then the first past either's end (where the other's
// 0 stands), without a test of the ends in the loop: a loop that tested them and lower-cased each
// letter took 39 more instructions a line of the French word list (1,080, callgrind, one thread).
inline unsigned char weightsMark(const unsigned char* letters, std::size_t letterCount,
                                 const unsigned char* weights, std::size_t weightCount) {
  const std::size_t both = letterCount < weightCount ? letterCount : weightCount;
  for (std::size_t i = 0; i < both; ++i) {
    const unsigned char of = letterWeights[letters[i]];
    if (weights[i] != of) return weights[i] < of ? kWeightsBelowLetters : kWeightsAboveLetters;
  }
  const unsigned char of = both < letterCount ? letterWeights[letters[both]] : 0;
  const unsigned char weight = both < weightCount ? weights[both] : 0;
  if (weight == of) return kWeightsOfLetters;  // both 0: the weights end with the letters'
  return weight < of ? kWeightsBelowLetters : kWeightsAboveLetters;
}

// Whether the byte is a letter that a caret after it makes supersigned: c g h j s u, in
// either case.
constexpr bool takesSupersign(unsigned char byte) {
  switch (byte | 0x20) {
    case 'c':
    case 'g':
    case 'h':
    case 'j':
    case 's':
    case 'u': return true;
    default: return false;
  }
}

// The body of a text: its bytes up to its first control byte (below 0x20), where every key of
// the text ends. Two lines are one entry exactly when their bodies agree (and, with a column
// key, also those of their columns).
constexpr std::string_view lineBody(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i)
    if (static_cast<unsigned char>(text[i]) < 0x20) return text.substr(0, i);
  return text;
}

}  // namespace zumedo
