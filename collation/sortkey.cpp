// Builds sort keys segment by segment, stopping as soon as the caller's limit is reached.
#include "collation/sortkey.h"

#include <array>
#include <cstring>
#include <memory>

#include "collation/weights.h"

namespace zumedo {

namespace {

// Per byte, what the letter segment does with it under the current delimiter: its upper-case
// form when it is a sort letter, kSkip when it is skipped, kEnd when it ends the key.
constexpr unsigned char kSkip = 0;
constexpr unsigned char kEnd = 0xFF;  // never a sort letter
using LetterCodes = std::array<unsigned char, 256>;

const LetterCodes& letterCodes() {
  static LetterCodes codes;
  static int builtFor = -1;
  if (builtFor != keyDelimiter) {
    for (int b = 0; b < 256; ++b) {
      const unsigned char x = toUpperAscii(static_cast<unsigned char>(b));
      codes[b] = x < 0x20 || x == keyDelimiter ? kEnd : isSortLetter(x) ? x : kSkip;
    }
    builtFor = keyDelimiter;
  }
  return codes;
}

// Writes key bytes into out[0, limit); returns the number written, or limit when cut short.
struct KeyWriter {
  unsigned char* out;
  std::size_t used;
  std::size_t limit;
};

// Each segment returns false once the writer is full. They work on local copies of the
// writer's position: a store through the byte pointer could otherwise alias it.
bool letterSegment(std::string_view text, KeyWriter& w, const LetterCodes& codes) {
  unsigned char* out = w.out + w.used;
  unsigned char* const limit = w.out + w.limit;
  for (const char c : text) {
    const unsigned char code = codes[static_cast<unsigned char>(c)];
    if (code == kEnd) break;
    if (code == kSkip) continue;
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

bool keySegments(SortMode mode, std::string_view text, KeyWriter& w) {
  if (w.used >= w.limit) return false;
  if (mode == SortMode::Ascii) {
    if (!byteSegment(text, keyDelimiter, w)) return false;
    return keyDelimiter == 0 || byteSegment(text, 0, w);
  }
  return letterSegment(text, w, letterCodes()) && weightSegment(text, w) &&
         byteSegment(text, 0, w);
}

// Writes the first `limit` bytes of the key (column key first); true when the key ended
// before the limit was reached.
bool writeKey(SortMode mode, std::string_view line, long long columnOffset, KeyWriter& w) {
  if (columnOffset > 0 && !keySegments(mode, columnText(line, columnOffset), w)) return false;
  return keySegments(mode, line, w);
}

std::uint64_t bigEndian(const unsigned char* bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value = value << 8 | bytes[i];
  return value;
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
  constexpr std::size_t kStackKey = 256;
  const std::size_t limit = 8 * chunk + 8;
  unsigned char stackBytes[kStackKey];
  std::unique_ptr<unsigned char[]> heapBytes;
  unsigned char* bytes = stackBytes;
  if (limit > kStackKey) {
    heapBytes.reset(new unsigned char[limit]);
    bytes = heapBytes.get();
  }
  KeyWriter w{bytes, 0, limit};
  ended = writeKey(mode, line, columnOffset, w);
  std::memset(bytes + w.used, 0, limit - w.used);
  return bigEndian(bytes + 8 * chunk);
}

bool sortKeyBytes(SortMode mode, std::string_view line, long long columnOffset,
                  unsigned char* out, std::size_t limit) {
  KeyWriter w{out, 0, limit};
  const bool ended = writeKey(mode, line, columnOffset, w);
  std::memset(out + w.used, 0, limit - w.used);
  return ended;
}

std::uint64_t sortKeyPrefix(SortMode mode, std::string_view line, long long columnOffset) {
  unsigned char bytes[8];
  KeyWriter w{bytes, 0, 8};
  writeKey(mode, line, columnOffset, w);
  std::memset(bytes + w.used, 0, 8 - w.used);
  return bigEndian(bytes);
}

}  // namespace zumedo
