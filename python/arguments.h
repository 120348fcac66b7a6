// SPDX-License-Identifier: MIT
// The arguments of the extension module's calls (arguments.cpp): notations by name, texts as
// bytes or as str in a notation's codec, str read back from bytes, the column and the
// delimiter.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <zumedo/zumedo.h>

namespace zumedo_python {

// How a str is written in the bytes of a notation.
enum class Codec { Ascii, Utf8, Latin3, Fox };

struct Notation {
  const char* name;
  int code;
  Codec codec;
  const char* encoding;  // the name that an encoding or decoding error gives
};

constexpr Notation kNotations[] = {
    {"caret", ZUMEDO_CARET, Codec::Ascii, "ascii"},
    {"x", ZUMEDO_X, Codec::Ascii, "ascii"},
    {"fox", ZUMEDO_FOX, Codec::Fox, "fox"},
    {"utf8", ZUMEDO_UTF8, Codec::Utf8, "utf-8"},
    {"latin3", ZUMEDO_LATIN3, Codec::Latin3, "iso8859-3"},
    {"bytes", ZUMEDO_BYTES, Codec::Utf8, "utf-8"},
};

// Raises the Python exception that is set.
[[noreturn]] void raisePending();

// The notation of a name: one of kNotations, or the spelling of one of Python's codecs.
const Notation& notationOf(pybind11::handle name);

// Where a text's bytes are: in an object that the caller keeps alive, or in an arena of the
// caller's at `offset` (data null), so that the arena may grow while texts are gathered.
struct Piece {
  const char* data = nullptr;
  std::size_t offset = 0;
  std::size_t size = 0;
};

// A text argument in `arena`: a bytes object's own bytes, or a str in the notation's codec;
// `what` names the argument in a TypeError.
Piece pieceOf(pybind11::handle text, const Notation& notation, std::string& arena,
              const char* what);

// Writes the UTF-8 of a str that is ready (PyUnicode_READY), of PyUnicode_GET_LENGTH(str)
// characters, to `out`, which has room for four bytes a character; returns the end. Written
// from the str's characters: asking Python for it (PyUnicode_AsUTF8AndSize) would allocate a
// copy that stays with the str, one allocation a text, which took a fifth of a sort_lines of
// the word list. A surrogate, which UTF-8 cannot hold, raises Python's own error.
char* writeUtf8(PyObject* str, char* out);

// The UTF-8 that a str that is not ASCII holds when Python has written it already, else null.
const char* cachedUtf8(PyObject* str, std::size_t& size);

// One text argument, with its own arena.
class Text {
 public:
  Text(pybind11::handle text, const Notation& notation, const char* what)
      : piece_(pieceOf(text, notation, arena_, what)), isStr_(PyUnicode_Check(text.ptr()) != 0) {}
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;

  const char* data() const {
    return piece_.data != nullptr ? piece_.data : arena_.data() + piece_.offset;
  }
  std::size_t size() const { return piece_.size; }
  bool isStr() const { return isStr_; }

 private:
  std::string arena_;
  Piece piece_;
  bool isStr_;
};

// A str read from bytes in the notation's codec.
pybind11::str decodeStr(std::string_view bytes, const Notation& notation);

// The 1-based column of the caret form, as the program's -nn; 0: none.
long long columnOf(pybind11::handle column);

// The delimiter byte; 0: none. A str delimiter is one character of the notation's codec.
unsigned char delimiterOf(pybind11::handle delimiter, const Notation& notation);

// The comparison's options of a call, its keyword arguments ignore_case, ignore_accents,
// ignore_punctuation, numeric and reverse_letters.
struct Comparison {
  bool ignoreCase = false;
  bool ignoreAccents = false;
  bool ignorePunctuation = false;
  bool numeric = false;
  bool reverseLetters = false;  // reverse_letters, the program's --reverse-letters
  auto operator<=>(const Comparison&) const = default;
};

// The table of a call: its separator's bytes (empty: blanks, or a comma in CSV), its keys and
// whether it is CSV.
struct TableArguments {
  std::string separator;
  std::vector<zumedo_field_key> keys;
  bool csv = false;
};

// `separator`: None, "tab", or one character in the notation's codec; `keys`: None, one key or
// a sequence of them, each an int (a field) or a str as the program's --key takes it ("2",
// "2-3", "2:i"); `csv`: a bool.
TableArguments tableOf(pybind11::handle separator, pybind11::handle keys, bool csv,
                       const Notation& notation);

// The options with the call's table; `table` must outlive them.
void addTable(zumedo_options& options, const TableArguments& table);

// The library's options for an order: the notation's code, reverse order, the 1-based column
// (0: none), the delimiter (0: none) and the comparison's options; the rest as
// zumedo_options_init sets them.
zumedo_options orderOptions(int notation, bool reverse, long long column, unsigned char delimiter,
                            Comparison comparison = {});

}  // namespace zumedo_python
