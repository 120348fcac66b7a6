// SPDX-License-Identifier: MIT
// Lines written in another notation than the one they were read in.
#include "notation/to_notation.h"

#include <array>
#include <cstring>
#include <memory_resource>

#include "notation/composition.h"
#include "notation/notation.h"
#include "unicode/unicode.h"

namespace zumedo {

namespace {

constexpr char32_t kNoCharacter = 0xFFFFFFFF;

// The six letters and their upper cases, in the order C G H J S U c g h j s u.
constexpr char kBases[12] = {'C', 'G', 'H', 'J', 'S', 'U', 'c', 'g', 'h', 'j', 's', 'u'};
constexpr char32_t kLetters[12] = {0x0108, 0x011C, 0x0124, 0x0134, 0x015C, 0x016C,
                                   0x0109, 0x011D, 0x0125, 0x0135, 0x015D, 0x016D};
constexpr unsigned char kFox[12] = {0xAC, 0xAD, 0xA2, 0xA1, 0xAE, 0xA6,
                                    0xD4, 0xD5, 0xDF, 0xD9, 0xD6, 0xDC};

int baseIndex(char c) {
  for (int i = 0; i < 12; ++i)
    if (kBases[i] == c) return i;
  return -1;
}

int letterIndex(char32_t cp) {
  for (int i = 0; i < 12; ++i)
    if (kLetters[i] == cp) return i;
  return -1;
}

bool isAscii(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// A line's characters at a time: room on the stack for those of an ordinary line, so that
// converting it takes no allocation.
struct CharacterRoom {
  std::array<std::byte, 4096> bytes;
  std::pmr::monotonic_buffer_resource resource{bytes.data(), bytes.size()};
  std::pmr::u32string chars{&resource};
  std::pmr::u32string nfc{&resource};
};

// The characters of the caret form, read in `from`, in NFC, into room.nfc; false when a byte
// is no character.
bool charactersOf(SortMode from, std::string_view caret, CharacterRoom& room) {
  room.chars.clear();
  for (std::size_t i = 0; i < caret.size();) {
    const auto b = static_cast<unsigned char>(caret[i]);
    if (b < 0x80) {
      const int letter = i + 1 < caret.size() && caret[i + 1] == '^' ? baseIndex(caret[i]) : -1;
      room.chars.push_back(letter >= 0 ? kLetters[letter] : char32_t{b});
      i += letter >= 0 ? 2 : 1;
      continue;
    }
    if (from == SortMode::Latin3) {
      const char32_t cp = latin3Character(b);
      if (cp == kNoCharacter) return false;
      room.chars.push_back(cp);
      ++i;
      continue;
    }
    if (from == SortMode::Fox) return false;  // FOX has no other characters
    const unicode::DecodedChar d = unicode::decodeUtf8(caret, i);
    if (!d.valid) return false;
    room.chars.push_back(d.value);
  }
  unicode::toNfd(room.chars, room.nfc);
  composeCanonically(room.nfc);
  return true;
}

unsigned char latin3ByteOf(char32_t cp) {
  if (cp < 0xA0) return static_cast<unsigned char>(cp);
  for (unsigned byte = 0xA0; byte <= 0xFF; ++byte)
    if (latin3Character(static_cast<unsigned char>(byte)) == cp)
      return static_cast<unsigned char>(byte);
  return 0;
}

// Writes the characters in `to`; false when one has no form there.
bool writeCharacters(SortMode to, std::u32string_view chars, std::string& out) {
  for (const char32_t cp : chars) {
    const int letter = letterIndex(cp);
    switch (to) {
      case SortMode::Fox:
        if (letter >= 0) {
          out.push_back(static_cast<char>(kFox[letter]));
        } else if (cp < 0x80) {
          out.push_back(static_cast<char>(cp));
        } else {
          return false;
        }
        break;
      case SortMode::Latin3: {
        const unsigned char byte = latin3ByteOf(cp);
        if (byte == 0 && cp != 0) return false;
        out.push_back(static_cast<char>(byte));
        break;
      }
      case SortMode::Caret:
      case SortMode::XConvention:
        if (letter >= 0) {
          out.push_back(kBases[letter]);
          out.push_back(to == SortMode::Caret ? '^' : 'x');
          break;
        }
        unicode::appendUtf8(cp, out);
        break;
      case SortMode::Utf8:
      case SortMode::Bytes: unicode::appendUtf8(cp, out); break;
    }
  }
  return true;
}

}  // namespace

bool notationNamed(std::string_view name, SortMode& mode) {
  constexpr SortMode kModes[] = {SortMode::Caret, SortMode::XConvention, SortMode::Fox,
                                 SortMode::Utf8, SortMode::Latin3};
  for (const SortMode m : kModes) {
    if (notationName(m) == name) {
      mode = m;
      return true;
    }
  }
  return false;
}

std::string_view notationName(SortMode mode) {
  switch (mode) {
    case SortMode::Caret: return "caret";
    case SortMode::XConvention: return "x";
    case SortMode::Fox: return "fox";
    case SortMode::Utf8: return "utf8";
    case SortMode::Latin3: return "latin3";
    case SortMode::Bytes: break;
  }
  return "ascii";
}

bool writeInNotation(SortMode from, SortMode to, std::string_view caret, std::string_view asRead,
                     std::string& out) {
  out.clear();
  if (isAscii(caret)) {
    // Only the caret pairs change, in place, never longer.
    out.assign(caret);
    const std::size_t n = fromCaretNotation(to, caret, out.data());
    out.resize(n);
    if (to == SortMode::XConvention && from == SortMode::XConvention && !asRead.empty())
      restoreXCase(asRead, out.data());
    return true;
  }
  CharacterRoom room;
  if (!charactersOf(from, caret, room)) return false;
  if (!writeCharacters(to, room.nfc, out)) return false;
  // The x of a pair takes its case back where the line kept its length.
  if (to == SortMode::XConvention && from == SortMode::XConvention && !asRead.empty() &&
      out.size() == asRead.size())
    restoreXCase(asRead, out.data());
  return true;
}

bool fitsNotation(SortMode from, SortMode to, std::string_view caret) {
  if (isAscii(caret)) return true;
  CharacterRoom room;
  if (!charactersOf(from, caret, room)) return false;
  if (to != SortMode::Fox && to != SortMode::Latin3) return true;
  for (const char32_t cp : room.nfc) {
    if (to == SortMode::Fox ? cp >= 0x80 && letterIndex(cp) < 0 : cp != 0 && latin3ByteOf(cp) == 0)
      return false;
  }
  return true;
}

char32_t latin3Character(unsigned char byte) {
  // ISO-8859-3 from 0xA0 on; below, the byte's own code point. (A test holds it to iconv.)
  // clang-format off
  static constexpr std::array<char32_t, 96> kHigh = {{
    0x00A0, 0x0126, 0x02D8, 0x00A3, 0x00A4, kNoCharacter, 0x0124, 0x00A7,  // A0-A7
    0x00A8, 0x0130, 0x015E, 0x011E, 0x0134, 0x00AD, kNoCharacter, 0x017B,  // A8-AF
    0x00B0, 0x0127, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x0125, 0x00B7,  // B0-B7
    0x00B8, 0x0131, 0x015F, 0x011F, 0x0135, 0x00BD, kNoCharacter, 0x017C,  // B8-BF
    0x00C0, 0x00C1, 0x00C2, kNoCharacter, 0x00C4, 0x010A, 0x0108, 0x00C7,  // C0-C7
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,  // C8-CF
    kNoCharacter, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x0120, 0x00D6, 0x00D7,  // D0-D7
    0x011C, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x016C, 0x015C, 0x00DF,  // D8-DF
    0x00E0, 0x00E1, 0x00E2, kNoCharacter, 0x00E4, 0x010B, 0x0109, 0x00E7,  // E0-E7
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,  // E8-EF
    kNoCharacter, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x0121, 0x00F6, 0x00F7,  // F0-F7
    0x011D, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x016D, 0x015D, 0x02D9,  // F8-FF
  }};
  // clang-format on
  return byte < 0xA0 ? char32_t{byte} : kHigh[byte - 0xA0];
}

}  // namespace zumedo
