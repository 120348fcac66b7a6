// The notation tables and the conversions, each a single left-to-right pass.
#include "notation/notation.h"

#include <array>
#include <cstdint>

namespace zumedo {

namespace {

// The twelve supersigned letters in one order: C G H J S U, then c g h j s u.
constexpr char kBaseLetters[12] = {'C', 'G', 'H', 'J', 'S', 'U', 'c', 'g', 'h', 'j', 's', 'u'};
constexpr unsigned char kFoxBytes[12] = {0xAC, 0xAD, 0xA2, 0xA1, 0xAE, 0xA6,
                                         0xD4, 0xD5, 0xDF, 0xD9, 0xD6, 0xDC};
constexpr unsigned char kLatin3Bytes[12] = {0xC6, 0xD8, 0xA6, 0xAC, 0xDE, 0xDD,
                                            0xE6, 0xF8, 0xB6, 0xBC, 0xFE, 0xFD};
// Precomposed UTF-8: lead byte and continuation byte of U+0108 ... U+016D.
constexpr unsigned char kUtf8Lead[12] = {0xC4, 0xC4, 0xC4, 0xC4, 0xC5, 0xC5,
                                         0xC4, 0xC4, 0xC4, 0xC4, 0xC5, 0xC5};
constexpr unsigned char kUtf8Trail[12] = {0x88, 0x9C, 0xA4, 0xB4, 0x9C, 0xAC,
                                          0x89, 0x9D, 0xA5, 0xB5, 0x9D, 0xAD};

using LetterTable = std::array<std::int8_t, 256>;

// Byte -> letter index 0..11, or -1.
constexpr LetterTable indexTable(const unsigned char (&bytes)[12]) {
  LetterTable t{};
  for (auto& v : t) v = -1;
  for (int i = 0; i < 12; ++i) t[bytes[i]] = static_cast<std::int8_t>(i);
  return t;
}
constexpr LetterTable baseTable() {
  unsigned char bytes[12] = {};
  for (int i = 0; i < 12; ++i) bytes[i] = static_cast<unsigned char>(kBaseLetters[i]);
  return indexTable(bytes);
}

constexpr LetterTable kBaseIndex = baseTable();
constexpr LetterTable kFoxIndex = indexTable(kFoxBytes);
constexpr LetterTable kLatin3Index = indexTable(kLatin3Bytes);

inline unsigned char at(std::string_view text, std::size_t i) {
  return static_cast<unsigned char>(text[i]);
}

// Letter index of the caret pair at position i, or -1.
inline int caretPairAt(std::string_view text, std::size_t i) {
  if (i + 1 >= text.size() || text[i + 1] != '^') return -1;
  return kBaseIndex[at(text, i)];
}

std::size_t singleByteToCaret(std::string_view text, char* out, const LetterTable& index) {
  std::size_t n = 0;
  for (const char c : text) {
    const int letter = index[static_cast<unsigned char>(c)];
    if (letter >= 0) {
      out[n++] = kBaseLetters[letter];
      out[n++] = '^';
    } else {
      out[n++] = c;
    }
  }
  return n;
}

std::size_t caretToSingleByte(std::string_view text, char* out, const unsigned char (&bytes)[12]) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size();) {
    const int letter = caretPairAt(text, i);
    if (letter >= 0) {
      out[n++] = static_cast<char>(bytes[letter]);
      i += 2;
    } else {
      out[n++] = text[i++];
    }
  }
  return n;
}

// Letter index of the UTF-8 letter (precomposed or decomposed) at position i and its length.
inline int utf8LetterAt(std::string_view text, std::size_t i, std::size_t& length) {
  if (i + 1 >= text.size()) return -1;
  const unsigned char b0 = at(text, i);
  const unsigned char b1 = at(text, i + 1);
  if (b0 == 0xC4 || b0 == 0xC5) {
    for (int letter = 0; letter < 12; ++letter) {
      if (kUtf8Lead[letter] == b0 && kUtf8Trail[letter] == b1) {
        length = 2;
        return letter;
      }
    }
    return -1;
  }
  const int letter = kBaseIndex[b0];
  if (letter < 0 || b1 != 0xCC || i + 2 >= text.size()) return -1;
  const unsigned char b2 = at(text, i + 2);
  const bool isU = b0 == 'u' || b0 == 'U';
  if (b2 != (isU ? 0x86 : 0x82)) return -1;  // U+0306 breve on u, U+0302 circumflex on the rest
  length = 3;
  return letter;
}

}  // namespace

std::size_t xToCaret(std::string_view text, char* out) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (kBaseIndex[at(text, i)] >= 0 && i + 1 < text.size() &&
        (text[i + 1] == 'x' || text[i + 1] == 'X')) {
      out[n++] = text[i];
      out[n++] = '^';
      i += 2;
    } else {
      out[n++] = text[i++];
    }
  }
  return n;
}

std::size_t caretToX(std::string_view text, char* out) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (caretPairAt(text, i) >= 0) {
      out[n++] = text[i];
      out[n++] = 'x';
      i += 2;
    } else {
      out[n++] = text[i++];
    }
  }
  return n;
}

std::size_t foxToCaret(std::string_view text, char* out) {
  return singleByteToCaret(text, out, kFoxIndex);
}
std::size_t caretToFox(std::string_view text, char* out) {
  return caretToSingleByte(text, out, kFoxBytes);
}
std::size_t latin3ToCaret(std::string_view text, char* out) {
  return singleByteToCaret(text, out, kLatin3Index);
}
std::size_t caretToLatin3(std::string_view text, char* out) {
  return caretToSingleByte(text, out, kLatin3Bytes);
}

std::size_t utf8ToCaret(std::string_view text, char* out) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = 0;
    const int letter = utf8LetterAt(text, i, length);
    if (letter >= 0) {
      out[n++] = kBaseLetters[letter];
      out[n++] = '^';
      i += length;
    } else {
      out[n++] = text[i++];
    }
  }
  return n;
}

std::size_t caretToUtf8(std::string_view text, char* out) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size();) {
    const int letter = caretPairAt(text, i);
    if (letter >= 0) {
      out[n++] = static_cast<char>(kUtf8Lead[letter]);
      out[n++] = static_cast<char>(kUtf8Trail[letter]);
      i += 2;
    } else {
      out[n++] = text[i++];
    }
  }
  return n;
}

std::size_t toCaretNotation(SortMode mode, std::string_view text, char* out) {
  switch (mode) {
    case SortMode::XConvention: return xToCaret(text, out);
    case SortMode::Fox: return foxToCaret(text, out);
    case SortMode::Latin3: return latin3ToCaret(text, out);
    case SortMode::Utf8: return utf8ToCaret(text, out);
    case SortMode::Caret:
    case SortMode::Ascii: break;
  }
  for (std::size_t i = 0; i < text.size(); ++i) out[i] = text[i];
  return text.size();
}

std::size_t fromCaretNotation(SortMode mode, std::string_view text, char* out) {
  switch (mode) {
    case SortMode::XConvention: return caretToX(text, out);
    case SortMode::Fox: return caretToFox(text, out);
    case SortMode::Latin3: return caretToLatin3(text, out);
    case SortMode::Utf8: return caretToUtf8(text, out);
    case SortMode::Caret:
    case SortMode::Ascii: break;
  }
  for (std::size_t i = 0; i < text.size(); ++i) out[i] = text[i];
  return text.size();
}

}  // namespace zumedo
