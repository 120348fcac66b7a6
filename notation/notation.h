// SPDX-License-Identifier: MIT
// Conversions between the caret notation (c^, the form every line is stored and compared in)
// and the notations of the input: the x-convention, FOX, Latin-3 and UTF-8.
//
// Each routine writes the converted form of `text` to `out` and returns its length. Only a
// base letter (C G H J S U c g h j s u) takes a supersign, and a pair is recognised with the
// base letter first; every other byte passes unchanged.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "base/settings.h"
#include "base/swar.h"

namespace zumedo {

// cx, cX -> c^. Same length; `out` may be `text.data()`.
std::size_t xToCaret(std::string_view text, char* out);
// c^ -> cx, always a lower-case x. Same length; `out` may be `text.data()`.
std::size_t caretToX(std::string_view text, char* out);
// One FOX byte -> base letter and caret. Up to twice the length; `out` must not overlap.
std::size_t foxToCaret(std::string_view text, char* out);
// Caret pair -> its FOX byte. Never longer; `out` may be `text.data()`.
std::size_t caretToFox(std::string_view text, char* out);
// One Latin-3 byte -> base letter and caret. Up to twice the length; `out` must not overlap.
std::size_t latin3ToCaret(std::string_view text, char* out);
// Caret pair -> its Latin-3 byte. Never longer; `out` may be `text.data()`.
std::size_t caretToLatin3(std::string_view text, char* out);
// Precomposed or decomposed (base + U+0302, u/U + U+0306) UTF-8 letter -> caret pair.
// Never longer; `out` may be `text.data()`. Invalid UTF-8 passes unchanged.
std::size_t utf8ToCaret(std::string_view text, char* out);
// Caret pair -> precomposed UTF-8 letter. Same length; `out` may be `text.data()`.
std::size_t caretToUtf8(std::string_view text, char* out);

// Whether the text holds a supersigned letter in UTF-8, precomposed or decomposed.
bool holdsUtf8Letter(std::string_view text);

// Whether the x-convention text holds a pair with an upper-case X, whose case the caret form
// does not keep.
bool holdsUpperCaseXPair(std::string_view text);
// Puts back the upper-case X of the pairs of `asRead`, an x-convention text, into `written`,
// the same text written back from its caret form, of the same length, where every x of a pair
// is lower case.
void restoreXCase(std::string_view asRead, char* written);

// The caret form `caret` written back in the mode's notation into `out` (which holds
// caret.size() bytes); for the x-convention with the x of each pair in the case it had in
// `asRead`, the line as it came, when that is given. Its length.
// Inline: it is called for every line written.
inline std::size_t writtenForm(SortMode mode, std::string_view caret, std::string_view asRead,
                               char* out);

// Whether the caret form of a line in this mode can be longer than the line.
constexpr bool caretFormGrows(SortMode mode) {
  return mode == SortMode::Fox || mode == SortMode::Latin3;
}
// Whether lines in this mode are converted at all.
constexpr bool hasNotation(SortMode mode) {
  return mode != SortMode::Caret && mode != SortMode::Bytes;
}

// The longest start of `text`, of at most `most` bytes (2 or more), that does not end between
// the two bytes of a caret pair: a piece that its notation converts on its own.
std::size_t caretPairSafeLength(std::string_view text, std::size_t most);

// The length of the caret form of `text` in this mode.
std::size_t caretFormSize(SortMode mode, std::string_view text);

// Whether `text` has at most 16 bytes, none of 0x80 or more: the UTF-8 line that is its own
// caret form, told from two loads without a call. Most lines of a word list are such lines;
// the shuffled Esperanto list took 7 instructions a line fewer (691 to 684).
inline bool isShortAscii(std::string_view text) {
  if (text.size() > 16) return false;
  std::uint64_t low;
  std::uint64_t high;
  swar::loadUpTo16(text.data(), text.size(), low, high);
  return ((low | high) & swar::kHighBits) == 0;
}

// The input conversion of the mode: the line in caret notation. `out` holds at least twice
// the length of `text`; for modes whose caret form does not grow it may be `text.data()`.
inline std::size_t toCaretNotation(SortMode mode, std::string_view text, char* out) {
  switch (mode) {
    case SortMode::XConvention: return xToCaret(text, out);
    case SortMode::Fox: return foxToCaret(text, out);
    case SortMode::Latin3: return latin3ToCaret(text, out);
    case SortMode::Utf8:
      if (isShortAscii(text)) break;
      return utf8ToCaret(text, out);
    case SortMode::Caret:
    case SortMode::Bytes: break;
  }
  if (out != text.data() && !text.empty()) std::memmove(out, text.data(), text.size());
  return text.size();
}
// The output conversion of the mode: never longer than `text`; `out` may be `text.data()`.
inline std::size_t fromCaretNotation(SortMode mode, std::string_view text, char* out) {
  switch (mode) {
    case SortMode::XConvention: return caretToX(text, out);
    case SortMode::Fox: return caretToFox(text, out);
    case SortMode::Latin3: return caretToLatin3(text, out);
    case SortMode::Utf8: return caretToUtf8(text, out);
    case SortMode::Caret:
    case SortMode::Bytes: break;
  }
  if (out != text.data() && !text.empty()) std::memmove(out, text.data(), text.size());
  return text.size();
}

inline std::size_t writtenForm(SortMode mode, std::string_view caret, std::string_view asRead,
                               char* out) {
  const std::size_t n = fromCaretNotation(mode, caret, out);
  if (mode == SortMode::XConvention && !asRead.empty()) restoreXCase(asRead, out);
  return n;
}

}  // namespace zumedo
