// Fuzz target: the comparisons and the sort keys over three texts taken from the input.
//
// Input: byte 0 is the key delimiter (0: none); byte 1 is the column offset as a signed byte,
// 0x7F and 0x80 standing for the largest and the smallest offset there is; the rest is three
// texts separated by newlines, the third taking everything after the second newline (newlines
// included). Missing texts are empty. Every check runs in every sort mode.
//
// Checked: every result is -1, 0 or +1; each comparison is reflexive, antisymmetric and a total
// preorder on the three texts; nothing after a text's first control byte matters, except to
// the column key of compareEntries, which is taken from the whole line; compareKeys is 0
// whenever compareLines is, and equals it whenever it is not 0; the memcmp order of the full
// sort keys is the order of compareLines, and with the column key in front that of
// compareEntries; the key prefix, the first bytes of the key and its eight-byte chunks are
// cut from that key, and say whether the key ends within them wherever that is decided; a
// smaller prefix means an earlier entry, also in reverse order with the prefix complemented.
#include <algorithm>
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
#include "collation/sortkey.h"

using namespace zumedo;

namespace {

constexpr SortMode kModes[] = {SortMode::Caret, SortMode::Fox,  SortMode::Ascii,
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
      for (std::size_t k = 0; k < n; ++k)
        checkTransitive(r[i * n + j], r[j * n + k], r[i * n + k]);
    }
  }
}

int sign(int v) { return (v > 0) - (v < 0); }

std::size_t segmentCount(SortMode mode) {
  if (mode != SortMode::Ascii) return 3;
  return keyDelimiter != 0 ? 2 : 1;
}

// The full sort key of a text, checked to be whole: one 0 byte per segment, the last byte a
// 0, and a shorter limit giving its first bytes and writing no further.
std::vector<unsigned char> fullKey(SortMode mode, std::string_view text) {
  const std::size_t bound = 3 * (text.size() + 1);
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[bound]);
  const std::size_t n = buildSortKey(mode, text, buffer.get(), bound);
  FUZZ_CHECK(n > 0 && n <= bound);
  FUZZ_CHECK_EQ(buffer[n - 1], 0);
  std::size_t zeros = 0;
  for (std::size_t i = 0; i < n; ++i) zeros += buffer[i] == 0;
  FUZZ_CHECK_EQ(zeros, segmentCount(mode));
  std::vector<unsigned char> key(buffer.get(), buffer.get() + n);

  for (const std::size_t limit : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{5},
                                   n / 2, n - 1, n + 1}) {
    std::unique_ptr<unsigned char[]> cut(new unsigned char[limit]);
    const std::size_t m = buildSortKey(mode, text, cut.get(), limit);
    FUZZ_CHECK_EQ(m, limit < n ? limit : n);
    FUZZ_CHECK(m == 0 || std::memcmp(cut.get(), key.data(), m) == 0);
  }
  return key;
}

// The key of an entry: that of its column first when there is a column key, then its own.
std::vector<unsigned char> entryKey(SortMode mode, std::string_view line, long long column,
                                    const std::vector<unsigned char>& lineKey) {
  std::vector<unsigned char> key;
  if (column > 0) key = fullKey(mode, columnText(line, column));
  key.insert(key.end(), lineKey.begin(), lineKey.end());
  return key;
}

// memcmp order of two keys, the shorter padded with zeros.
int compareKeyBytes(std::vector<unsigned char> a, std::vector<unsigned char> b) {
  const std::size_t n = a.size() > b.size() ? a.size() : b.size();
  a.resize(n, 0);
  b.resize(n, 0);
  return n == 0 ? 0 : sign(std::memcmp(a.data(), b.data(), n));
}

// Bytes [from, from + 8) of a key, zero-padded, as a big-endian number.
std::uint64_t bigEndianAt(const std::vector<unsigned char>& key, std::size_t from) {
  std::uint64_t value = 0;
  for (std::size_t i = from; i < from + 8; ++i) value = value << 8 | (i < key.size() ? key[i] : 0);
  return value;
}

// A key of `size` bytes ends within the first `limit` when it is shorter and does not when it
// is longer; at exactly `limit` bytes either answer serves, since the next part is all zeros.
void checkEnded(bool ended, std::size_t size, std::size_t limit) {
  if (size < limit) FUZZ_CHECK(ended);
  if (size > limit) FUZZ_CHECK(!ended);
}

// The cut forms of an entry's key: its first bytes, its eight-byte chunks, its prefix.
void checkKeyParts(SortMode mode, std::string_view line, long long column,
                   const std::vector<unsigned char>& key) {
  FUZZ_CHECK(sortKeyPrefix(mode, line, column) == bigEndianAt(key, 0));

  const std::size_t n = key.size();
  for (const std::size_t limit : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{8},
                                   std::size_t{9}, std::size_t{16}, n / 2, n - 1, n, n + 1}) {
    std::unique_ptr<unsigned char[]> bytes(new unsigned char[limit]);
    const bool ended = sortKeyBytes(mode, line, column, bytes.get(), limit);
    checkEnded(ended, key.size(), limit);
    std::vector<unsigned char> expected(key.begin(), key.begin() + std::min(limit, key.size()));
    expected.resize(limit, 0);
    FUZZ_CHECK(limit == 0 || std::memcmp(bytes.get(), expected.data(), limit) == 0);
  }

  const std::size_t chunks = key.size() / 8 + 2;
  for (std::size_t chunk = 0; chunk < chunks; ++chunk) {
    if (chunk >= 3 && chunk + 3 < chunks) continue;
    bool ended = false;
    const std::uint64_t value = sortKeyChunk(mode, line, column, chunk, ended);
    FUZZ_CHECK(value == bigEndianAt(key, 8 * chunk));
    checkEnded(ended, key.size(), 8 * chunk + 8);
  }
}

void checkMode(SortMode mode, const std::vector<OwnedText>& texts, long long column) {
  const auto lines = [mode](std::string_view a, std::string_view b) {
    return compareLines(mode, a, b);
  };
  const auto keys = [mode](std::string_view a, std::string_view b) {
    return compareKeys(mode, a, b);
  };
  const auto entries = [mode, column](std::string_view a, std::string_view b) {
    return compareEntries(mode, a, b, column, false);
  };
  const auto reversed = [mode, column](std::string_view a, std::string_view b) {
    return compareEntries(mode, a, b, column, true);
  };
  checkOrder(lines, texts, true);
  checkOrder(keys, texts, true);
  checkOrder(entries, texts, column <= 0);
  checkOrder(reversed, texts, column <= 0);

  std::vector<std::vector<unsigned char>> lineKeys;
  std::vector<std::vector<unsigned char>> entryKeys;
  for (const OwnedText& t : texts) {
    lineKeys.push_back(fullKey(mode, t.view()));
    entryKeys.push_back(entryKey(mode, t.view(), column, lineKeys.back()));
    checkKeyParts(mode, t.view(), column, entryKeys.back());
  }

  for (std::size_t i = 0; i < texts.size(); ++i) {
    for (std::size_t j = 0; j < texts.size(); ++j) {
      const std::string_view a = texts[i].view();
      const std::string_view b = texts[j].view();
      const int line = compareLines(mode, a, b);
      const int key = compareKeys(mode, a, b);
      FUZZ_CHECK_EQ(key, mode == SortMode::Ascii ? compareBytesToKeyEnd(a, b)
                                                 : compareLetters(a, b));
      if (line == 0) FUZZ_CHECK_EQ(key, 0);
      if (key != 0) FUZZ_CHECK_EQ(line, key);

      const int entry = compareEntries(mode, a, b, column, false);
      FUZZ_CHECK_EQ(compareEntries(mode, a, b, column, true), -entry);
      if (column <= 0) FUZZ_CHECK_EQ(entry, line);
      if (column > 0 && line != 0 && entry != line) {
        // Only the column key can overrule the whole line.
        FUZZ_CHECK_EQ(compareLines(mode, columnText(a, column), columnText(b, column)), entry);
      }

      FUZZ_CHECK_EQ(compareKeyBytes(lineKeys[i], lineKeys[j]), line);
      FUZZ_CHECK_EQ(compareKeyBytes(entryKeys[i], entryKeys[j]), entry);

      const std::uint64_t pa = sortKeyPrefix(mode, a, column);
      const std::uint64_t pb = sortKeyPrefix(mode, b, column);
      if (pa < pb) FUZZ_CHECK_EQ(entry, -1);
      if (~pa < ~pb) FUZZ_CHECK_EQ(compareEntries(mode, a, b, column, true), -1);
      if (entry == 0) FUZZ_CHECK(pa == pb);
    }
  }
}

// Comparisons that do not look at the delimiter give the same with none.
void checkDelimiterFree(const std::vector<OwnedText>& texts) {
  const unsigned char delimiter = keyDelimiter;
  std::vector<int> before;
  for (const OwnedText& a : texts)
    for (const OwnedText& b : texts) {
      before.push_back(compareWeights(a.view(), b.view()));
      before.push_back(compareBytesToLineEnd(a.view(), b.view()));
    }
  keyDelimiter = 0;
  std::size_t k = 0;
  for (const OwnedText& a : texts)
    for (const OwnedText& b : texts) {
      FUZZ_CHECK_EQ(compareWeights(a.view(), b.view()), before[k++]);
      FUZZ_CHECK_EQ(compareBytesToLineEnd(a.view(), b.view()), before[k++]);
    }
  keyDelimiter = delimiter;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  keyDelimiter = data[0];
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

  const auto letters = [](std::string_view a, std::string_view b) { return compareLetters(a, b); };
  const auto weights = [](std::string_view a, std::string_view b) { return compareWeights(a, b); };
  const auto toKeyEnd = [](std::string_view a, std::string_view b) {
    return compareBytesToKeyEnd(a, b);
  };
  const auto toLineEnd = [](std::string_view a, std::string_view b) {
    return compareBytesToLineEnd(a, b);
  };
  checkOrder(letters, texts, true);
  checkOrder(weights, texts, true);
  checkOrder(toKeyEnd, texts, true);
  checkOrder(toLineEnd, texts, true);
  checkDelimiterFree(texts);

  for (const SortMode mode : kModes) checkMode(mode, texts, column);
  keyDelimiter = 0;
  return 0;
}
