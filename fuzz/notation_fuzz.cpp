// SPDX-License-Identifier: MIT
// Fuzz target: the notation conversions, over the whole input as one text.
//
// Every conversion writes to a heap block of exactly the largest size its length rule allows,
// so that a write past it is caught. Checked: the length rules (both x-convention conversions
// and the UTF-8 output keep the length; the FOX and Latin-3 output shrink by one byte per
// caret pair, the UTF-8 input by one byte per decomposed letter; the FOX and Latin-3 input
// grow by one byte per letter byte); converting in place gives what converting to another
// block gives, wherever the routine allows it; every conversion is idempotent;
// toCaretNotation and fromCaretNotation are the routines of their mode; and the round trips:
// - notation -> caret -> notation gives the text back exactly when it holds no caret pair (a
//   base letter followed by '^'), for FOX and Latin-3; for the x-convention up to the case of
//   an x after a base letter; for UTF-8 when it also holds no decomposed letter;
// - caret -> notation -> caret gives the text back exactly when the input conversion would
//   leave it unchanged: no FOX (Latin-3) letter byte, no x after a base letter, no UTF-8
//   letter.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "check.h"
#include "notation/notation.h"

using namespace zumedo;

namespace {

bool isBaseLetter(unsigned char c) { return c != 0 && std::strchr("CGHJSUcghjsu", c) != nullptr; }

bool isOneOf(unsigned char c, const unsigned char (&bytes)[12]) {
  for (const unsigned char b : bytes)
    if (b == c) return true;
  return false;
}

constexpr unsigned char kFoxLetters[12] = {0xAC, 0xAD, 0xA2, 0xA1, 0xAE, 0xA6,
                                           0xD4, 0xD5, 0xDF, 0xD9, 0xD6, 0xDC};
constexpr unsigned char kLatin3Letters[12] = {0xC6, 0xD8, 0xA6, 0xAC, 0xDE, 0xDD,
                                              0xE6, 0xF8, 0xB6, 0xBC, 0xFE, 0xFD};

unsigned char at(std::string_view t, std::size_t i) { return static_cast<unsigned char>(t[i]); }

// Base letters followed by '^'. Such pairs never overlap, since '^' is no base letter.
std::size_t caretPairs(std::string_view t) {
  std::size_t n = 0;
  for (std::size_t i = 0; i + 1 < t.size(); ++i) n += isBaseLetter(at(t, i)) && t[i + 1] == '^';
  return n;
}

std::size_t baseThenX(std::string_view t) {
  std::size_t n = 0;
  for (std::size_t i = 0; i + 1 < t.size(); ++i)
    n += isBaseLetter(at(t, i)) && (t[i + 1] == 'x' || t[i + 1] == 'X');
  return n;
}

std::size_t singleByteLetters(std::string_view t, const unsigned char (&bytes)[12]) {
  std::size_t n = 0;
  for (const char c : t) n += isOneOf(static_cast<unsigned char>(c), bytes);
  return n;
}

// A base letter followed by U+0302 (0xCC 0x82), or u/U by U+0306 (0xCC 0x86).
std::size_t decomposedLetters(std::string_view t) {
  std::size_t n = 0;
  for (std::size_t i = 0; i + 2 < t.size(); ++i) {
    const unsigned char c = at(t, i);
    if (!isBaseLetter(c) || at(t, i + 1) != 0xCC) continue;
    n += at(t, i + 2) == ((c == 'u' || c == 'U') ? 0x86 : 0x82);
  }
  return n;
}

// Supersigns (U+0302, U+0306) that do not follow a base letter at once. The conversion reads
// some of them, after marks of a lower class or a precomposed base with such marks, as the
// supersigned letter with those marks on it, each one byte shorter; decomposedLetters does
// not count them.
std::size_t supersignsApart(std::string_view t) {
  std::size_t n = 0;
  for (std::size_t i = 1; i + 1 < t.size(); ++i)
    if (at(t, i) == 0xCC && (at(t, i + 1) == 0x82 || at(t, i + 1) == 0x86))
      n += !isBaseLetter(at(t, i - 1));
  return n;
}

// U+0108, U+0109, U+011C, U+011D, U+0124, U+0125, U+0134, U+0135, U+015C, U+015D, U+016C,
// U+016D.
std::size_t precomposedLetters(std::string_view t) {
  static const char* const kLetters[12] = {"\xC4\x88", "\xC4\x89", "\xC4\x9C", "\xC4\x9D",
                                           "\xC4\xA4", "\xC4\xA5", "\xC4\xB4", "\xC4\xB5",
                                           "\xC5\x9C", "\xC5\x9D", "\xC5\xAC", "\xC5\xAD"};
  std::size_t n = 0;
  for (std::size_t i = 0; i + 1 < t.size(); ++i)
    for (const char* letter : kLetters) n += t.compare(i, 2, letter) == 0;
  return n;
}

// The text with every X that follows a base letter in lower case.
std::string lowerXAfterBase(std::string_view t) {
  std::string s(t);
  for (std::size_t i = 1; i < s.size(); ++i)
    if (s[i] == 'X' && isBaseLetter(static_cast<unsigned char>(s[i - 1]))) s[i] = 'x';
  return s;
}

using Conversion = std::size_t (*)(std::string_view, char*);

enum class Growth { Same, Shrinks, Doubles };

// Converts into a block of exactly the largest size allowed; checks the length against its
// rule and, where allowed, against converting in place.
std::string convert(Conversion f, std::string_view text, Growth growth, bool inPlace) {
  const std::size_t limit = growth == Growth::Doubles ? 2 * text.size() : text.size();
  std::unique_ptr<char[]> out(new char[limit]);
  const std::size_t n = f(text, out.get());
  if (growth == Growth::Same) FUZZ_CHECK_EQ(n, text.size());
  FUZZ_CHECK(n <= limit);
  std::string result(out.get(), n);
  if (inPlace) {
    std::unique_ptr<char[]> block(new char[text.size()]);
    if (!text.empty()) std::memcpy(block.get(), text.data(), text.size());
    const std::size_t m = f(std::string_view(block.get(), text.size()), block.get());
    FUZZ_CHECK_EQ(m, n);
    FUZZ_CHECK(std::string_view(block.get(), m) == result);
  }
  return result;
}

struct Notation {
  SortMode mode;
  Conversion toCaret;
  Growth toCaretGrowth;
  bool toCaretInPlace;
  Conversion fromCaret;
  Growth fromCaretGrowth;
};

const Notation kNotations[] = {
    {SortMode::XConvention, xToCaret, Growth::Same, true, caretToX, Growth::Same},
    {SortMode::Fox, foxToCaret, Growth::Doubles, false, caretToFox, Growth::Shrinks},
    {SortMode::Latin3, latin3ToCaret, Growth::Doubles, false, caretToLatin3, Growth::Shrinks},
    {SortMode::Utf8, utf8ToCaret, Growth::Shrinks, true, caretToUtf8, Growth::Same},
};

// The mode's routines as toCaretNotation and fromCaretNotation give them.
void checkDispatch(SortMode mode, std::string_view text, const std::string& caret,
                   const std::string& written) {
  std::unique_ptr<char[]> out(new char[2 * text.size()]);
  const std::size_t n = toCaretNotation(mode, text, out.get());
  FUZZ_CHECK(std::string_view(out.get(), n) == caret);
  if (!caretFormGrows(mode)) {
    std::unique_ptr<char[]> block(new char[text.size()]);
    if (!text.empty()) std::memcpy(block.get(), text.data(), text.size());
    const std::size_t m =
        toCaretNotation(mode, std::string_view(block.get(), text.size()), block.get());
    FUZZ_CHECK(std::string_view(block.get(), m) == caret);
  }
  std::unique_ptr<char[]> block(new char[text.size()]);
  if (!text.empty()) std::memcpy(block.get(), text.data(), text.size());
  const std::size_t m =
      fromCaretNotation(mode, std::string_view(block.get(), text.size()), block.get());
  FUZZ_CHECK(std::string_view(block.get(), m) == written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t pairs = caretPairs(text);

  for (const Notation& notation : kNotations) {
    const std::string caret =
        convert(notation.toCaret, text, notation.toCaretGrowth, notation.toCaretInPlace);
    const std::string written = convert(notation.fromCaret, text, notation.fromCaretGrowth, true);
    checkDispatch(notation.mode, text, caret, written);

    // Idempotent: nothing the conversions write is converted again.
    FUZZ_CHECK(convert(notation.toCaret, caret, notation.toCaretGrowth, false) == caret);
    FUZZ_CHECK(convert(notation.fromCaret, written, notation.fromCaretGrowth, false) == written);

    // The text as notation -> caret -> notation, and as caret -> notation -> caret.
    const std::string back = convert(notation.fromCaret, caret, notation.fromCaretGrowth, true);
    const std::string again =
        convert(notation.toCaret, written, notation.toCaretGrowth, notation.toCaretInPlace);

    switch (notation.mode) {
      case SortMode::XConvention:
        FUZZ_CHECK_EQ(caretPairs(caret), baseThenX(text) + pairs);
        FUZZ_CHECK_EQ(baseThenX(written), baseThenX(text) + pairs);
        FUZZ_CHECK((lowerXAfterBase(back) == lowerXAfterBase(text)) == (pairs == 0));
        FUZZ_CHECK(back == lowerXAfterBase(back));
        FUZZ_CHECK((again == text) == (baseThenX(text) == 0));
        break;
      case SortMode::Fox:
      case SortMode::Latin3: {
        const unsigned char(&letters)[12] =
            notation.mode == SortMode::Fox ? kFoxLetters : kLatin3Letters;
        const std::size_t letterBytes = singleByteLetters(text, letters);
        FUZZ_CHECK_EQ(caret.size(), text.size() + letterBytes);
        FUZZ_CHECK_EQ(singleByteLetters(caret, letters), 0);
        FUZZ_CHECK_EQ(written.size(), text.size() - pairs);
        FUZZ_CHECK_EQ(caretPairs(written), 0);
        FUZZ_CHECK((back == text) == (pairs == 0));
        FUZZ_CHECK((again == text) == (letterBytes == 0));
        break;
      }
      case SortMode::Utf8: {
        const std::size_t decomposed = decomposedLetters(text);
        FUZZ_CHECK_EQ(precomposedLetters(caret) + decomposedLetters(caret), 0);
        FUZZ_CHECK_EQ(caretPairs(written), 0);
        if (const std::size_t apart = supersignsApart(text); apart > 0) {
          // Each supersign apart is read as a letter or left: a byte shorter, or as long.
          FUZZ_CHECK(caret.size() <= text.size() - decomposed);
          FUZZ_CHECK(caret.size() + apart >= text.size() - decomposed);
          break;
        }
        FUZZ_CHECK_EQ(caret.size(), text.size() - decomposed);
        FUZZ_CHECK((back == text) == (pairs == 0 && decomposed == 0));
        FUZZ_CHECK((again == text) == (precomposedLetters(text) == 0 && decomposed == 0));
        break;
      }
      case SortMode::Caret:
      case SortMode::Bytes: break;
    }
  }

  for (const SortMode mode : {SortMode::Caret, SortMode::Bytes})
    checkDispatch(mode, text, std::string(text), std::string(text));
  return 0;
}
