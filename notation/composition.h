// SPDX-License-Identifier: MIT
// The canonical composition of NFC: the pairs of code points that compose, from
// tools/generate_composition_table.py, and the composition of a sequence in NFD.
#pragma once

#include <cstddef>
#include <memory_resource>
#include <string>

namespace zumedo {

struct Composition {
  char32_t first;
  char32_t second;
  char32_t composite;
};

// The primary composites, by first and then second code point; Hangul syllables are left out.
extern const Composition kCompositions[];
extern const std::size_t kCompositionCount;

// The primary composite of the two code points, Hangul syllables included; 0 for none.
char32_t composePair(char32_t first, char32_t second);

// Replaces `chars`, a sequence in NFD, by its NFC: each character that no character between
// blocks composes with the starter before it.
void composeCanonically(std::pmr::u32string& chars);

}  // namespace zumedo
