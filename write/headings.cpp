// SPDX-License-Identifier: MIT
// The heading letter of a line, and the heading line in the user's format.
#include "write/headings.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <string>
#include <vector>

#include "collation/reversed_letters.h"
#include "collation/sortkey.h"
#include "collation/unicode_order.h"
#include "collation/weights.h"
#include "notation/to_notation.h"
#include "unicode/unicode.h"

namespace zumedo {

namespace {

bool isAsciiLetter(unsigned char b) { return (b | 0x20) >= 'a' && (b | 0x20) <= 'z'; }
bool isAsciiDigit(unsigned char b) { return b >= '0' && b <= '9'; }

// Whether the byte ends the key: a control byte, or the delimiter as the mode finds it.
bool endsKey(const HeadingRule& rule, unsigned char b) {
  if (b < 0x20) return true;
  if (rule.delimiter == 0) return false;
  return b == rule.delimiter || (rule.mode != SortMode::Bytes && toUpperAscii(b) == rule.delimiter);
}

void setHeading(std::string_view heading, std::string& text, std::string& key) {
  text.assign(heading);
  key.assign(heading);
}

// The heading of an ASCII letter at text[at]: its capital, with the supersign of a pair.
void letterHeading(std::string_view text, std::size_t at, std::size_t end, std::string& heading,
                   std::string& key) {
  const auto b = static_cast<unsigned char>(text[at]);
  heading.assign(1, static_cast<char>(toUpperAscii(b)));
  if (at + 1 < end && takesSupersign(b) &&
      (text[at + 1] == '^' || (text[at + 1] == '~' && (b | 0x20) == 'u')))
    heading.push_back(text[at + 1]);
  key = heading;
}

// Byte order: the first character as it is, a digit under 0-9, punctuation under "...".
void byteHeading(const HeadingRule& rule, std::string_view text, std::string& heading,
                 std::string& key) {
  if (text.empty() || endsKey(rule, static_cast<unsigned char>(text[0])))
    return setHeading(kOtherHeading, heading, key);
  const auto b = static_cast<unsigned char>(text[0]);
  if (isAsciiDigit(b)) return setHeading(kDigitHeading, heading, key);
  if (b < 0x80 && !isAsciiLetter(b)) return setHeading(kOtherHeading, heading, key);
  std::size_t pos = 0;
  unicode::decodeUtf8(text, pos);
  setHeading(text.substr(0, pos), heading, key);
}

// The caret, the x-convention and FOX: the first sort letter, whose bytes beyond ASCII are a
// UTF-8 character (a byte in FOX) shown as the line has it.
void letterModeHeading(const HeadingRule& rule, std::string_view text, std::string& heading,
                       std::string& key) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto b = static_cast<unsigned char>(text[at]);
    if (endsKey(rule, b)) break;
    if (!isSortLetter(toUpperAscii(b))) continue;
    if (isAsciiDigit(b)) return setHeading(kDigitHeading, heading, key);
    if (isAsciiLetter(b)) return letterHeading(text, at, text.size(), heading, key);
    if (b < 0x80) break;  // a caret or tilde of its own
    std::size_t pos = at;
    if (rule.mode == SortMode::Fox) {
      ++pos;
    } else {
      unicode::decodeUtf8(text, pos);
    }
    return setHeading(text.substr(at, pos - at), heading, key);
  }
  setHeading(kOtherHeading, heading, key);
}

// -e and -l: the first letter or number of the order, a letter under its base letter without
// accents; a base beyond ASCII is told apart by its primary weights, and shown as the line has
// the letter.
void characterHeading(const HeadingRule& rule, std::string_view text, std::string& heading,
                      std::string& key) {
  std::array<std::byte, 512> bytes;
  std::pmr::monotonic_buffer_resource arena(bytes.data(), bytes.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto b = static_cast<unsigned char>(text[at]);
    if (endsKey(rule, b)) break;
    if (b < 0x80) {
      if (isAsciiDigit(b)) return setHeading(kDigitHeading, heading, key);
      if (isAsciiLetter(b)) return letterHeading(text, at, text.size(), heading, key);
      if (b == '^' || b == '~') break;  // a caret or tilde of its own
      ++at;
      continue;
    }
    const std::size_t start = at;
    char32_t cp = 0;
    if (rule.mode == SortMode::Latin3) {
      cp = latin3Character(b);
      ++at;
      if (cp == 0xFFFFFFFF) return setHeading(text.substr(start, 1), heading, key);
    } else {
      const unicode::DecodedChar d = unicode::decodeUtf8(text, at);
      if (!d.valid) return setHeading(text.substr(start, at - start), heading, key);
      cp = d.value;
    }
    if (!unicode::isLetterOrNumber(cp)) continue;
    if (unicode::classOf(cp) == unicode::CharClass::Number)
      return setHeading(kDigitHeading, heading, key);
    std::pmr::u32string decomposed(&arena);
    unicode::appendCanonicalDecomposition(cp, decomposed);
    const char32_t base = decomposed.empty() ? cp : decomposed[0];
    if (base < 0x80 && isAsciiLetter(static_cast<unsigned char>(base))) {
      heading.assign(1, static_cast<char>(toUpperAscii(static_cast<unsigned char>(base))));
      key = heading;
      return;
    }
    heading.assign(text.substr(start, at - start));
    std::pmr::vector<unicode::CollationElement> elements(&arena);
    const char32_t alone[1] = {base};
    unicode::appendCollationElements(std::u32string_view(alone, 1), elements);
    key.assign(1, '\x01');  // no heading text begins with it
    for (const unicode::CollationElement& e : elements) {
      if (e.primary == 0) continue;
      key.push_back(static_cast<char>(e.primary >> 8));
      key.push_back(static_cast<char>(e.primary & 0xFF));
    }
    return;
  }
  setHeading(kOtherHeading, heading, key);
}

}  // namespace

void headingOf(const HeadingRule& rule, std::string_view caret, std::string& text,
               std::string& key) {
  std::string_view read = columnText(caret, rule.columnOffset);
  // In scope to the end: the text of a quoted field of CSV may lie in its room.
  KeyTexts texts(rule.table, caret);
  if (bool descending = false; hasFieldKeys(rule.table) && !texts.next(read, descending))
    read = std::string_view();
  char room[kReversedRoom];
  std::string longer;
  if (rule.reverseLetters)
    read = lettersReversed(rule.mode, rule.delimiter, rule.numeric, read, room, longer);
  if (rule.mode == SortMode::Bytes) return byteHeading(rule, read, text, key);
  if (readsCharacters(rule.mode)) return characterHeading(rule, read, text, key);
  letterModeHeading(rule, read, text, key);
}

bool validHeadingFormat(std::string_view format) {
  int letters = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    if (i + 1 == format.size()) return false;
    if (format[i + 1] == 's') {
      ++letters;
    } else if (format[i + 1] != '%') {
      return false;
    }
    ++i;
  }
  return letters == 1;
}

void formatHeading(std::string_view format, std::string_view letter, std::string& out) {
  out.clear();
  if (format.empty()) {
    out.assign(letter);
    return;
  }
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size()) {
      ++i;
      if (format[i] == 's') {
        out.append(letter);
      } else {
        out.push_back('%');
      }
      continue;
    }
    out.push_back(format[i]);
  }
}

}  // namespace zumedo
