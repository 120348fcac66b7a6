// Builds sort keys segment by segment, stopping as soon as the caller's limit is reached.
#include "collation/sortkey.h"

#include "collation/weights.h"

namespace zumedo {

namespace {

// Writes the key bytes from `skip` on, until `limit` bytes are written.
struct KeyWriter {
  unsigned char* out;
  std::size_t used;
  std::size_t limit;
  std::size_t skip = 0;
  bool full() const { return used >= limit; }
  void put(unsigned char byte) {
    if (skip > 0) {
      --skip;
      return;
    }
    out[used++] = byte;
  }
};

void letterSegment(std::string_view text, KeyWriter& w) {
  for (const char c : text) {
    if (w.full()) return;
    const unsigned char x = toUpperAscii(static_cast<unsigned char>(c));
    if (x < 0x20 || x == keyDelimiter) break;
    if (isSortLetter(x)) w.put(x);
  }
  if (!w.full()) w.put(0);
}

void weightSegment(std::string_view text, KeyWriter& w) {
  for (const char c : text) {
    if (w.full()) return;
    const unsigned char weight = tieBreakWeights[static_cast<unsigned char>(c)];
    if (weight == 0) break;
    w.put(weight);
  }
  if (!w.full()) w.put(0);
}

void byteSegment(std::string_view text, unsigned char delimiter, KeyWriter& w) {
  for (const char c : text) {
    if (w.full()) return;
    const unsigned char x = static_cast<unsigned char>(c);
    if (x < 0x20 || (delimiter != 0 && x == delimiter)) break;
    w.put(x);
  }
  if (!w.full()) w.put(0);
}

void keySegments(SortMode mode, std::string_view text, KeyWriter& w) {
  if (mode == SortMode::Ascii) {
    byteSegment(text, keyDelimiter, w);
    if (keyDelimiter != 0) byteSegment(text, 0, w);
    return;
  }
  letterSegment(text, w);
  weightSegment(text, w);
  byteSegment(text, 0, w);
}

}  // namespace

std::size_t buildSortKey(SortMode mode, std::string_view text, unsigned char* out,
                         std::size_t limit) {
  KeyWriter w{out, 0, limit};
  keySegments(mode, text, w);
  return w.used;
}

std::uint64_t sortKeyChunk(SortMode mode, std::string_view line, long long columnOffset,
                           std::size_t chunk, bool& ended) {
  unsigned char bytes[8] = {};
  KeyWriter w{bytes, 0, sizeof bytes, 8 * chunk};
  if (columnOffset > 0) keySegments(mode, columnText(line, columnOffset), w);
  keySegments(mode, line, w);
  ended = !w.full();
  std::uint64_t prefix = 0;
  for (const unsigned char b : bytes) prefix = prefix << 8 | b;
  return prefix;
}

std::uint64_t sortKeyPrefix(SortMode mode, std::string_view line, long long columnOffset) {
  bool ended = false;
  return sortKeyChunk(mode, line, columnOffset, 0, ended);
}

}  // namespace zumedo
