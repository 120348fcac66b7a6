// SPDX-License-Identifier: MIT
// The layout of the generated tables (property_tables.cpp, decomposition_tables.cpp and the
// collation's collation_element_tables.cpp, collation_expansion_tables.cpp,
// collation_contraction_tables.cpp and collation_implicit_tables.cpp, written by
// tools/generate_unicode_tables.py): what unicode.cpp reads; nothing else includes it.
//
// Three lookups keyed by code point, each in three stages:
//   block = Middle[(Top[cp >> (Low + Middle)] << Middle) + ((cp >> Low) & (2^Middle - 1))]
//   value = Data[(block << Low) + (cp & (2^Low - 1))]
// for code points up to U+10FFFF. The generated file checks its shifts against these.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zumedo::unicode::tables {

// General category (its index in GeneralCategory) << 8 | canonical combining class.
constexpr unsigned kPropertyLowShift = 3;
constexpr unsigned kPropertyMiddleShift = 5;
extern const std::uint8_t propertyTop[];
extern const std::uint16_t propertyMiddle[];
extern const std::uint16_t propertyData[];

// Full canonical decomposition: offset into decompositionPool << 3 | length; 0 when the code
// point decomposes to itself. Hangul syllables are not in the table.
constexpr unsigned kDecompositionLowShift = 4;
constexpr unsigned kDecompositionMiddleShift = 6;
constexpr std::size_t kMaxDecompositionLength = 4;
extern const std::uint8_t decompositionTop[];
extern const std::uint16_t decompositionMiddle[];
extern const std::uint16_t decompositionData[];
extern const char32_t decompositionPool[];

// Element references, per code point and per contraction node:
//   0                     not in the DUCET: implicit weights
//   kInlineElement set    one element: primary bits 0-15, secondary bits 16-24, tertiary bits
//                         25-29, variable bit 30
//   kExpansion set        elementPool offset bits 0-19, count bits 20-27 (each a packed
//                         element as above)
//   kContraction set      index of the code point's node in contractionNodes, bits 0-19
//                         (per code point only)
constexpr unsigned kElementLowShift = 4;
constexpr unsigned kElementMiddleShift = 5;
constexpr std::uint32_t kInlineElement = 1u << 31;
constexpr std::uint32_t kExpansion = 1u << 30;
constexpr std::uint32_t kContraction = 1u << 29;
constexpr std::size_t kMaxContractionLength = 3;
extern const std::uint8_t elementTop[];
extern const std::uint16_t elementMiddle[];
extern const std::uint32_t elementData[];
extern const std::uint32_t elementPool[];
// The references of the code points below kElementDirectCount, indexed by code point.
constexpr char32_t kElementDirectCount = 0x500;
extern const std::uint32_t elementDirect[];

// A node of the contraction trie: the code point that leads to it, the elements of the
// sequence up to it (0: no entry ends here), its children (consecutive, sorted by code point).
// Node 0 is unused.
struct ContractionNode {
  char32_t codePoint;
  std::uint32_t elements;
  std::uint16_t firstChild;
  std::uint16_t childCount;
};
extern const ContractionNode contractionNodes[];

// Code points without an entry whose implicit weights are not the default ones, sorted by
// first code point. Han ranges: [.base + (cp >> 15)][.(cp & 0x7FFF) | 0x8000]; other ranges
// (only for assigned code points): [.base][.(cp - origin) | 0x8000].
struct ImplicitRange {
  char32_t first;
  char32_t last;
  char32_t origin;
  std::uint16_t base;
  bool han;
};
extern const ImplicitRange implicitRanges[];
extern const std::size_t implicitRangeCount;

template <unsigned Low, unsigned Middle, typename Top, typename Mid, typename Data>
constexpr Data lookup(const Top* top, const Mid* middle, const Data* data, char32_t cp) {
  const std::uint32_t block =
      middle[(static_cast<std::uint32_t>(top[cp >> (Low + Middle)]) << Middle) +
             ((cp >> Low) & ((1u << Middle) - 1))];
  return data[(block << Low) + (cp & ((1u << Low) - 1))];
}

}  // namespace zumedo::unicode::tables
