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
#include <tuple>
#include <vector>

#include <zumedo/zumedo.h>

#include "arguments.h"
#include "runs.h"

namespace py = pybind11;

using zumedo_python::columnOf;
using zumedo_python::decodeStr;
using zumedo_python::delimiterOf;
using zumedo_python::kNotations;
using zumedo_python::Notation;
using zumedo_python::notationOf;
using zumedo_python::Piece;
using zumedo_python::pieceOf;
using zumedo_python::raisePending;
using zumedo_python::Text;

namespace {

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

// Collators by their settings. Only read or changed with the GIL held; a collator in use
// stays alive through its shared_ptr when the cache lets it go.
struct Settings {
  int notation = ZUMEDO_CARET;
  bool reverse = false;
  long long column = 0;
  unsigned char delimiter = 0;
  std::string separator;
  std::vector<std::tuple<unsigned, unsigned, int>> keys;
  bool csv = false;
  auto operator<=>(const Settings&) const = default;
};
using CollatorPtr = std::shared_ptr<const zumedo_collator>;

CollatorPtr collatorFor(const Settings& settings) {
  static std::map<Settings, CollatorPtr> cache;
  constexpr std::size_t kCacheLimit = 64;
  if (const auto found = cache.find(settings); found != cache.end()) return found->second;
  zumedo_options options = zumedo_python::orderOptions(settings.notation, settings.reverse,
                                                       settings.column, settings.delimiter);
  zumedo_python::TableArguments table;
  table.separator = settings.separator;
  table.csv = settings.csv;
  for (const auto& [first, last, descending] : settings.keys)
    table.keys.push_back(zumedo_field_key{first, last, descending});
  zumedo_python::addTable(options, table);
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

// The table of a call: a separator, keys of fields, CSV.
struct TableHandles {
  py::handle separator;
  py::handle keys;
  bool csv;
};

Call callOf(py::handle notation, bool reverse, py::handle column, py::handle delimiter,
            const TableHandles& table) {
  const Notation& n = notationOf(notation);
  Settings settings;
  settings.notation = n.code;
  settings.reverse = reverse;
  settings.column = columnOf(column);
  settings.delimiter = delimiterOf(delimiter, n);
  const zumedo_python::TableArguments given =
      zumedo_python::tableOf(table.separator, table.keys, table.csv, n);
  settings.separator = given.separator;
  settings.csv = given.csv;
  for (const zumedo_field_key& key : given.keys)
    settings.keys.emplace_back(key.first, key.last, key.descending);
  return Call{n, collatorFor(settings)};
}

py::bytes sortKey(py::handle text, py::handle notation, bool reverse, py::handle column,
                  py::handle delimiter, py::handle separator, py::handle keys, bool csv) {
  const Call call = callOf(notation, reverse, column, delimiter, {separator, keys, csv});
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
            py::handle delimiter, py::handle separator, py::handle keys, bool csv) {
  const Call call = callOf(notation, reverse, column, delimiter, {separator, keys, csv});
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
                   py::handle delimiter, py::handle separator, py::handle keys, bool csv,
                   std::size_t header) {
  PyObject* given = lines.ptr();
  if (PyUnicode_Check(given) || PyBytes_Check(given) || PyByteArray_Check(given))
    throw py::type_error(std::string("lines must be an iterable of str or bytes, not a single ") +
                         Py_TYPE(given)->tp_name);
  const Call call = callOf(notation, reverse, column, delimiter, {separator, keys, csv});
  // A tuple of our own holds every text while the GIL is released, whatever happens to
  // `lines` meanwhile; str and bytes cannot change.
  PyObject* tuple = PySequence_Tuple(given);
  if (tuple == nullptr) raisePending();
  const py::tuple items = py::reinterpret_steal<py::tuple>(tuple);
  const std::size_t count = static_cast<std::size_t>(PyTuple_GET_SIZE(tuple));

  // The header's lines stay first, in their order; the rest is sorted.
  const std::size_t kept = std::min(header, count);
  std::string arena;
  std::vector<Piece> pieces(count);
  for (std::size_t i = 0; i < count; ++i) {
    PyObject* item = PyTuple_GET_ITEM(tuple, static_cast<Py_ssize_t>(i));
    if (!PyUnicode_Check(item) && !PyBytes_Check(item))
      throw py::type_error("lines[" + std::to_string(i) + "] must be str or bytes, not " +
                           Py_TYPE(item)->tp_name);
    pieces[i] = pieceOf(item, call.notation, arena, "line");
  }
  std::vector<std::string_view> texts(count - kept);
  for (std::size_t i = kept; i < count; ++i)
    texts[i - kept] = std::string_view(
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
    const std::size_t from = i < kept ? i : kept + order[i - kept];
    PyObject* item = PyTuple_GET_ITEM(tuple, static_cast<Py_ssize_t>(from));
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
        "column: int | None = None, delimiter: str | bytes | None = None, separator: str | "
        "bytes | None = None, keys: int | str | Sequence[int | str] | None = None, csv: bool = "
        "False) -> bytes\n\n"
        "The sort key of a text: bytes whose order is zumedo's order of the texts, so that\n"
        "sorted(words, key=zumedo.sort_key) sorts as the program does. `column` is the 1-based\n"
        "byte of the caret form where the key begins (the program's -nn), `delimiter` the one\n"
        "byte that ends it (-dc), `reverse` the descending order (-i)."
        "\n\nTables: `keys` orders by fields (the program's --key): an int, a str such as "
        "'2', '2-3' or '2:i' (descending), or a sequence of them, in turn; `separator` is the\n"
        "one character between fields (--field-separator; None: blanks, 'tab' or '\\t': TAB) "
        "and\n`csv` reads fields as RFC 4180 writes them (--csv, the separator a comma unless "
        "given).",
        py::arg("text"), py::arg("notation") = "utf8", py::kw_only(), py::arg("reverse") = false,
        py::arg("column") = py::none(), py::arg("delimiter") = py::none(),
        py::arg("separator") = py::none(), py::arg("keys") = py::none(), py::arg("csv") = false);
  m.def("compare", &compare,
        "compare(a: str | bytes, b: str | bytes, notation: str = 'utf8', *, reverse: bool = "
        "False, column: int | None = None, delimiter: str | bytes | None = None, separator: "
        "str | bytes | None = None, keys: int | str | Sequence[int | str] | None = None, csv: "
        "bool = False) -> int\n\n"
        "-1, 0 or 1 as `a` sorts before, with or after `b`. 0 only for texts that are equal up\n"
        "to their first control character (TAB, CR, NUL), which the program would merge; with\n"
        "`keys`, for texts equal under every key (see sort_key).",
        py::arg("a"), py::arg("b"), py::arg("notation") = "utf8", py::kw_only(),
        py::arg("reverse") = false, py::arg("column") = py::none(),
        py::arg("delimiter") = py::none(), py::arg("separator") = py::none(),
        py::arg("keys") = py::none(), py::arg("csv") = false);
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
        "False, column: int | None = None, delimiter: str | bytes | None = None, separator: "
        "str | bytes | None = None, keys: int | str | Sequence[int | str] | None = None, csv: "
        "bool = False, header: int = 0) -> list\n\n"
        "A new list of the texts of `lines` in zumedo's order; texts that sort together keep\n"
        "their order. Each key is made once and the keys are sorted without the GIL. The first\n"
        "`header` texts stay first, as they are (--header); the table arguments are those of\n"
        "sort_key.",
        py::arg("lines"), py::arg("notation") = "utf8", py::kw_only(), py::arg("reverse") = false,
        py::arg("column") = py::none(), py::arg("delimiter") = py::none(),
        py::arg("separator") = py::none(), py::arg("keys") = py::none(), py::arg("csv") = false,
        py::arg("header") = 0);
  m.def("_check_result", &check,
        "_check_result(code: int) -> None\n\n"
        "Raises the exception that a result code of the C library maps to (for the tests).",
        py::arg("code"));
  zumedo_python::addRunCalls(m);
}
