// SPDX-License-Identifier: MIT
// The canonical composition of NFC over the table of pairs and the arithmetic of Hangul.
#include "notation/composition.h"

#include <algorithm>

#include "unicode/unicode.h"

namespace zumedo {

namespace {

// Hangul syllables: 19 leading consonants, 21 vowels, 28 trailing consonants (the first of
// them none), from U+AC00.
constexpr char32_t kSyllableFirst = 0xAC00;
constexpr char32_t kLeadFirst = 0x1100;
constexpr char32_t kVowelFirst = 0x1161;
constexpr char32_t kTrailFirst = 0x11A7;
constexpr char32_t kLeadCount = 19;
constexpr char32_t kVowelCount = 21;
constexpr char32_t kTrailCount = 28;
constexpr char32_t kSyllableCount = kLeadCount * kVowelCount * kTrailCount;

}  // namespace

char32_t composePair(char32_t first, char32_t second) {
  if (first >= kLeadFirst && first < kLeadFirst + kLeadCount && second >= kVowelFirst &&
      second < kVowelFirst + kVowelCount)
    return kSyllableFirst +
           ((first - kLeadFirst) * kVowelCount + (second - kVowelFirst)) * kTrailCount;
  if (first >= kSyllableFirst && first < kSyllableFirst + kSyllableCount &&
      (first - kSyllableFirst) % kTrailCount == 0 && second > kTrailFirst &&
      second < kTrailFirst + kTrailCount)
    return first + (second - kTrailFirst);
  const Composition* const end = kCompositions + kCompositionCount;
  const Composition* const found =
      std::lower_bound(kCompositions, end, Composition{first, second, 0},
                       [](const Composition& a, const Composition& b) {
                         return a.first != b.first ? a.first < b.first : a.second < b.second;
                       });
  return found != end && found->first == first && found->second == second ? found->composite : 0;
}

void composeCanonically(std::pmr::u32string& chars) {
  if (chars.empty()) return;
  std::size_t starter = 0;  // where the last starter was written
  bool haveStarter = unicode::combiningClass(chars[0]) == 0;
  int lastClass = haveStarter ? 0 : 256;
  std::size_t written = 1;
  for (std::size_t i = 1; i < chars.size(); ++i) {
    const char32_t c = chars[i];
    const int cls = unicode::combiningClass(c);
    // Not blocked: nothing between it and the starter, or only characters of a lower class.
    const bool blocked = written != starter + 1 && (lastClass == 0 || lastClass >= cls);
    if (haveStarter && !blocked) {
      if (const char32_t composite = composePair(chars[starter], c); composite != 0) {
        chars[starter] = composite;
        continue;
      }
    }
    if (cls == 0) {
      starter = written;
      haveStarter = true;
    }
    lastClass = cls;
    chars[written++] = c;
  }
  chars.resize(written);
}

}  // namespace zumedo
