// SPDX-License-Identifier: MIT
// The arguments of the extension module's calls: notations by name, texts as bytes or as str
// in a notation's codec, str read back from bytes, the column and the delimiter.
#include "arguments.h"

#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace py = pybind11;

namespace zumedo_python {

namespace {

// Other names of the notations: the spellings of Python's own codecs.
struct Alias {
  const char* name;
  // Must match a name in kNotations, because notationOf looks the alias up there and raises
  // ValueError when nothing matches.
  const char* notation;
};
// Compared byte for byte, so case counts: 'utf-8' is found here, while 'UTF-8' is an unknown
// notation.
constexpr Alias kAliases[] = {{"utf-8", "utf8"}, {"latin-3", "latin3"}, {"iso-8859-3", "latin3"}};

// ISO-8859-3 from 0xA0 on: the code point of each byte, 0 where the set has no character.
constexpr std::uint16_t kLatin3High[96] = {
    0x00A0, 0x0126, 0x02D8, 0x00A3, 0x00A4, 0,      0x0124, 0x00A7,  // A0
    0x00A8, 0x0130, 0x015E, 0x011E, 0x0134, 0x00AD, 0,      0x017B,  // A8
    0x00B0, 0x0127, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x0125, 0x00B7,  // B0
    0x00B8, 0x0131, 0x015F, 0x011F, 0x0135, 0x00BD, 0,      0x017C,  // B8
    0x00C0, 0x00C1, 0x00C2, 0,      0x00C4, 0x010A, 0x0108, 0x00C7,  // C0
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,  // C8
    0,      0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x0120, 0x00D6, 0x00D7,  // D0
    0x011C, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x016C, 0x015C, 0x00DF,  // D8
    0x00E0, 0x00E1, 0x00E2, 0,      0x00E4, 0x010B, 0x0109, 0x00E7,  // E0
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,  // E8
    0,      0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x0121, 0x00F6, 0x00F7,  // F0
    0x011D, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x016D, 0x015D, 0x02D9,  // F8
};
// The highest code point that ISO-8859-3 holds, U+02D9.
constexpr std::uint32_t kLatin3Last = 0x02D9;

// Code point -> ISO-8859-3 byte for code points from 0xA0 to kLatin3Last; 0: none.
constexpr std::array<unsigned char, kLatin3Last + 1> latin3Bytes() {
  // Starts as all zeros, and 0 can mean "none" because the bytes stored below are 0xA0 or more.
  // The extra element makes kLatin3Last itself a valid index.
  std::array<unsigned char, kLatin3Last + 1> bytes{};
  // Inverts kLatin3High. At i = 6 the table holds 0x0124, so bytes[0x0124] becomes 0xA6. The gaps
  // are skipped, since they would all write to index 0.
  for (int i = 0; i < 96; ++i)
    if (kLatin3High[i] != 0) bytes[kLatin3High[i]] = static_cast<unsigned char>(0xA0 + i);
  return bytes;
}
constexpr std::array<unsigned char, kLatin3Last + 1> kLatin3Bytes = latin3Bytes();

// FOX: ASCII and the twelve supersigned letters, each one byte.
struct FoxLetter {
  std::uint32_t codePoint;
  unsigned char byte;
};
constexpr FoxLetter kFoxLetters[12] = {
    {0x0108, 0xAC}, {0x011C, 0xAD}, {0x0124, 0xA2}, {0x0134, 0xA1}, {0x015C, 0xAE}, {0x016C, 0xA6},
    {0x0109, 0xD4}, {0x011D, 0xD5}, {0x0125, 0xDF}, {0x0135, 0xD9}, {0x015D, 0xD6}, {0x016D, 0xDC},
};

// The byte of a code point in ASCII, Latin-3 or FOX, or -1 when the codec cannot hold it.
int singleByte(Codec codec, std::uint32_t c) {
  if (c < 0x80) return static_cast<int>(c);
  if (codec == Codec::Latin3) {
    // From 0x80 to 0x9F the code point is its own byte; kLatin3Bytes has no entries there, so
    // without this line they would come out as -1.
    if (c < 0xA0) return static_cast<int>(c);
    // The range test has to come first, as it keeps the index inside the array. U+0108 gives 0xC6;
    // U+20AC lies past kLatin3Last and gives -1.
    return c <= kLatin3Last && kLatin3Bytes[c] != 0 ? kLatin3Bytes[c] : -1;
  }
  if (codec == Codec::Fox)
    for (const FoxLetter& letter : kFoxLetters)
      if (letter.codePoint == c) return letter.byte;
  // Reached by the ASCII codec for everything from 0x80 up, and by FOX for a character that is not
  // one of its twelve letters.
  return -1;
}

// The code point of a byte in a single-byte codec, or -1 when the byte stands for none.
long codePointOf(Codec codec, unsigned char b) {
  if (b < 0x80) return b;
  // Here 0 in the table means a gap and must become -1, or the byte would be read as NUL: 0xA5
  // gives -1, 0xA6 gives U+0124.
  if (codec == Codec::Latin3)
    return b < 0xA0 ? b : (kLatin3High[b - 0xA0] != 0 ? kLatin3High[b - 0xA0] : -1);
  if (codec == Codec::Fox)
    for (const FoxLetter& letter : kFoxLetters)
      if (letter.byte == b) return static_cast<long>(letter.codePoint);
  return -1;
}

// Raises UnicodeEncodeError for the character at `position` of `str`.
[[noreturn]] void raiseEncodeError(const Notation& notation, PyObject* str, Py_ssize_t position) {
  const std::string reason = std::string("the ") + notation.name + " notation cannot hold it";
  // The arguments follow the constructor of UnicodeEncodeError: encoding, object, start, end,
  // reason. The end is exclusive, so position + 1 marks one character.
  PyObject* error = PyObject_CallFunction(PyExc_UnicodeEncodeError, "sOnns", notation.encoding, str,
                                          position, position + 1, reason.c_str());
  // A null here means that building the exception failed, and Python has then set an error of its
  // own, which raisePending throws instead. PyErr_SetObject takes its own reference, so the one
  // made here is released.
  if (error != nullptr) {
    PyErr_SetObject(PyExc_UnicodeEncodeError, error);
    Py_DECREF(error);
  }
  raisePending();
}

// Raises UnicodeDecodeError for the byte at `position` of `bytes`.
[[noreturn]] void raiseDecodeError(const Notation& notation, std::string_view bytes,
                                   std::size_t position) {
  const std::string reason = std::string("the ") + notation.name + " notation has no such byte";
  // The call is variadic and converts nothing by itself, so the casts must give exactly the
  // Py_ssize_t that "#" and "n" in the format read. The length is passed along, so a NUL among the
  // bytes does not cut the object short.
  PyObject* error = PyObject_CallFunction(PyExc_UnicodeDecodeError, "sy#nns", notation.encoding,
                                          bytes.data(), static_cast<Py_ssize_t>(bytes.size()),
                                          static_cast<Py_ssize_t>(position),
                                          static_cast<Py_ssize_t>(position + 1), reason.c_str());
  if (error != nullptr) {
    PyErr_SetObject(PyExc_UnicodeDecodeError, error);
    Py_DECREF(error);
  }
  raisePending();
}

}  // namespace

// Takes over the error indicator, so it may be called only after a Python call has failed or an
// exception has been set.
void raisePending() { throw py::error_already_set(); }

// The reference points into the constant table kNotations, so callers may keep it for as long as
// the module is loaded.
const Notation& notationOf(py::handle name) {
  if (!PyUnicode_Check(name.ptr()))
    throw py::type_error(std::string("notation must be a str, not ") +
                         Py_TYPE(name.ptr())->tp_name);
  Py_ssize_t size = 0;
  // The buffer belongs to the str, so `given` is valid while `name` lives. A str with a lone
  // surrogate has no UTF-8 and fails here with Python's own error.
  const char* text = PyUnicode_AsUTF8AndSize(name.ptr(), &size);
  if (text == nullptr) raisePending();
  const std::string_view given(text, static_cast<std::size_t>(size));
  std::string_view wanted = given;
  // Compares with `given`, not `wanted`, so one alias cannot lead to another.
  for (const Alias& alias : kAliases)
    if (given == alias.name) wanted = alias.notation;
  for (const Notation& notation : kNotations)
    if (wanted == notation.name) return notation;
  throw py::value_error("unknown notation '" + std::string(given) +
                        "': caret, x, fox, utf8, latin3 or bytes");
}

char* writeUtf8(PyObject* str, char* out) {
  const Py_ssize_t length = PyUnicode_GET_LENGTH(str);
  const int kind = PyUnicode_KIND(str);
  const void* characters = PyUnicode_DATA(str);
  for (Py_ssize_t i = 0; i < length; ++i) {
    const Py_UCS4 c = PyUnicode_READ(kind, characters, i);
    // The four branches write one to four bytes by the size of the code point. U+0109 takes the
    // second: 0x109 >> 6 is 4 and 0x109 & 0x3F is 9, which gives C4 89.
    if (c < 0x80) {
      *out++ = static_cast<char>(c);
    } else if (c < 0x800) {
      *out++ = static_cast<char>(0xC0 | c >> 6);
      *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      if (c >= 0xD800 && c <= 0xDFFF) {
        // Python's encoder is run only for its failure: it sets the UnicodeEncodeError that names
        // the position of the surrogate.
        if (PyUnicode_AsUTF8AndSize(str, nullptr) == nullptr) raisePending();
        throw py::value_error("a surrogate, which UTF-8 cannot hold");  // Python wrote it
      }
      *out++ = static_cast<char>(0xE0 | c >> 12);
      *out++ = static_cast<char>(0x80 | (c >> 6 & 0x3F));
      *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      *out++ = static_cast<char>(0xF0 | c >> 18);
      *out++ = static_cast<char>(0x80 | (c >> 12 & 0x3F));
      *out++ = static_cast<char>(0x80 | (c >> 6 & 0x3F));
      *out++ = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

const char* cachedUtf8(PyObject* str, std::size_t& size) {
  // Where Python has written a str in UTF-8 already, the str keeps it.
  const auto* compact = reinterpret_cast<const PyCompactUnicodeObject*>(str);
  size = static_cast<std::size_t>(compact->utf8_length);
  return compact->utf8;
}

namespace {

// The UTF-8 of a str that is not ASCII, in `arena`.
Piece encodeUtf8(PyObject* str, std::string& arena) {
  // A cached copy is used in place: the piece points into the str, and the arena stays untouched.
  if (std::size_t size = 0; const char* cached = cachedUtf8(str, size))
    return Piece{cached, 0, size};
  // An offset is kept rather than a pointer, because a later piece may make the arena move its
  // storage.
  const std::size_t offset = arena.size();
  // Makes room for the longest case, four bytes a character, and is cut back once the size is
  // known. For "ŝi" that is 8 bytes, of which 3 remain.
  arena.resize(offset + 4 * static_cast<std::size_t>(PyUnicode_GET_LENGTH(str)));
  std::size_t size = 0;
  try {
    size =
        static_cast<std::size_t>(writeUtf8(str, arena.data() + offset) - (arena.data() + offset));
  } catch (...) {
    // A surrogate makes writeUtf8 throw midway; this drops the unfinished bytes, so the arena
    // holds just the earlier pieces again.
    arena.resize(offset);
    throw;
  }
  arena.resize(offset + size);
  return Piece{nullptr, offset, size};
}

// The bytes of a str in the notation's codec.
Piece encodeStr(PyObject* str, const Notation& notation, std::string& arena) {
#if PY_VERSION_HEX < 0x030C0000
  // Before Python 3.12 a str could still lack its compact form, and the length, kind and data
  // macros below may be used only once it has one.
  if (PyUnicode_READY(str) < 0) raisePending();
#endif
  const Py_ssize_t length = PyUnicode_GET_LENGTH(str);
  // Holds for every codec, since each writes ASCII as the same bytes. The piece points into the
  // str, which therefore has to outlive it.
  if (PyUnicode_IS_ASCII(str))  // one byte a character, kept with the str
    return Piece{static_cast<const char*>(PyUnicode_DATA(str)), 0,
                 static_cast<std::size_t>(length)};
  if (notation.codec == Codec::Utf8) return encodeUtf8(str, arena);
  // From here on each character becomes exactly one byte, so `length` is the room needed. With the
  // ASCII codec the loop always ends in the error, because a str of ASCII alone has returned
  // above.
  const int kind = PyUnicode_KIND(str);
  const void* characters = PyUnicode_DATA(str);
  const std::size_t offset = arena.size();
  arena.reserve(offset + static_cast<std::size_t>(length));
  for (Py_ssize_t i = 0; i < length; ++i) {
    const int byte = singleByte(notation.codec, PyUnicode_READ(kind, characters, i));
    if (byte < 0) {
      // Takes back the bytes already added for this str before the exception leaves, as encodeUtf8
      // does.
      arena.resize(offset);
      raiseEncodeError(notation, str, i);
    }
    arena.push_back(static_cast<char>(byte));
  }
  return Piece{nullptr, offset, arena.size() - offset};
}

}  // namespace

// A text argument: a bytes object's own bytes, or a str in the notation's codec.
Piece pieceOf(py::handle text, const Notation& notation, std::string& arena, const char* what) {
  PyObject* object = text.ptr();
  // Bytes are passed on without a look at the notation: neither their validity nor their encoding
  // is checked here.
  if (PyBytes_Check(object))
    return Piece{PyBytes_AS_STRING(object), 0, static_cast<std::size_t>(PyBytes_GET_SIZE(object))};
  if (PyUnicode_Check(object)) return encodeStr(object, notation, arena);
  throw py::type_error(std::string(what) + " must be str or bytes, not " +
                       Py_TYPE(object)->tp_name);
}

// A str read from bytes in the notation's codec.
py::str decodeStr(std::string_view bytes, const Notation& notation) {
  const auto size = static_cast<Py_ssize_t>(bytes.size());
  PyObject* str = nullptr;
  if (notation.codec == Codec::Utf8) {
    // "strict" makes an invalid sequence return null with UnicodeDecodeError set, which the null
    // test after the branches raises.
    str = PyUnicode_DecodeUTF8(bytes.data(), size, "strict");
  } else if (notation.codec == Codec::Ascii) {
    str = PyUnicode_DecodeASCII(bytes.data(), size, "strict");
  } else {
    // In the Latin-3 and FOX codecs one byte is one character, so the sizes agree.
    // PyUnicode_FromKindAndData copies the characters into the narrowest form that holds them, so
    // the vector may go afterwards.
    std::vector<Py_UCS4> characters(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const long c = codePointOf(notation.codec, static_cast<unsigned char>(bytes[i]));
      if (c < 0) raiseDecodeError(notation, bytes, i);
      characters[i] = static_cast<Py_UCS4>(c);
    }
    str = PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, characters.data(), size);
  }
  if (str == nullptr) raisePending();
  return py::reinterpret_steal<py::str>(str);
}

// The 1-based column of the caret form, as the program's -nn; 0: none.
long long columnOf(py::handle column) {
  if (column.is_none()) return 0;
  // Python's bool is a subclass of int, so True passes this test and means column 1.
  if (!PyLong_Check(column.ptr()))
    throw py::type_error(std::string("column must be an int or None, not ") +
                         Py_TYPE(column.ptr())->tp_name);
  int overflow = 0;
  const long long value = PyLong_AsLongLongAndOverflow(column.ptr(), &overflow);
  // The value -1 is both the error mark and an ordinary result, so only PyErr_Occurred tells them
  // apart. An overflow also returns -1, but sets no exception.
  if (value == -1 && PyErr_Occurred()) raisePending();
  if (overflow > 0) return LLONG_MAX;  // past the end of every text: an empty column key
  if (overflow < 0 || value < 1) throw py::value_error("column must be 1 or more");
  return value;
}

// The delimiter byte; 0: none. A str delimiter is one character of the notation's codec.
unsigned char delimiterOf(py::handle delimiter, const Notation& notation) {
  if (delimiter.is_none()) return 0;
  PyObject* object = delimiter.ptr();
  if (!PyBytes_Check(object) && !PyUnicode_Check(object))
    throw py::type_error(std::string("delimiter must be str, bytes or None, not ") +
                         Py_TYPE(object)->tp_name);
  // Counts characters before encoding; the size test further down counts bytes. "ĉ" passes here,
  // then is refused in utf8, where it takes two bytes, and accepted in latin3, where it is the
  // byte 0xE6.
  if (PyUnicode_Check(object) && PyUnicode_GetLength(object) != 1)
    throw py::value_error("delimiter must be one character");
  const Text text(delimiter, notation, "delimiter");
  if (text.size() != 1)
    throw py::value_error(std::string("delimiter must be one byte in the ") + notation.name +
                          " notation");
  return static_cast<unsigned char>(text.data()[0]);
}

namespace {

// A field number of a key: digits alone, 1 or more.
unsigned fieldNumberOf(std::string_view text, std::string_view whole) {
  unsigned long long value = 0;
  // Ten digits at most keep the sum below 10,000,000,000, so `value` cannot overflow before it is
  // compared with UINT_MAX. Leading zeros count towards the ten.
  if (text.empty() || text.size() > 10) throw py::value_error("bad key: " + std::string(whole));
  for (const char c : text) {
    if (c < '0' || c > '9') throw py::value_error("bad key: " + std::string(whole));
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > UINT_MAX)
    throw py::value_error("bad key: " + std::string(whole) + " (fields count from 1)");
  return static_cast<unsigned>(value);
}

// An int n is the ascending key of field n alone. A str is cut at its colon first and then at its
// dash: "2-3:i" gives first 2, last 3, descending 1.
zumedo_field_key keyOf(py::handle key) {
  if (PyLong_Check(key.ptr())) {
    const long long field = key.cast<long long>();
    if (field < 1 || field > UINT_MAX) throw py::value_error("a key's field must be 1 or more");
    return zumedo_field_key{static_cast<unsigned>(field), static_cast<unsigned>(field), 0};
  }
  if (!PyUnicode_Check(key.ptr()))
    throw py::type_error(std::string("a key must be an int or a str, not ") +
                         Py_TYPE(key.ptr())->tp_name);
  const std::string whole = key.cast<std::string>();
  std::string_view written(whole);
  zumedo_field_key made{0, 0, 0};
  if (const std::size_t colon = written.find(':'); colon != written.npos) {
    if (written.substr(colon + 1) != "i") throw py::value_error("bad key: " + whole);
    made.descending = 1;
    written = written.substr(0, colon);
  }
  const std::size_t dash = written.find('-');
  made.first = fieldNumberOf(written.substr(0, dash), whole);
  // Without a dash the key covers one field. "2-" leaves an empty number and "2-3-4" leaves "3-4",
  // and fieldNumberOf refuses both.
  made.last = dash == written.npos ? made.first : fieldNumberOf(written.substr(dash + 1), whole);
  if (made.last < made.first)
    throw py::value_error("bad key: " + whole + " (its last field is before its first)");
  return made;
}

}  // namespace

TableArguments tableOf(py::handle separator, py::handle keys, bool csv, const Notation& notation) {
  TableArguments table;
  table.csv = csv;
  if (!separator.is_none()) {
    PyObject* object = separator.ptr();
    if (!PyUnicode_Check(object) && !PyBytes_Check(object))
      throw py::type_error(std::string("separator must be str, bytes or None, not ") +
                           Py_TYPE(object)->tp_name);
    // Only a str is read as the word; the bytes b"tab" go through Text as three literal bytes.
    if (PyUnicode_Check(object) && separator.cast<std::string>() == "tab") {
      table.separator = "\t";
    } else {
      const Text text(separator, notation, "separator");
      table.separator.assign(text.data(), text.size());
    }
    // An empty separator stands for the default in addTable, so one given explicitly is refused. A
    // NUL is refused because the separator is handed on as a C string, which would end there.
    if (table.separator.empty() || table.separator.find('\0') != std::string::npos)
      throw py::value_error("separator must be one character");
  }
  if (keys.is_none()) return table;
  // A str has to be caught before the loop: it is iterable itself, and "2-3" would be taken as the
  // three keys "2", "-" and "3".
  if (PyLong_Check(keys.ptr()) || PyUnicode_Check(keys.ptr())) {
    table.keys.push_back(keyOf(keys));
  } else {
    for (const py::handle key : py::iter(keys)) table.keys.push_back(keyOf(key));
  }
  if (table.keys.size() > ZUMEDO_MOST_FIELD_KEYS)
    throw py::value_error("at most " + std::to_string(ZUMEDO_MOST_FIELD_KEYS) + " keys");
  return table;
}

void addTable(zumedo_options& options, const TableArguments& table) {
  // The options borrow the table's storage, so besides outliving them the table must not be
  // changed while they are in use. Null leaves the separator or the keys unset.
  options.field_separator = table.separator.empty() ? nullptr : table.separator.c_str();
  options.keys = table.keys.empty() ? nullptr : table.keys.data();
  options.key_count = table.keys.size();
  options.csv = table.csv ? 1 : 0;
}

zumedo_options orderOptions(int notation, bool reverse, long long column, unsigned char delimiter,
                            Comparison comparison) {
  zumedo_options options;
  // Has to run before the assignments: the struct starts uninitialised, and the fields not set
  // below, such as those that addTable fills, get their values here.
  zumedo_options_init(&options);
  options.notation = notation;
  options.reverse = reverse ? 1 : 0;
  options.column = column;
  options.delimiter = delimiter;
  options.ignore_case = comparison.ignoreCase ? 1 : 0;
  options.ignore_accents = comparison.ignoreAccents ? 1 : 0;
  options.ignore_punctuation = comparison.ignorePunctuation ? 1 : 0;
  options.numeric = comparison.numeric ? 1 : 0;
  options.reverse_letters = comparison.reverseLetters ? 1 : 0;
  return options;
}

}  // namespace zumedo_python
