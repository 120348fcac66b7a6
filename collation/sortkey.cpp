// Builds sort keys segment by segment, stopping as soon as the caller's limit is reached.
#include "collation/sortkey.h"

#include <array>
#include <cstring>

#include "collation/weights.h"

namespace zumedo {

namespace {

// Writes key bytes into out[0, limit); returns the number written, or limit when cut short.
struct KeyWriter {
  unsigned char* out;
  std::size_t used;
  std::size_t limit;
};

// Each segment returns false once the writer is full. They work on local copies of the
// writer's position: a store through the byte pointer could otherwise alias it.
bool letterSegment(std::string_view text, KeyWriter& w,
                   const std::array<unsigned char, 256>& codes) {
  unsigned char* out = w.out + w.used;
  unsigned char* const limit = w.out + w.limit;
  for (const char c : text) {
    const unsigned char code = codes[static_cast<unsigned char>(c)];
    if (code == kLetterEnds) break;
    if (code == kLetterSkipped) continue;
    *out++ = code;
    if (out == limit) {
      w.used = w.limit;
      return false;
    }
  }
  *out++ = 0;
  w.used = static_cast<std::size_t>(out - w.out);
  return out != limit;
}

bool weightSegment(std::string_view text, KeyWriter& w) {
  unsigned char* out = w.out + w.used;
  unsigned char* const limit = w.out + w.limit;
  for (const char c : text) {
    const unsigned char weight = tieBreakWeights[static_cast<unsigned char>(c)];
    if (weight == 0) break;
    *out++ = weight;
    if (out == limit) {
      w.used = w.limit;
      return false;
    }
  }
  *out++ = 0;
  w.used = static_cast<std::size_t>(out - w.out);
  return out != limit;
}

bool byteSegment(std::string_view text, unsigned char delimiter, KeyWriter& w) {
  unsigned char* out = w.out + w.used;
  unsigned char* const limit = w.out + w.limit;
  for (const char c : text) {
    const unsigned char x = static_cast<unsigned char>(c);
    if (x < 0x20 || x == delimiter) break;  // no delimiter (0) is a control byte anyway
    *out++ = x;
    if (out == limit) {
      w.used = w.limit;
      return false;
    }
  }
  *out++ = 0;
  w.used = static_cast<std::size_t>(out - w.out);
  return out != limit;
}

bool keySegments(const Collator& c, std::string_view text, KeyWriter& w) {
  if (w.used >= w.limit) return false;
  if (c.mode == SortMode::Ascii) {
    if (!byteSegment(text, c.delimiter, w)) return false;
    return c.delimiter == 0 || byteSegment(text, 0, w);
  }
  return letterSegment(text, w, c.letterCodes) && weightSegment(text, w) &&
         byteSegment(text, 0, w);
}

// Writes the first `limit` bytes of the key (column key first); true when the key ended
// before the limit was reached.
bool writeKey(const Collator& c, std::string_view line, KeyWriter& w) {
  if (c.columnOffset > 0 && !keySegments(c, columnText(line, c.columnOffset), w)) return false;
  return keySegments(c, line, w);
}

// The length of the key of a text without its column key.
std::size_t segmentsSize(const Collator& c, std::string_view text) {
  std::size_t bytes = 0;
  while (bytes < text.size() && static_cast<unsigned char>(text[bytes]) >= 0x20) ++bytes;
  if (c.mode == SortMode::Ascii) {
    if (c.delimiter == 0) return bytes + 1;
    std::size_t key = 0;
    while (key < bytes && static_cast<unsigned char>(text[key]) != c.delimiter) ++key;
    return key + 1 + bytes + 1;
  }
  std::size_t letters = 0;
  for (const char ch : text) {
    const unsigned char code = c.letterCodes[static_cast<unsigned char>(ch)];
    if (code == kLetterEnds) break;
    if (code != kLetterSkipped) ++letters;
  }
  std::size_t weights = 0;
  while (weights < text.size() &&
         tieBreakWeights[static_cast<unsigned char>(text[weights])] != 0)
    ++weights;
  return letters + 1 + weights + 1 + bytes + 1;
}

}  // namespace

Collator makeCollator(SortMode mode, unsigned char delimiter, long long columnOffset,
                      bool reverse) {
  Collator c;
  c.mode = mode;
  c.delimiter = delimiter;
  c.columnOffset = columnOffset;
  c.reverse = reverse;
  for (int b = 0; b < 256; ++b) {
    const unsigned char x = toUpperAscii(static_cast<unsigned char>(b));
    c.letterCodes[b] = x < 0x20 || x == delimiter ? kLetterEnds
                       : isSortLetter(x)          ? x
                                                  : kLetterSkipped;
  }
  return c;
}

std::size_t sortKeySize(const Collator& c, std::string_view line) {
  std::size_t size = segmentsSize(c, line);
  if (c.columnOffset > 0) size += segmentsSize(c, columnText(line, c.columnOffset));
  return size;
}

std::size_t writeSortKey(const Collator& c, std::string_view line, unsigned char* out,
                         std::size_t capacity) {
  const std::size_t size = sortKeySize(c, line);
  if (size > capacity) return size;
  KeyWriter w{out, 0, size};
  writeKey(c, line, w);
  if (c.reverse)
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<unsigned char>(~out[i]);
  return size;
}

bool sortKeyBytes(const Collator& c, std::string_view line, unsigned char* out,
                  std::size_t limit) {
  KeyWriter w{out, 0, limit};
  const bool ended = writeKey(c, line, w);
  std::memset(out + w.used, 0, limit - w.used);
  return ended;
}

}  // namespace zumedo
