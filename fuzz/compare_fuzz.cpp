// SPDX-License-Identifier: MIT
// Fuzz target: the comparisons, the collator and the sort keys over three texts taken from
// the input.
//
// Input: byte 0 is the key delimiter (0: none); byte 1 is the column offset as a signed byte,
// 0x7F and 0x80 standing for the largest and the smallest offset there is; the rest is three
// texts separated by newlines, the third taking everything after the second newline (newlines
// included). Missing texts are empty. Every check runs in every sort mode.
//
// Checked: every result is -1, 0 or +1; each comparison is reflexive, antisymmetric and a total
// preorder on the three texts; nothing after a text's first control byte matters, except to
// the column key of compareEntries, which is taken from the whole line; a delimiter that no
// text holds changes no result; compareKeys is 0 whenever compareLines is, and equals it
// whenever it is not 0; compareEntries is 0 exactly when the texts, and their columns, agree
// up to their first control byte. The full sort key of a line has the size sortKeySize gives
// and writeSortKey reports, is written only when it fits, and its memcmp order is the order of
// compareLines, with the column key in front that of compareEntries, and complemented for
// reverse order that of the reversed comparison; keys are prefix-free. sortKeyBytes and
// fillKeyChunk give bytes cut from that key and say whether the key ends within them wherever
// that is decided; their first 8 and 16 bytes never contradict compareEntries, also in reverse
// order with the chunk complemented. A tergo (reverseLetters), the order without a column is
// the forward order of the texts turned around, the keys order as the comparison with a column
// too, the first chunks never contradict it, and texts are one entry exactly when forward.
#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "collation/compare.h"
#include "collation/key_chunk.h"
#include "collation/reversed_letters.h"
#include "collation/sortkey.h"
#include "collation/unicode_order.h"
#include "collation/weights.h"
#include "sort/entry_sort.h"

using namespace zumedo;

namespace {

constexpr SortMode kModes[] = {SortMode::Caret,       SortMode::Fox,  SortMode::Bytes,
                               SortMode::XConvention, SortMode::Utf8, SortMode::Latin3};

// A text in a heap block of exactly its size, so that a read past its end is caught.
struct OwnedText {
  std::unique_ptr<char[]> bytes;
  std::size_t size = 0;
  std::string_view view() const { return std::string_view(bytes.get(), size); }
};

OwnedText own(std::string_view text) {
  OwnedText t{std::unique_ptr<char[]>(new char[text.size()]), text.size()};
  if (!text.empty()) std::memcpy(t.bytes.get(), text.data(), text.size());
  return t;
}

std::string_view cutAtControl(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i)
    if (static_cast<unsigned char>(text[i]) < 0x20) return text.substr(0, i);
  return text;
}

bool isResult(int r) { return r == -1 || r == 0 || r == 1; }

// The three results of a, b and c, taken pairwise, must fit a total preorder.
void checkTransitive(int ab, int bc, int ac) {
  if (ab <= 0 && bc <= 0) {
    FUZZ_CHECK(ac <= 0);
    if (ab < 0 || bc < 0) FUZZ_CHECK(ac < 0);
  }
  if (ab >= 0 && bc >= 0) {
    FUZZ_CHECK(ac >= 0);
    if (ab > 0 || bc > 0) FUZZ_CHECK(ac > 0);
  }
}

// Range, reflexivity, antisymmetry and transitivity of one comparison on the three texts;
// with `cutInvariant`, also that the bytes from the first control byte on play no part.
template <typename Compare>
void checkOrder(Compare compare, const std::vector<OwnedText>& texts, bool cutInvariant) {
  const std::size_t n = texts.size();
  for (const OwnedText& t : texts) {
    FUZZ_CHECK_EQ(compare(t.view(), t.view()), 0);
    const OwnedText copy = own(t.view());
    FUZZ_CHECK_EQ(compare(t.view(), copy.view()), 0);
  }
  std::vector<OwnedText> cut;
  if (cutInvariant)
    for (const OwnedText& t : texts) cut.push_back(own(cutAtControl(t.view())));
  std::vector<int> r(n * n);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      r[i * n + j] = compare(texts[i].view(), texts[j].view());
      FUZZ_CHECK(isResult(r[i * n + j]));
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      FUZZ_CHECK_EQ(r[i * n + j], -r[j * n + i]);
      if (cutInvariant) FUZZ_CHECK_EQ(compare(cut[i].view(), cut[j].view()), r[i * n + j]);
      for (std::size_t k = 0; k < n; ++k) checkTransitive(r[i * n + j], r[j * n + k], r[i * n + k]);
    }
  }
}

int sign(int v) { return (v > 0) - (v < 0); }

std::size_t segmentCount(SortMode mode, unsigned char delimiter) {
  if (mode != SortMode::Bytes) return 3;
  return delimiter != 0 ? 2 : 1;
}

// A key of `size` bytes ends within the first `limit` when it is shorter and does not when it
// is longer; at exactly `limit` bytes either answer serves, since the next part is all zeros.
void checkEnded(bool ended, std::size_t size, std::size_t limit) {
  if (size < limit) FUZZ_CHECK(ended);
  if (size > limit) FUZZ_CHECK(!ended);
}

// sortKeyBytes gives the first bytes of `key`, zero-padded, writing no further than its limit,
// and tells whether the key ends within them.
void checkKeyBytes(const Collator& collator, std::string_view line,
                   const std::vector<unsigned char>& key) {
  const std::size_t n = key.size();
  for (const std::size_t limit :
       {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{7},
        std::size_t{8}, std::size_t{9}, std::size_t{16}, n / 2, n - 1, n, n + 1}) {
    std::unique_ptr<unsigned char[]> bytes(new unsigned char[limit]);
    const bool ended = sortKeyBytes(collator, line, bytes.get(), limit);
    checkEnded(ended, n, limit);
    const std::size_t cut = std::min(limit, n);
    FUZZ_CHECK(cut == 0 || std::memcmp(bytes.get(), key.data(), cut) == 0);
    for (std::size_t i = cut; i < limit; ++i) FUZZ_CHECK_EQ(bytes[i], 0);
  }
}

// The full sort key of a line under a collator, written to a block of exactly its size, checked
// to be the size sortKeySize gives and not to be written at all to a smaller block.
std::vector<unsigned char> writtenKey(const Collator& collator, std::string_view line) {
  const std::size_t n = sortKeySize(collator, line);
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[n]);
  FUZZ_CHECK_EQ(writeSortKey(collator, line, buffer.get(), n), n);
  std::vector<unsigned char> key(buffer.get(), buffer.get() + n);
  if (n > 0) {
    std::unique_ptr<unsigned char[]> small(new unsigned char[n - 1]);
    if (n > 1) std::memset(small.get(), 0xA5, n - 1);
    FUZZ_CHECK_EQ(writeSortKey(collator, line, small.get(), n - 1), n);
    for (std::size_t i = 0; i + 1 < n; ++i) FUZZ_CHECK_EQ(small[i], 0xA5);
  }
  unsigned char untouched = 0xA5;
  FUZZ_CHECK_EQ(writeSortKey(collator, line, &untouched, 0), n);
  FUZZ_CHECK_EQ(untouched, 0xA5);
  return key;
}

// The full sort key of a text under a collator with no column key, checked to be whole: one 0
// byte per segment, the last byte a 0, no longer than three bytes per byte of the text, one a
// segment and the mark of the weights, and cut short by sortKeyBytes into its first bytes.
std::vector<unsigned char> fullKey(const Collator& collator, std::string_view text) {
  const SortMode mode = collator.mode;
  const unsigned char delimiter = collator.delimiter;
  const std::vector<unsigned char> key = writtenKey(collator, text);
  const std::size_t n = key.size();
  // Beyond ASCII, -e and -l write a letter of another script in five bytes, a character in as
  // many elements as its table entry has, and an accent segment where there are accents.
  const bool characters = readsCharacters(mode) && holdsByteBeyondAscii(text);
  FUZZ_CHECK(n > 0 && n <= (characters ? 128 * (text.size() + 1) : 3 * text.size() + 4));
  FUZZ_CHECK_EQ(key[n - 1], 0);
  std::size_t zeros = 0;
  for (const unsigned char b : key) zeros += b == 0;
  if (characters) {
    FUZZ_CHECK(zeros == segmentCount(mode, delimiter) ||
               zeros == segmentCount(mode, delimiter) + 1);
  } else {
    FUZZ_CHECK_EQ(zeros, segmentCount(mode, delimiter));
  }
  checkKeyBytes(collator, text, key);
  return key;
}

// The key of an entry: that of its column first when there is a column key, then its own.
std::vector<unsigned char> entryKey(const Collator& whole, std::string_view line, long long column,
                                    const std::vector<unsigned char>& lineKey) {
  std::vector<unsigned char> key;
  if (column > 0) key = fullKey(whole, columnText(line, column));
  key.insert(key.end(), lineKey.begin(), lineKey.end());
  return key;
}

std::vector<unsigned char> complemented(std::vector<unsigned char> key) {
  for (unsigned char& b : key) b = static_cast<unsigned char>(~b);
  return key;
}

// memcmp order of two keys, a key before a longer one that it begins.
int compareKeyBytes(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
  const std::size_t n = std::min(a.size(), b.size());
  const int r = n == 0 ? 0 : sign(std::memcmp(a.data(), b.data(), n));
  if (r != 0) return r;
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

bool begins(const std::vector<unsigned char>& key, const std::vector<unsigned char>& prefix) {
  return prefix.size() <= key.size() && std::equal(prefix.begin(), prefix.end(), key.begin());
}

// Bytes [from, from + 8) of a key, zero-padded, as a big-endian number.
std::uint64_t bigEndianAt(const std::vector<unsigned char>& key, std::size_t from) {
  std::uint64_t value = 0;
  for (std::size_t i = from; i < from + 8; ++i) value = value << 8 | (i < key.size() ? key[i] : 0);
  return value;
}

// The chunks of a key that the sort fills, and so the ones fillKeyChunk serves: bytes 0 to 63.
constexpr std::size_t kFilledChunks = 4;

// The forms of an entry's key that the collators give: the whole key, as it is and
// complemented for reverse order, its first bytes and its sixteen-byte chunks.
void checkKeyParts(const Collator& forward, const Collator& backward, std::string_view line,
                   const std::vector<unsigned char>& key) {
  FUZZ_CHECK_EQ(sortKeySize(forward, line), key.size());
  FUZZ_CHECK_EQ(sortKeySize(backward, line), key.size());
  FUZZ_CHECK(writtenKey(forward, line) == key);
  FUZZ_CHECK(writtenKey(backward, line) == complemented(key));
  checkKeyBytes(forward, line, key);
  checkKeyBytes(backward, line, key);

  for (std::size_t chunk = 0; chunk < kFilledChunks; ++chunk) {
    const std::size_t from = chunk * kKeyChunkBytes;
    std::uint64_t value[2] = {0, 0};
    const bool ended = fillKeyChunk(forward, line, chunk, value);
    FUZZ_CHECK(value[0] == bigEndianAt(key, from));
    FUZZ_CHECK(value[1] == bigEndianAt(key, from + 8));
    checkEnded(ended, key.size(), from + kKeyChunkBytes);
    std::uint64_t inverted[2] = {0, 0};
    FUZZ_CHECK_EQ(fillKeyChunk(backward, line, chunk, inverted), ended);
    FUZZ_CHECK(inverted[0] == ~value[0]);
    FUZZ_CHECK(inverted[1] == ~value[1]);
  }
}

// The first bytes of an entry's key as the sort sees them: sortKeyBytes' first 8 and 16 bytes
// under both collators, and the first chunk that fillKeyChunk gives under each.
struct KeyStart {
  unsigned char forward8[8];
  unsigned char forward16[16];
  unsigned char backward8[8];
  unsigned char backward16[16];
  std::uint64_t forwardChunk[2];
  std::uint64_t backwardChunk[2];
};

KeyStart keyStart(const Collator& forward, const Collator& backward, std::string_view line) {
  KeyStart k;
  sortKeyBytes(forward, line, k.forward8, 8);
  sortKeyBytes(forward, line, k.forward16, 16);
  sortKeyBytes(backward, line, k.backward8, 8);
  sortKeyBytes(backward, line, k.backward16, 16);
  fillKeyChunk(forward, line, 0, k.forwardChunk);
  fillKeyChunk(backward, line, 0, k.backwardChunk);
  return k;
}

int compareChunks(const std::uint64_t (&a)[2], const std::uint64_t (&b)[2]) {
  if (a[0] != b[0]) return a[0] < b[0] ? -1 : 1;
  if (a[1] != b[1]) return a[1] < b[1] ? -1 : 1;
  return 0;
}

void checkMode(SortMode mode, const std::vector<OwnedText>& texts, unsigned char delimiter,
               long long column) {
  const Collator whole = makeCollator(mode, delimiter, 0, false);
  const Collator forward = makeCollator(mode, delimiter, column, false);
  const Collator backward = makeCollator(mode, delimiter, column, true);
  FUZZ_CHECK(forward.mode == mode && backward.mode == mode);
  FUZZ_CHECK(forward.delimiter == delimiter && backward.delimiter == delimiter);
  FUZZ_CHECK(forward.columnOffset == column && backward.columnOffset == column);
  FUZZ_CHECK(!forward.reverse && backward.reverse);

  const auto lines = [mode, delimiter](std::string_view a, std::string_view b) {
    return compareLines(mode, a, b, delimiter);
  };
  const auto keys = [mode, delimiter](std::string_view a, std::string_view b) {
    return compareKeys(mode, a, b, delimiter);
  };
  const auto entries = [&forward](std::string_view a, std::string_view b) {
    return compareEntries(forward, a, b);
  };
  const auto reversed = [&backward](std::string_view a, std::string_view b) {
    return compareEntries(backward, a, b);
  };
  checkOrder(lines, texts, true);
  checkOrder(keys, texts, true);
  checkOrder(entries, texts, column <= 0);
  checkOrder(reversed, texts, column <= 0);

  std::vector<std::vector<unsigned char>> lineKeys;
  std::vector<std::vector<unsigned char>> entryKeys;
  std::vector<KeyStart> starts;
  for (const OwnedText& t : texts) {
    lineKeys.push_back(fullKey(whole, t.view()));
    entryKeys.push_back(entryKey(whole, t.view(), column, lineKeys.back()));
    checkKeyParts(forward, backward, t.view(), entryKeys.back());
    starts.push_back(keyStart(forward, backward, t.view()));
  }

  for (std::size_t i = 0; i < texts.size(); ++i) {
    for (std::size_t j = 0; j < texts.size(); ++j) {
      const std::string_view a = texts[i].view();
      const std::string_view b = texts[j].view();
      const int line = compareLines(mode, a, b, delimiter);
      const int key = compareKeys(mode, a, b, delimiter);
      // Beyond ASCII, -e and -l order characters rather than bytes.
      const bool characters =
          readsCharacters(mode) && (holdsByteBeyondAscii(a) || holdsByteBeyondAscii(b));
      if (!characters) {
        FUZZ_CHECK_EQ(key, mode == SortMode::Bytes ? compareBytesToKeyEnd(a, b, delimiter)
                                                   : compareLetters(a, b, delimiter));
      }
      if (line == 0) FUZZ_CHECK_EQ(key, 0);
      if (key != 0) FUZZ_CHECK_EQ(line, key);

      const int entry = compareEntries(forward, a, b);
      FUZZ_CHECK_EQ(compareEntries(backward, a, b), -entry);
      if (column <= 0) FUZZ_CHECK_EQ(entry, line);
      if (column > 0 && line != 0 && entry != line) {
        // Only the column key can overrule the whole line.
        FUZZ_CHECK_EQ(compareLines(mode, columnText(a, column), columnText(b, column), delimiter),
                      entry);
      }
      // One entry exactly when the texts, and their columns, agree up to a control byte (in
      // every level of their order, for characters of -e and -l).
      const auto same = [mode, delimiter](std::string_view x, std::string_view y) {
        if (readsCharacters(mode) && (holdsByteBeyondAscii(x) || holdsByteBeyondAscii(y)))
          return compareUnicode(mode, x, y, delimiter, UnicodeLevels::Line) == 0;
        return cutAtControl(x) == cutAtControl(y);
      };
      const bool sameBody = same(a, b) && same(columnText(a, column), columnText(b, column));
      FUZZ_CHECK_EQ(entry == 0, sameBody);

      FUZZ_CHECK_EQ(compareKeyBytes(lineKeys[i], lineKeys[j]), line);
      FUZZ_CHECK_EQ(compareKeyBytes(entryKeys[i], entryKeys[j]), entry);
      FUZZ_CHECK_EQ(compareKeyBytes(complemented(entryKeys[i]), complemented(entryKeys[j])),
                    -entry);
      if (entryKeys[i] != entryKeys[j]) {
        FUZZ_CHECK(!begins(entryKeys[i], entryKeys[j]));
        FUZZ_CHECK(!begins(entryKeys[j], entryKeys[i]));
      }

      // The first bytes of the keys never contradict the order of the entries.
      const KeyStart& sa = starts[i];
      const KeyStart& sb = starts[j];
      const int prefixes[] = {sign(std::memcmp(sa.forward8, sb.forward8, 8)),
                              sign(std::memcmp(sa.forward16, sb.forward16, 16))};
      for (const int prefix : prefixes) {
        if (prefix != 0) FUZZ_CHECK_EQ(entry, prefix);
        if (entry == 0) FUZZ_CHECK_EQ(prefix, 0);
      }
      FUZZ_CHECK_EQ(sign(std::memcmp(sa.backward8, sb.backward8, 8)), prefixes[0]);
      FUZZ_CHECK_EQ(sign(std::memcmp(sa.backward16, sb.backward16, 16)), prefixes[1]);
      const int chunk = compareChunks(sa.forwardChunk, sb.forwardChunk);
      if (chunk != 0) FUZZ_CHECK_EQ(entry, chunk);
      if (entry == 0) FUZZ_CHECK_EQ(chunk, 0);
      const int reversedChunk = compareChunks(sa.backwardChunk, sb.backwardChunk);
      FUZZ_CHECK_EQ(reversedChunk, -chunk);
      if (reversedChunk != 0) FUZZ_CHECK_EQ(compareEntries(backward, a, b), reversedChunk);
    }
  }
}

// The a tergo order: with no column it is the forward order of the texts turned around; with
// one as well, its keys order as its comparison does, its first key chunks never contradict
// it, and two texts are one entry a tergo exactly when they are one forward.
void checkReversedLetters(SortMode mode, const std::vector<OwnedText>& texts,
                          unsigned char delimiter, long long column) {
  CompareOptions backwards;
  backwards.reverseLetters = true;
  const Collator forward = makeCollator(mode, delimiter, column, false);
  const Collator tergo = makeCollator(mode, delimiter, column, false, backwards);
  const Collator whole = makeCollator(mode, delimiter, 0, false);
  const auto entries = [&tergo](std::string_view a, std::string_view b) {
    return compareEntries(tergo, a, b);
  };
  checkOrder(entries, texts, column <= 0);
  std::vector<std::vector<unsigned char>> keys;
  std::vector<std::string> turned;
  std::vector<std::array<std::uint64_t, 2>> chunks;
  for (const OwnedText& t : texts) {
    keys.push_back(writtenKey(tergo, t.view()));
    checkKeyBytes(tergo, t.view(), keys.back());
    std::string out(t.view().size(), '\0');
    out.resize(writeLettersReversed(mode, delimiter, false, t.view(), out.data()));
    turned.push_back(out);
    std::uint64_t chunk[2];
    fillKeyChunk(tergo, t.view(), 0, chunk);
    chunks.push_back({chunk[0], chunk[1]});
  }
  for (std::size_t i = 0; i < texts.size(); ++i) {
    for (std::size_t j = 0; j < texts.size(); ++j) {
      const std::string_view a = texts[i].view();
      const std::string_view b = texts[j].view();
      const int entry = compareEntries(tergo, a, b);
      if (column <= 0) FUZZ_CHECK_EQ(entry, compareEntries(whole, turned[i], turned[j]));
      FUZZ_CHECK_EQ(compareKeyBytes(keys[i], keys[j]), entry);
      FUZZ_CHECK_EQ(entry == 0, compareEntries(forward, a, b) == 0);
      const std::uint64_t first[2] = {chunks[i][0], chunks[i][1]};
      const std::uint64_t second[2] = {chunks[j][0], chunks[j][1]};
      const int chunk = compareChunks(first, second);
      if (chunk != 0) FUZZ_CHECK_EQ(entry, chunk);
      if (entry == 0) FUZZ_CHECK_EQ(chunk, 0);
    }
  }
}

// Whether the delimiter can end the key of a text: whether the text holds it before its first
// control byte, as it is (bytes) or upper-cased (letters).
bool holdsDelimiter(std::string_view text, unsigned char delimiter) {
  for (const char c : cutAtControl(text)) {
    const unsigned char x = static_cast<unsigned char>(c);
    if (x == delimiter || toUpperAscii(x) == delimiter) return true;
  }
  return false;
}

// The comparisons that take a delimiter: with none, the byte comparison reads to the line's
// end; and a delimiter that no text holds gives what no delimiter gives.
void checkDelimiter(const std::vector<OwnedText>& texts, unsigned char delimiter) {
  bool held = false;
  for (const OwnedText& t : texts) held = held || holdsDelimiter(t.view(), delimiter);
  for (const OwnedText& a : texts) {
    for (const OwnedText& b : texts) {
      FUZZ_CHECK_EQ(compareBytesToKeyEnd(a.view(), b.view(), 0),
                    compareBytesToLineEnd(a.view(), b.view()));
      if (held) continue;
      FUZZ_CHECK_EQ(compareLetters(a.view(), b.view(), delimiter),
                    compareLetters(a.view(), b.view(), 0));
      FUZZ_CHECK_EQ(compareBytesToKeyEnd(a.view(), b.view(), delimiter),
                    compareBytesToLineEnd(a.view(), b.view()));
      for (const SortMode mode : kModes) {
        FUZZ_CHECK_EQ(compareLines(mode, a.view(), b.view(), delimiter),
                      compareLines(mode, a.view(), b.view(), 0));
        FUZZ_CHECK_EQ(compareKeys(mode, a.view(), b.view(), delimiter),
                      compareKeys(mode, a.view(), b.view(), 0));
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const unsigned char delimiter = data[0];
  long long column = static_cast<signed char>(data[1]);
  if (data[1] == 0x7F) column = LLONG_MAX;
  if (data[1] == 0x80) column = LLONG_MIN;

  std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  std::vector<OwnedText> texts;
  for (int i = 0; i < 2; ++i) {
    const std::size_t newline = rest.find('\n');
    texts.push_back(own(rest.substr(0, newline)));
    rest = newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1);
  }
  texts.push_back(own(rest));

  const auto letters = [delimiter](std::string_view a, std::string_view b) {
    return compareLetters(a, b, delimiter);
  };
  const auto weights = [](std::string_view a, std::string_view b) { return compareWeights(a, b); };
  const auto toKeyEnd = [delimiter](std::string_view a, std::string_view b) {
    return compareBytesToKeyEnd(a, b, delimiter);
  };
  const auto toLineEnd = [](std::string_view a, std::string_view b) {
    return compareBytesToLineEnd(a, b);
  };
  checkOrder(letters, texts, true);
  checkOrder(weights, texts, true);
  checkOrder(toKeyEnd, texts, true);
  checkOrder(toLineEnd, texts, true);
  checkDelimiter(texts, delimiter);

  for (const SortMode mode : kModes) {
    checkMode(mode, texts, delimiter, column);
    checkReversedLetters(mode, texts, delimiter, column);
  }
  return 0;
}
