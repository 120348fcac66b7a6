// SPDX-License-Identifier: MIT
// The extension module zumedo._zumedo, which the package zumedo re-exports: the order, sort
// keys and notation conversions of the C library for str and bytes.
//
// A bytes argument is passed to the library as it is. A str argument is first written in the
// bytes of its notation: ASCII for the caret notation and the x-convention, the FOX set (ASCII
// and the twelve supersigned letters) for FOX, ISO-8859-3 for Latin-3, UTF-8 for UTF-8 and for
// byte order. A conversion of a str gives a str, read back from the same bytes.
#include <pybind11/pybind11.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include <zumedo/zumedo.h>

#include "runs.h"

namespace py = pybind11;

namespace {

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

// Other names of the notations: the spellings of Python's own codecs.
struct Alias {
  const char* name;
  const char* notation;
};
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
  std::array<unsigned char, kLatin3Last + 1> bytes{};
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
    if (c < 0xA0) return static_cast<int>(c);
    return c <= kLatin3Last && kLatin3Bytes[c] != 0 ? kLatin3Bytes[c] : -1;
  }
  if (codec == Codec::Fox)
    for (const FoxLetter& letter : kFoxLetters)
      if (letter.codePoint == c) return letter.byte;
  return -1;
}

// The code point of a byte in a single-byte codec, or -1 when the byte stands for none.
long codePointOf(Codec codec, unsigned char b) {
  if (b < 0x80) return b;
  if (codec == Codec::Latin3)
    return b < 0xA0 ? b : (kLatin3High[b - 0xA0] != 0 ? kLatin3High[b - 0xA0] : -1);
  if (codec == Codec::Fox)
    for (const FoxLetter& letter : kFoxLetters)
      if (letter.byte == b) return static_cast<long>(letter.codePoint);
  return -1;
}

[[noreturn]] void raisePending() { throw py::error_already_set(); }

// Raises UnicodeEncodeError for the character at `position` of `str`.
[[noreturn]] void raiseEncodeError(const Notation& notation, PyObject* str, Py_ssize_t position) {
  const std::string reason = std::string("the ") + notation.name + " notation cannot hold it";
  PyObject* error = PyObject_CallFunction(PyExc_UnicodeEncodeError, "sOnns", notation.encoding, str,
                                          position, position + 1, reason.c_str());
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

// Raises the Python exception for a result code of the library; returns on ZUMEDO_OK.
void check(int code) {
  if (code == ZUMEDO_OK) return;
  const std::string message = std::string("zumedo: ") + zumedo_strerror(code);
  switch (code) {
    case ZUMEDO_ERROR_MEMORY: PyErr_SetString(PyExc_MemoryError, message.c_str()); break;
    case ZUMEDO_ERROR_ARGUMENT:
    case ZUMEDO_ERROR_RUN:
    case ZUMEDO_ERROR_MODE: PyErr_SetString(PyExc_ValueError, message.c_str()); break;
    case ZUMEDO_ERROR_READ:
    case ZUMEDO_ERROR_WRITE: PyErr_SetString(PyExc_OSError, message.c_str()); break;
    default: PyErr_SetString(PyExc_RuntimeError, message.c_str()); break;
  }
  raisePending();
}

const Notation& notationOf(py::handle name) {
  if (!PyUnicode_Check(name.ptr()))
    throw py::type_error(std::string("notation must be a str, not ") +
                         Py_TYPE(name.ptr())->tp_name);
  Py_ssize_t size = 0;
  const char* text = PyUnicode_AsUTF8AndSize(name.ptr(), &size);
  if (text == nullptr) raisePending();
  const std::string_view given(text, static_cast<std::size_t>(size));
  std::string_view wanted = given;
  for (const Alias& alias : kAliases)
    if (given == alias.name) wanted = alias.notation;
  for (const Notation& notation : kNotations)
    if (wanted == notation.name) return notation;
  throw py::value_error("unknown notation '" + std::string(given) +
                        "': caret, x, fox, utf8, latin3 or bytes");
}

// Where a text's bytes are: in an object that the caller keeps alive, or in an arena of the
// caller's at `offset` (data null), so that the arena may grow while texts are gathered.
struct Piece {
  const char* data = nullptr;
  std::size_t offset = 0;
  std::size_t size = 0;
};

// The bytes of a str in the notation's codec.
Piece encodeStr(PyObject* str, const Notation& notation, std::string& arena) {
#if PY_VERSION_HEX < 0x030C0000
  if (PyUnicode_READY(str) < 0) raisePending();
#endif
  if (notation.codec == Codec::Utf8) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(str, &size);  // kept with the str
    if (data == nullptr) raisePending();
    return Piece{data, 0, static_cast<std::size_t>(size)};
  }
  const Py_ssize_t length = PyUnicode_GET_LENGTH(str);
  if (PyUnicode_IS_ASCII(str))  // one byte a character, kept with the str
    return Piece{static_cast<const char*>(PyUnicode_DATA(str)), 0,
                 static_cast<std::size_t>(length)};
  const int kind = PyUnicode_KIND(str);
  const void* characters = PyUnicode_DATA(str);
  const std::size_t offset = arena.size();
  arena.reserve(offset + static_cast<std::size_t>(length));
  for (Py_ssize_t i = 0; i < length; ++i) {
    const int byte = singleByte(notation.codec, PyUnicode_READ(kind, characters, i));
    if (byte < 0) {
      arena.resize(offset);
      raiseEncodeError(notation, str, i);
    }
    arena.push_back(static_cast<char>(byte));
  }
  return Piece{nullptr, offset, arena.size() - offset};
}

// A text argument: a bytes object's own bytes, or a str in the notation's codec.
Piece pieceOf(py::handle text, const Notation& notation, std::string& arena, const char* what) {
  PyObject* object = text.ptr();
  if (PyBytes_Check(object))
    return Piece{PyBytes_AS_STRING(object), 0, static_cast<std::size_t>(PyBytes_GET_SIZE(object))};
  if (PyUnicode_Check(object)) return encodeStr(object, notation, arena);
  throw py::type_error(std::string(what) + " must be str or bytes, not " +
                       Py_TYPE(object)->tp_name);
}

// One text argument, with its own arena.
class Text {
 public:
  Text(py::handle text, const Notation& notation, const char* what)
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
py::str decodeStr(std::string_view bytes, const Notation& notation) {
  const auto size = static_cast<Py_ssize_t>(bytes.size());
  PyObject* str = nullptr;
  if (notation.codec == Codec::Utf8) {
    str = PyUnicode_DecodeUTF8(bytes.data(), size, "strict");
  } else if (notation.codec == Codec::Ascii) {
    str = PyUnicode_DecodeASCII(bytes.data(), size, "strict");
  } else {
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
  if (!PyLong_Check(column.ptr()))
    throw py::type_error(std::string("column must be an int or None, not ") +
                         Py_TYPE(column.ptr())->tp_name);
  int overflow = 0;
  const long long value = PyLong_AsLongLongAndOverflow(column.ptr(), &overflow);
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
  if (PyUnicode_Check(object) && PyUnicode_GetLength(object) != 1)
    throw py::value_error("delimiter must be one character");
  const Text text(delimiter, notation, "delimiter");
  if (text.size() != 1)
    throw py::value_error(std::string("delimiter must be one byte in the ") + notation.name +
                          " notation");
  return static_cast<unsigned char>(text.data()[0]);
}

// Collators by their settings. Only read or changed with the GIL held; a collator in use
// stays alive through its shared_ptr when the cache lets it go.
struct Settings {
  int notation = ZUMEDO_CARET;
  bool reverse = false;
  long long column = 0;
  unsigned char delimiter = 0;
  auto operator<=>(const Settings&) const = default;
};
using CollatorPtr = std::shared_ptr<const zumedo_collator>;

CollatorPtr collatorFor(const Settings& settings) {
  static std::map<Settings, CollatorPtr> cache;
  constexpr std::size_t kCacheLimit = 64;
  if (const auto found = cache.find(settings); found != cache.end()) return found->second;
  zumedo_options options;
  zumedo_options_init(&options);
  options.notation = settings.notation;
  options.reverse = settings.reverse ? 1 : 0;
  options.column = settings.column;
  options.delimiter = settings.delimiter;
  zumedo_collator* made = nullptr;
  check(zumedo_collator_new(&options, &made));
  CollatorPtr collator(made, [](const zumedo_collator* c) {
    zumedo_collator_free(const_cast<zumedo_collator*>(c));
  });
  if (cache.size() >= kCacheLimit) cache.clear();
  cache.emplace(settings, collator);
  return collator;
}

// The parsed settings of a call.
struct Call {
  const Notation& notation;
  CollatorPtr collator;
};

Call callOf(py::handle notation, bool reverse, py::handle column, py::handle delimiter) {
  const Notation& n = notationOf(notation);
  Settings settings;
  settings.notation = n.code;
  settings.reverse = reverse;
  settings.column = columnOf(column);
  settings.delimiter = delimiterOf(delimiter, n);
  return Call{n, collatorFor(settings)};
}

py::bytes sortKey(py::handle text, py::handle notation, bool reverse, py::handle column,
                  py::handle delimiter) {
  const Call call = callOf(notation, reverse, column, delimiter);
  const Text t(text, call.notation, "text");
  unsigned char local[256];
  std::size_t size = 0;
  const int code =
      zumedo_sort_key(call.collator.get(), t.data(), t.size(), local, sizeof local, &size);
  if (code == ZUMEDO_OK) return py::bytes(reinterpret_cast<const char*>(local), size);
  if (code != ZUMEDO_ERROR_BUFFER) check(code);
  PyObject* key = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(size));
  if (key == nullptr) raisePending();
  py::bytes result = py::reinterpret_steal<py::bytes>(key);
  check(zumedo_sort_key(call.collator.get(), t.data(), t.size(),
                        reinterpret_cast<unsigned char*>(PyBytes_AS_STRING(key)), size, &size));
  return result;
}

int compare(py::handle a, py::handle b, py::handle notation, bool reverse, py::handle column,
            py::handle delimiter) {
  const Call call = callOf(notation, reverse, column, delimiter);
  const Text first(a, call.notation, "a");
  const Text second(b, call.notation, "b");
  int order = 0;
  check(zumedo_compare(call.collator.get(), first.data(), first.size(), second.data(),
                       second.size(), &order));
  return order;
}

// to_caret and from_caret: the conversion of the library, bytes for bytes and str for str.
using Conversion = int (*)(int, const char*, std::size_t, char*, std::size_t, std::size_t*);

py::object convert(py::handle text, py::handle notation, Conversion conversion,
                   std::size_t growth) {
  const Notation& n = notationOf(notation);
  const Text t(text, n, "text");
  std::string out(growth * t.size(), '\0');
  std::size_t size = 0;
  int code = conversion(n.code, t.data(), t.size(), out.data(), out.size(), &size);
  if (code == ZUMEDO_ERROR_BUFFER) {
    out.resize(size);
    code = conversion(n.code, t.data(), t.size(), out.data(), out.size(), &size);
  }
  check(code);
  out.resize(size);
  if (t.isStr()) return decodeStr(out, n);
  return py::bytes(out);
}

py::object toCaret(py::handle text, py::handle notation) {
  return convert(text, notation, zumedo_to_caret, 2);  // FOX and Latin-3 double at most
}

py::object fromCaret(py::handle text, py::handle notation) {
  return convert(text, notation, zumedo_from_caret, 1);  // never longer
}

// The order of texts by their sort keys: key i of keys[starts[i], starts[i + 1]). Stable, so
// texts with equal keys keep their order. Touches no Python object.
struct Entry {
  std::uint64_t head;  // the first eight bytes of the key, big-endian, zero-padded
  std::size_t index;
};

int orderTexts(const zumedo_collator* collator, const std::vector<std::string_view>& texts,
               std::vector<std::size_t>& order) {
  const std::size_t count = texts.size();
  std::size_t total = 0;
  for (const std::string_view text : texts) total += text.size();
  std::vector<unsigned char> keys(4 * total + 16 * count + 64);
  std::vector<std::size_t> starts(count + 1);
  std::size_t used = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view text = texts[i];
    std::size_t size = 0;
    int code = zumedo_sort_key(collator, text.data(), text.size(), keys.data() + used,
                               keys.size() - used, &size);
    if (code == ZUMEDO_ERROR_BUFFER) {
      keys.resize(std::max(2 * keys.size(), used + size));
      code = zumedo_sort_key(collator, text.data(), text.size(), keys.data() + used,
                             keys.size() - used, &size);
    }
    if (code != ZUMEDO_OK) return code;
    starts[i] = used;
    used += size;
  }
  starts[count] = used;

  std::vector<Entry> entries(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::uint64_t head = 0;
    const std::size_t size = starts[i + 1] - starts[i];
    for (std::size_t j = 0; j < 8; ++j) head = head << 8 | (j < size ? keys[starts[i] + j] : 0u);
    entries[i] = Entry{head, i};
  }
  // Keys are prefix-free, so zero-padded heads that differ order their keys.
  std::stable_sort(entries.begin(), entries.end(), [&](const Entry& x, const Entry& y) {
    if (x.head != y.head) return x.head < y.head;
    const std::size_t xSize = starts[x.index + 1] - starts[x.index];
    const std::size_t ySize = starts[y.index + 1] - starts[y.index];
    const int bytes = std::memcmp(keys.data() + starts[x.index], keys.data() + starts[y.index],
                                  std::min(xSize, ySize));
    return bytes != 0 ? bytes < 0 : xSize < ySize;
  });
  order.resize(count);
  for (std::size_t i = 0; i < count; ++i) order[i] = entries[i].index;
  return ZUMEDO_OK;
}

py::list sortLines(py::handle lines, py::handle notation, bool reverse, py::handle column,
                   py::handle delimiter) {
  PyObject* given = lines.ptr();
  if (PyUnicode_Check(given) || PyBytes_Check(given) || PyByteArray_Check(given))
    throw py::type_error(std::string("lines must be an iterable of str or bytes, not a single ") +
                         Py_TYPE(given)->tp_name);
  const Call call = callOf(notation, reverse, column, delimiter);
  // A tuple of our own holds every text while the GIL is released, whatever happens to
  // `lines` meanwhile; str and bytes cannot change.
  PyObject* tuple = PySequence_Tuple(given);
  if (tuple == nullptr) raisePending();
  const py::tuple items = py::reinterpret_steal<py::tuple>(tuple);
  const std::size_t count = static_cast<std::size_t>(PyTuple_GET_SIZE(tuple));

  std::string arena;
  std::vector<Piece> pieces(count);
  for (std::size_t i = 0; i < count; ++i) {
    PyObject* item = PyTuple_GET_ITEM(tuple, static_cast<Py_ssize_t>(i));
    if (!PyUnicode_Check(item) && !PyBytes_Check(item))
      throw py::type_error("lines[" + std::to_string(i) + "] must be str or bytes, not " +
                           Py_TYPE(item)->tp_name);
    pieces[i] = pieceOf(item, call.notation, arena, "line");
  }
  std::vector<std::string_view> texts(count);
  for (std::size_t i = 0; i < count; ++i)
    texts[i] = std::string_view(
        pieces[i].data != nullptr ? pieces[i].data : arena.data() + pieces[i].offset,
        pieces[i].size);

  std::vector<std::size_t> order;
  int code = ZUMEDO_OK;
  {
    const py::gil_scoped_release release;
    code = orderTexts(call.collator.get(), texts, order);
  }
  check(code);

  PyObject* sorted = PyList_New(static_cast<Py_ssize_t>(count));
  if (sorted == nullptr) raisePending();
  for (std::size_t i = 0; i < count; ++i) {
    PyObject* item = PyTuple_GET_ITEM(tuple, static_cast<Py_ssize_t>(order[i]));
    Py_INCREF(item);
    PyList_SET_ITEM(sorted, static_cast<Py_ssize_t>(i), item);
  }
  return py::reinterpret_steal<py::list>(sorted);
}

}  // namespace

namespace zumedo_python {

void checkResult(int code) { check(code); }

RunOptions runOptionsOf(py::handle notation, bool reverse, py::handle column,
                        py::handle delimiter) {
  const Notation& n = notationOf(notation);
  return RunOptions{n.code, reverse, columnOf(column), delimiterOf(delimiter, n)};
}

}  // namespace zumedo_python

PYBIND11_MODULE(_zumedo, m) {
  m.doc() =
      "Esperanto alphabetical order (c, ĉ, d ... s, ŝ, t, u, ŭ) with the zumedo library.\n\n"
      "Notations: 'caret' (c^), 'x' (cx), 'fox', 'utf8', 'latin3' (ISO-8859-3) and 'bytes' "
      "(byte order);\n'utf-8', 'latin-3' and 'iso-8859-3' are accepted as other names. A bytes "
      "text is taken as it is;\na str is written in the notation's bytes first: ASCII for caret "
      "and x, ASCII and the twelve\nsupersigned letters for fox, ISO-8859-3 for latin3, UTF-8 "
      "for utf8 and bytes.";
  m.attr("__version__") = zumedo_version();
  m.attr("KEY_VERSION") = ZUMEDO_SORT_KEY_VERSION;
  py::tuple names(std::size(kNotations));
  for (std::size_t i = 0; i < std::size(kNotations); ++i) names[i] = kNotations[i].name;
  m.attr("NOTATIONS") = names;

  // The signatures are written out, with the types that each argument takes.
  py::options options;
  options.disable_function_signatures();
  m.def("sort_key", &sortKey,
        "sort_key(text: str | bytes, notation: str = 'utf8', *, reverse: bool = False, "
        "column: int | None = None, delimiter: str | bytes | None = None) -> bytes\n\n"
        "The sort key of a text: bytes whose order is zumedo's order of the texts, so that\n"
        "sorted(words, key=zumedo.sort_key) sorts as the program does. `column` is the 1-based\n"
        "byte of the caret form where the key begins (the program's -nn), `delimiter` the one\n"
        "byte that ends it (-dc), `reverse` the descending order (-i).",
        py::arg("text"), py::arg("notation") = "utf8", py::kw_only(), py::arg("reverse") = false,
        py::arg("column") = py::none(), py::arg("delimiter") = py::none());
  m.def("compare", &compare,
        "compare(a: str | bytes, b: str | bytes, notation: str = 'utf8', *, reverse: bool = "
        "False, column: int | None = None, delimiter: str | bytes | None = None) -> int\n\n"
        "-1, 0 or 1 as `a` sorts before, with or after `b`. 0 only for texts that are equal up\n"
        "to their first control character (TAB, CR, NUL), which the program would merge.",
        py::arg("a"), py::arg("b"), py::arg("notation") = "utf8", py::kw_only(),
        py::arg("reverse") = false, py::arg("column") = py::none(),
        py::arg("delimiter") = py::none());
  m.def("to_caret", &toCaret,
        "to_caret(text: str | bytes, notation: str = 'utf8') -> str | bytes\n\n"
        "The text with its supersigned letters in the caret notation (c^), every other\n"
        "character as it was: bytes for bytes, str for str.",
        py::arg("text"), py::arg("notation") = "utf8");
  m.def("from_caret", &fromCaret,
        "from_caret(text: str | bytes, notation: str = 'utf8') -> str | bytes\n\n"
        "The text's caret pairs (c^) written as the notation writes its letters, every other\n"
        "character as it was: bytes for bytes, str for str.",
        py::arg("text"), py::arg("notation") = "utf8");
  m.def("sort_lines", &sortLines,
        "sort_lines(lines: Iterable[str | bytes], notation: str = 'utf8', *, reverse: bool = "
        "False, column: int | None = None, delimiter: str | bytes | None = None) -> list\n\n"
        "A new list of the texts of `lines` in zumedo's order; texts that sort together keep\n"
        "their order. Each key is made once and the keys are sorted without the GIL.",
        py::arg("lines"), py::arg("notation") = "utf8", py::kw_only(), py::arg("reverse") = false,
        py::arg("column") = py::none(), py::arg("delimiter") = py::none());
  m.def("_check_result", &check,
        "_check_result(code: int) -> None\n\n"
        "Raises the exception that a result code of the C library maps to (for the tests).",
        py::arg("code"));
  zumedo_python::addRunCalls(m);
}
