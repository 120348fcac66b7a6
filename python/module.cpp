// SPDX-License-Identifier: MIT
// The extension module zumedo._zumedo, which the package zumedo re-exports: the order, sort
// keys and notation conversions of the C library for str and bytes.
//
// A bytes argument is passed to the library as it is. A str argument is first written in the
// bytes of its notation: ASCII for the caret notation and the x-convention, the FOX set (ASCII
// and the twelve supersigned letters) for FOX, ISO-8859-3 for Latin-3, UTF-8 for UTF-8 and for
// byte order. A conversion of a str gives a str, read back from the same bytes.
#include <pybind11/pybind11.h>

#include <sched.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <tuple>
#include <vector>

#include <zumedo/zumedo.h>

#include "arguments.h"
#include "runs.h"

namespace py = pybind11;

using zumedo_python::columnOf;
using zumedo_python::Comparison;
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
    case ZUMEDO_ERROR_NOTATION:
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
  Comparison comparison;
  std::string separator;
  std::vector<std::tuple<unsigned, unsigned, int>> keys;
  bool csv = false;
  auto operator<=>(const Settings&) const = default;
};
using CollatorPtr = std::shared_ptr<const zumedo_collator>;

// The collator stays in the cache at least until the next call of collatorFor.
const CollatorPtr& collatorFor(const Settings& settings) {
  static std::map<Settings, CollatorPtr> cache;
  constexpr std::size_t kCacheLimit = 64;
  if (const auto found = cache.find(settings); found != cache.end()) return found->second;
  zumedo_options options =
      zumedo_python::orderOptions(settings.notation, settings.reverse, settings.column,
                                  settings.delimiter, settings.comparison);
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
  return cache.emplace(settings, std::move(collator)).first->second;
}

// The parsed settings of a call.
struct Call {
  // A reference, not a copy, so what notationOf returns must outlive the call. The collator beside
  // it is a shared owner, which keeps it alive even if another thread empties the cache while this
  // call has released the GIL.
  const Notation& notation;
  CollatorPtr collator;
};

// The table of a call: a separator, keys of fields, CSV.
struct TableHandles {
  py::handle separator = py::none();
  py::handle keys = py::none();
  bool csv = false;
};

// The table of a call into its settings.
void setTable(Settings& settings, const TableHandles& table, const Notation& n) {
  const zumedo_python::TableArguments given =
      zumedo_python::tableOf(table.separator, table.keys, table.csv, n);
  settings.separator = given.separator;
  settings.csv = given.csv;
  for (const zumedo_field_key& key : given.keys)
    settings.keys.emplace_back(key.first, key.last, key.descending);
}

Call callOf(py::handle notation, bool reverse, py::handle column, py::handle delimiter,
            Comparison comparison, const TableHandles& table) {
  const Notation& n = notationOf(notation);
  Settings settings;
  settings.comparison = comparison;
  settings.notation = n.code;
  settings.reverse = reverse;
  settings.column = columnOf(column);
  settings.delimiter = delimiterOf(delimiter, n);
  setTable(settings, table, n);
  return Call{n, collatorFor(settings)};
}

// sort_key, which sorted(key=...) calls once a text, takes its arguments as CPython passes
// them (METH_FASTCALL), without pybind11's dispatch: on the word list that dispatch was a
// quarter of the time of a call. The arguments are those of the other calls: text and
// notation by position or by name, the rest by name.
constexpr const char* kSortKeyArguments[] = {
    "text",      "notation",        "reverse",        "column",
    "delimiter", "ignore_case",     "ignore_accents", "ignore_punctuation",
    "numeric",   "reverse_letters", "separator",      "keys",
    "csv"};
constexpr Py_ssize_t kSortKeyPositional = 2;

// Whether a str holds its characters in its compact form, as every str of Python 3.12 does.
bool strIsReady(PyObject* str) {
#if PY_VERSION_HEX < 0x030C0000
  return PyUnicode_IS_READY(str) != 0;
#else
  (void)str;
  return true;
#endif
}

// The default notation of the calls.
const Notation& utf8Notation() {
  for (const Notation& notation : kNotations)
    if (notation.code == ZUMEDO_UTF8) return notation;
  throw std::logic_error("no utf8 among the notations");
}

// A bool argument as pybind11 takes one: True, False, None (false), or a number.
bool flagOf(PyObject* value, const char* what) {
  if (value == Py_True) return true;
  if (value == Py_False || value == Py_None) return false;
  const PyNumberMethods* number = Py_TYPE(value)->tp_as_number;
  if (number != nullptr && number->nb_bool != nullptr) {
    const int truth = number->nb_bool(value);
    if (truth < 0) raisePending();
    return truth != 0;
  }
  throw py::type_error(std::string(what) + " must be a bool, not " + Py_TYPE(value)->tp_name);
}

// The key of a text in a new bytes object.
PyObject* keyBytes(const zumedo_collator* collator, const char* text, std::size_t size) {
  unsigned char local[256];
  std::size_t keySize = 0;
  const int code = zumedo_sort_key(collator, text, size, local, sizeof local, &keySize);
  if (code == ZUMEDO_OK)
    return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(local),
                                     static_cast<Py_ssize_t>(keySize));
  if (code != ZUMEDO_ERROR_BUFFER) check(code);
  PyObject* key = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(keySize));
  if (key == nullptr) return nullptr;
  const int again =
      zumedo_sort_key(collator, text, size,
                      reinterpret_cast<unsigned char*>(PyBytes_AS_STRING(key)), keySize, &keySize);
  if (again != ZUMEDO_OK) {
    Py_DECREF(key);
    check(again);
  }
  return key;
}

// The collator of the arguments of a sort_key call, `given` in the order of kSortKeyArguments.
const zumedo_collator* collatorOf(PyObject* const* given, const Notation& n) {
  Settings settings;
  settings.notation = n.code;
  settings.reverse = given[2] != nullptr && flagOf(given[2], "reverse");
  settings.column = given[3] != nullptr ? columnOf(given[3]) : 0;
  settings.delimiter = given[4] != nullptr ? delimiterOf(given[4], n) : 0;
  settings.comparison = Comparison{given[5] != nullptr && flagOf(given[5], "ignore_case"),
                                   given[6] != nullptr && flagOf(given[6], "ignore_accents"),
                                   given[7] != nullptr && flagOf(given[7], "ignore_punctuation"),
                                   given[8] != nullptr && flagOf(given[8], "numeric"),
                                   given[9] != nullptr && flagOf(given[9], "reverse_letters")};
  if (given[10] != nullptr || given[11] != nullptr || given[12] != nullptr)
    setTable(settings,
             TableHandles{given[10] != nullptr ? py::handle(given[10]) : py::none(),
                          given[11] != nullptr ? py::handle(given[11]) : py::none(),
                          given[12] != nullptr && flagOf(given[12], "csv")},
             n);
  return collatorFor(settings).get();
}

// The collator of a call that gives the text alone, as sorted(key=zumedo.sort_key) does: made
// once, and taken without building the settings and looking them up in the cache, which was
// a tenth of the instructions of such a call.
const zumedo_collator* defaultCollator() {
  static const CollatorPtr collator = [] {
    Settings settings;
    settings.notation = ZUMEDO_UTF8;
    return collatorFor(settings);
  }();
  return collator.get();
}

PyObject* sortKeyOf(PyObject* const* args, Py_ssize_t positional, PyObject* names) {
  constexpr std::size_t kCount = std::size(kSortKeyArguments);
  PyObject* given[kCount] = {};
  if (positional > kSortKeyPositional)
    throw py::type_error("sort_key() takes at most 2 positional arguments (" +
                         std::to_string(positional) + " given)");
  for (Py_ssize_t i = 0; i < positional; ++i) given[i] = args[i];
  const Py_ssize_t named = names == nullptr ? 0 : PyTuple_GET_SIZE(names);
  for (Py_ssize_t k = 0; k < named; ++k) {
    PyObject* name = PyTuple_GET_ITEM(names, k);
    std::size_t slot = 0;
    while (slot < kCount && PyUnicode_CompareWithASCIIString(name, kSortKeyArguments[slot]) != 0)
      ++slot;
    if (slot == kCount)
      throw py::type_error("sort_key() got an unexpected keyword argument '" +
                           py::str(name).cast<std::string>() + "'");
    if (given[slot] != nullptr)
      throw py::type_error(std::string("sort_key() got multiple values for argument '") +
                           kSortKeyArguments[slot] + "'");
    given[slot] = args[positional + k];
  }
  PyObject* const text = given[0];
  if (text == nullptr) throw py::type_error("sort_key() missing required argument 'text'");
  const Notation& n = given[1] != nullptr ? notationOf(given[1]) : utf8Notation();
  const bool alone = positional == 1 && named == 0;
  // The cache keeps the collator while the GIL is held.
  const zumedo_collator* const collator = alone ? defaultCollator() : collatorOf(given, n);

  // A word in UTF-8 that Python has not written: on the stack.
  if (n.codec == zumedo_python::Codec::Utf8 && PyUnicode_Check(text) && strIsReady(text) &&
      !PyUnicode_IS_ASCII(text)) {
    std::size_t size = 0;
    const Py_ssize_t length = PyUnicode_GET_LENGTH(text);
    if (zumedo_python::cachedUtf8(text, size) == nullptr && length <= 128) {
      char local[4 * 128];
      const char* end = zumedo_python::writeUtf8(text, local);
      return keyBytes(collator, local, static_cast<std::size_t>(end - local));
    }
  }
  const Text t(text, n, "text");
  return keyBytes(collator, t.data(), t.size());
}

PyObject* sortKey(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* names) {
  try {
    return sortKeyOf(args, PyVectorcall_NARGS(static_cast<std::size_t>(nargs)), names);
  } catch (py::error_already_set& error) {
    error.restore();
  } catch (const py::builtin_exception& error) {
    error.set_error();
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  }
  return nullptr;
}

int compare(py::handle a, py::handle b, py::handle notation, bool reverse, py::handle column,
            py::handle delimiter, py::handle separator, py::handle keys, bool csv, bool ignoreCase,
            bool ignoreAccents, bool ignorePunctuation, bool numeric, bool reverseLetters) {
  const Call call =
      callOf(notation, reverse, column, delimiter,
             Comparison{ignoreCase, ignoreAccents, ignorePunctuation, numeric, reverseLetters},
             {separator, keys, csv});
  const Text first(a, call.notation, "a");
  const Text second(b, call.notation, "b");
  int order = 0;
  check(zumedo_compare(call.collator.get(), first.data(), first.size(), second.data(),
                       second.size(), &order));
  return order;
}

// to_caret and from_caret: the conversion of the library, bytes for bytes and str for str.
using Conversion = int (*)(int, const char*, std::size_t, char*, std::size_t, std::size_t*);

// The output buffer starts at growth times the input, which is meant to fit in one pass. For
// example, a Latin-3 text of one supersigned letter and a u is 2 bytes; it gets a buffer of 4,
// becomes 3 bytes in the caret form, and is trimmed to 3. Should the guess be short, the size
// reported by the library is used for one retry.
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
  // On success size is the number of bytes written. Without this trim the unused zero bytes at the
  // end of the buffer would become part of the result.
  out.resize(size);
  // The result is read back in the notation of the input, in both directions. That works for the
  // caret form too, since its letters and circumflexes are ASCII, which the other codecs contain.
  if (t.isStr()) return decodeStr(out, n);
  return py::bytes(out);
}

py::object toCaret(py::handle text, py::handle notation) {
  return convert(text, notation, zumedo_to_caret, 2);  // FOX and Latin-3 double at most
}

py::object fromCaret(py::handle text, py::handle notation) {
  return convert(text, notation, zumedo_from_caret, 1);  // never longer
}

// The order of texts by their sort keys. Touches no Python object.
//
// Each text's key is made once, and its entry keeps the first sixteen bytes of it, which
// decide nearly every comparison: on Debian's Esperanto word list (1,057,057 words, keys of 37
// bytes on average, one byte a letter on the first level) neighbours in the order agree in
// their first 8 bytes 877,662 times, in their first 16 only 74,917 times. Entries whose sixteen
// bytes agree are ordered by the comparison of their texts, which orders as the keys do, so no
// key is kept whole (the keys of the word list took 39 MB). Entries go to buckets by their
// first two key bytes in one pass and each bucket is sorted on its own, in cache; the input
// order is the last key, so texts with equal keys keep their order.
struct Entry {
  std::uint64_t head[2];  // the first sixteen bytes of the key, big-endian, zero-padded
  std::size_t index;
  bool longer;  // the key is longer than sixteen bytes
};

// Below this many texts the whole array is sorted at once: the buckets' 65,536 counters (512
// KiB) would be more than the entries themselves.
constexpr std::size_t kBucketingStart = std::size_t{1} << 14;
constexpr std::size_t kBuckets = std::size_t{1} << 16;

std::uint64_t bigEndianWord(const unsigned char* bytes) {
  std::uint64_t word = 0;
  std::memcpy(&word, bytes, 8);
  return __builtin_bswap64(word);
}

// The fewest texts a thread takes: their keys take some 0.5 ms (120 ns a word of the word
// list), a thread's start and join 20 to 170 microseconds (a loop of 1,000, on a busy machine).
constexpr std::size_t kLeastShare = 4096;

// Runs work(part) for each part from 0 to parts - 1 at once: part 0 on the calling thread, the
// others on threads of their own; a part whose thread cannot start runs on the calling thread.
template <typename Work>
void onThreads(unsigned parts, const Work& work) {
  std::vector<std::thread> started;
  started.reserve(parts);
  std::vector<unsigned> unstarted;
  unstarted.reserve(parts);
  for (unsigned part = 1; part < parts; ++part) {
    try {
      started.emplace_back(work, part);
    } catch (const std::system_error&) {
      unstarted.push_back(part);
    }
  }
  work(0);
  for (const unsigned part : unstarted) work(part);
  for (std::thread& thread : started) thread.join();
}

// The entries of texts [first, last): their key heads.
int keyEntries(const zumedo_collator* collator, const std::vector<std::string_view>& texts,
               std::size_t first, std::size_t last, Entry* entries) {
  std::vector<unsigned char> longKey;
  for (std::size_t i = first; i < last; ++i) {
    const std::string_view text = texts[i];
    // Room for a key and the zeros that pad it to sixteen bytes.
    unsigned char local[256 + 16];
    std::size_t size = 0;
    int code = zumedo_sort_key(collator, text.data(), text.size(), local, 256, &size);
    if (code == ZUMEDO_ERROR_BUFFER) {
      try {
        longKey.resize(size);
      } catch (const std::bad_alloc&) {
        return ZUMEDO_ERROR_MEMORY;
      }
      code = zumedo_sort_key(collator, text.data(), text.size(), longKey.data(), size, &size);
      std::memcpy(local, longKey.data(), 16);  // a key this long has more than 16 bytes
    }
    if (code != ZUMEDO_OK) return code;
    if (size < 16) std::memset(local + size, 0, 16);
    entries[i] = Entry{{bigEndianWord(local), bigEndianWord(local + 8)}, i, size > 16};
  }
  return ZUMEDO_OK;
}

// Keys are prefix-free, so zero-padded heads that differ order their keys, and keys whose heads
// agree are equal unless both are longer than the head; those the comparison orders, which
// orders as the keys do. The input order comes last.
struct EntryOrder {
  const zumedo_collator* collator;
  const std::vector<std::string_view>* texts;
  int* failed;
  bool operator()(const Entry& x, const Entry& y) const {
    if (x.head[0] != y.head[0]) return x.head[0] < y.head[0];
    if (x.head[1] != y.head[1]) return x.head[1] < y.head[1];
    if (x.longer && y.longer) {
      const std::string_view a = (*texts)[x.index];
      const std::string_view b = (*texts)[y.index];
      int sign = 0;
      if (const int code = zumedo_compare(collator, a.data(), a.size(), b.data(), b.size(), &sign);
          code != ZUMEDO_OK)
        *failed = code;
      if (sign != 0) return sign < 0;
    }
    return x.index < y.index;
  }
};

int orderTexts(const zumedo_collator* collator, const std::vector<std::string_view>& texts,
               unsigned threads, std::vector<std::size_t>& order) {
  const std::size_t count = texts.size();
  const unsigned parts =
      static_cast<unsigned>(std::clamp<std::size_t>(count / kLeastShare, 1, threads));
  std::unique_ptr<Entry[]> entries(new (std::nothrow) Entry[count]);
  if (entries == nullptr) return ZUMEDO_ERROR_MEMORY;
  std::vector<int> codes(parts, ZUMEDO_OK);
  onThreads(parts, [&](unsigned part) {
    codes[part] = keyEntries(collator, texts, count * part / parts, count * (part + 1) / parts,
                             entries.get());
  });
  for (const int code : codes)
    if (code != ZUMEDO_OK) return code;

  order.resize(count);
  if (count < kBucketingStart) {
    std::sort(entries.get(), entries.get() + count, EntryOrder{collator, &texts, &codes[0]});
    for (std::size_t i = 0; i < count; ++i) order[i] = entries[i].index;
    return codes[0];
  }
  std::vector<std::size_t> starts(kBuckets + 1, 0);
  for (std::size_t i = 0; i < count; ++i) ++starts[(entries[i].head[0] >> 48) + 1];
  for (std::size_t b = 0; b < kBuckets; ++b) starts[b + 1] += starts[b];
  std::unique_ptr<Entry[]> bucketed(new (std::nothrow) Entry[count]);
  if (bucketed == nullptr) return ZUMEDO_ERROR_MEMORY;
  {
    std::vector<std::size_t> next(starts.begin(), starts.end() - 1);
    for (std::size_t i = 0; i < count; ++i) bucketed[next[entries[i].head[0] >> 48]++] = entries[i];
  }
  entries.reset();
  // Each part sorts a range of whole buckets that holds about as many entries as the others.
  std::vector<std::size_t> firstBucket(parts + 1, kBuckets);
  for (std::size_t b = 0, part = 0; b < kBuckets && part < parts; ++b)
    while (part < parts && starts[b] >= count * part / parts) firstBucket[part++] = b;
  firstBucket[0] = 0;
  onThreads(parts, [&](unsigned part) {
    const EntryOrder before{collator, &texts, &codes[part]};
    for (std::size_t b = firstBucket[part]; b < firstBucket[part + 1]; ++b)
      std::sort(bucketed.get() + starts[b], bucketed.get() + starts[b + 1], before);
  });
  for (std::size_t i = 0; i < count; ++i) order[i] = bucketed[i].index;
  for (const int code : codes)
    if (code != ZUMEDO_OK) return code;
  return ZUMEDO_OK;
}

// The threads that sort_lines sorts on: as many as asked, or by default as many as the
// program takes, the process's processors up to 8, but one for fewer texts than
// kThreadsStart.
//
// A thread starts and ends in 20 to 170 microseconds; the keys of 65,536 words take 8 ms on
// one.
constexpr std::size_t kThreadsStart = std::size_t{1} << 16;
constexpr unsigned kMostThreads = 8;

unsigned threadsOf(py::handle threads, std::size_t count) {
  if (threads.is_none()) {
    if (count < kThreadsStart) return 1;
    cpu_set_t cpus;
    if (::sched_getaffinity(0, sizeof cpus, &cpus) != 0) return 1;
    return static_cast<unsigned>(std::clamp(CPU_COUNT(&cpus), 1, static_cast<int>(kMostThreads)));
  }
  if (!PyLong_Check(threads.ptr()))
    throw py::type_error(std::string("threads must be an int or None, not ") +
                         Py_TYPE(threads.ptr())->tp_name);
  int overflow = 0;
  const long long value = PyLong_AsLongLongAndOverflow(threads.ptr(), &overflow);
  if (value == -1 && PyErr_Occurred()) raisePending();
  if (overflow < 0 || (overflow == 0 && value < 1))
    throw py::value_error("threads must be 1 or more");
  // More threads than processors only share them.
  return overflow > 0 ? 256u : static_cast<unsigned>(std::min(value, 256LL));
}

// A text of `from` written in the notation `to` (zumedo_convert): bytes for bytes, and for a
// str the str of those bytes, read as UTF-8 for the notations whose other characters are
// UTF-8 (caret, x, utf8).
py::object convertedText(PyObject* item, std::string_view text, const Notation& from,
                         const Notation& to) {
  std::string out(2 * text.size() + 16, '\0');
  std::size_t size = 0;
  int code =
      zumedo_convert(from.code, to.code, text.data(), text.size(), out.data(), out.size(), &size);
  if (code == ZUMEDO_ERROR_BUFFER) {
    out.resize(size);
    code =
        zumedo_convert(from.code, to.code, text.data(), text.size(), out.data(), out.size(), &size);
  }
  check(code);
  out.resize(size);
  if (!PyUnicode_Check(item)) return py::bytes(out);
  return decodeStr(out, to.codec == zumedo_python::Codec::Ascii ? notationOf(py::str("utf8")) : to);
}

py::list sortLines(py::handle lines, py::handle notation, bool reverse, py::handle column,
                   py::handle delimiter, py::handle separator, py::handle keys, bool csv,
                   std::size_t header, py::handle threads, py::handle to, bool ignoreCase,
                   bool ignoreAccents, bool ignorePunctuation, bool numeric, bool reverseLetters) {
  PyObject* given = lines.ptr();
  if (PyUnicode_Check(given) || PyBytes_Check(given) || PyByteArray_Check(given))
    throw py::type_error(std::string("lines must be an iterable of str or bytes, not a single ") +
                         Py_TYPE(given)->tp_name);
  const Call call =
      callOf(notation, reverse, column, delimiter,
             Comparison{ignoreCase, ignoreAccents, ignorePunctuation, numeric, reverseLetters},
             {separator, keys, csv});
  if (!threads.is_none()) threadsOf(threads, 0);  // checked before anything is read
  const Notation* target = to.is_none() ? nullptr : &notationOf(to);
  if (target != nullptr && (target->code == ZUMEDO_BYTES || call.notation.code == ZUMEDO_BYTES))
    throw py::value_error("zumedo: to= writes in a notation: not 'bytes', and not from 'bytes'");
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
  std::vector<std::string_view> texts(count);
  for (std::size_t i = 0; i < count; ++i)
    texts[i] = std::string_view(
        pieces[i].data != nullptr ? pieces[i].data : arena.data() + pieces[i].offset,
        pieces[i].size);
  const std::vector<std::string_view> sortedTexts(texts.begin() + static_cast<std::ptrdiff_t>(kept),
                                                  texts.end());

  std::vector<std::size_t> order;
  const unsigned parts = threadsOf(threads, count - kept);
  int code = ZUMEDO_OK;
  {
    const py::gil_scoped_release release;
    code = orderTexts(call.collator.get(), sortedTexts, parts, order);
  }
  check(code);
  // The order of the whole tuple: the header as it came, then the sorted rest.
  for (std::size_t& index : order) index += kept;
  order.insert(order.begin(), kept, 0);
  for (std::size_t i = 0; i < kept; ++i) order[i] = i;

  PyObject* sorted = PyList_New(static_cast<Py_ssize_t>(count));
  if (sorted == nullptr) raisePending();
  // Every item gets one more reference, in input order: in the sorted order each would be a
  // miss of the cache, a fifth of the rest of sort_lines. When the tuple is ours alone, its
  // references move to the list instead, and neither touches an item. With `to`, each item
  // gives way to its text written in that notation.
  if (target != nullptr) {
    py::list result = py::reinterpret_steal<py::list>(sorted);
    for (std::size_t i = 0; i < count; ++i) {
      PyObject* item = PyTuple_GET_ITEM(tuple, static_cast<Py_ssize_t>(order[i]));
      py::object converted = convertedText(item, texts[order[i]], call.notation, *target);
      PyList_SET_ITEM(sorted, static_cast<Py_ssize_t>(i), converted.release().ptr());
    }
    return result;
  }
  PyObject** const held = &PyTuple_GET_ITEM(tuple, 0);
  const bool moves = Py_REFCNT(tuple) == 1;
  if (!moves)
    for (std::size_t i = 0; i < count; ++i) Py_INCREF(held[i]);
  for (std::size_t i = 0; i < count; ++i)
    PyList_SET_ITEM(sorted, static_cast<Py_ssize_t>(i), held[order[i]]);
  if (moves)
    for (std::size_t i = 0; i < count; ++i) held[i] = nullptr;
  return py::reinterpret_steal<py::list>(sorted);
}

}  // namespace

namespace zumedo_python {

// check has internal linkage, so this wrapper is what lets the run calls share its mapping from
// codes to exceptions.
void checkResult(int code) { check(code); }

RunOptions runOptionsOf(py::handle notation, bool reverse, py::handle column, py::handle delimiter,
                        Comparison comparison) {
  const Notation& n = notationOf(notation);
  return RunOptions{n.code, reverse, columnOf(column), delimiterOf(delimiter, n), comparison};
}

}  // namespace zumedo_python

// What the arguments of an order are, for the calls that take them.
#define ORDER_ARGUMENTS                                                                         \
  "\n\n`notation`: the notation of the texts, one of NOTATIONS. `reverse`: the descending "     \
  "order\n(the program's -i). `column`: the 1-based byte of the caret form where the key "      \
  "begins\n(-nn; None: the whole text). `delimiter`: the one byte that ends the key (-dc), a "  \
  "str of\none character or bytes of one byte. `ignore_case`, `ignore_accents`, "               \
  "`ignore_punctuation`\nand `numeric`: the program's --ignore-case, --ignore-accents, "        \
  "--ignore-punctuation and\n--numeric: texts that differ only in what they leave out are "     \
  "equal. `reverse_letters`: the\nprogram's --reverse-letters, a tergo: the letters read from " \
  "the text's end."

// What the arguments of a table are.
#define TABLE_ARGUMENTS                                                                         \
  "\n\nTables: `keys` orders by fields (the program's --key): an int, a str such as '2', "      \
  "'2-3'\nor '2:i' (descending), or a sequence of them, in turn; `separator` is the one "       \
  "character\nbetween fields (--field-separator; None: blanks, 'tab' or '\\t': TAB) and `csv` " \
  "reads\nfields as RFC 4180 writes them (--csv, the separator a comma unless given)."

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
  static PyMethodDef sortKeyMethod = {
      "sort_key", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&sortKey)),
      METH_FASTCALL | METH_KEYWORDS,
      "sort_key(text: str | bytes, notation: str = 'utf8', *, reverse: bool = False, "
      "column: int | None = None, delimiter: str | bytes | None = None, ignore_case: bool = "
      "False, ignore_accents: bool = False, ignore_punctuation: bool = False, numeric: bool = "
      "False, reverse_letters: bool = False, separator: str | bytes | None = None, keys: int | "
      "str | Sequence[int | str] | None = None, csv: bool = False) -> bytes\n\n"
      "The sort key of `text`: bytes whose order is zumedo's order of the texts, so that\n"
      "sorted(words, key=zumedo.sort_key) sorts as the program does." ORDER_ARGUMENTS
          TABLE_ARGUMENTS};
  PyObject* sortKeyFunction = PyCFunction_NewEx(&sortKeyMethod, nullptr, m.attr("__name__").ptr());
  if (sortKeyFunction == nullptr) raisePending();
  m.add_object("sort_key", py::reinterpret_steal<py::object>(sortKeyFunction));
  m.def("compare", &compare,
        "compare(a: str | bytes, b: str | bytes, notation: str = 'utf8', *, reverse: bool = "
        "False, column: int | None = None, delimiter: str | bytes | None = None, separator: "
        "str | bytes | None = None, keys: int | str | Sequence[int | str] | None = None, csv: "
        "bool = False, ignore_case: bool = False, ignore_accents: bool = False, "
        "ignore_punctuation: bool = False, numeric: bool = False, reverse_letters: bool = "
        "False) -> int\n\n"
        "-1, 0 or 1 as `a` sorts before, with or after `b`. 0 only for texts that are equal up\n"
        "to their first control character (TAB, CR, NUL), which the program would merge; with\n"
        "the options, equal in what the options leave; with `keys`, equal under every\n"
        "key." ORDER_ARGUMENTS TABLE_ARGUMENTS,
        py::arg("a"), py::arg("b"), py::arg("notation") = "utf8", py::kw_only(),
        py::arg("reverse") = false, py::arg("column") = py::none(),
        py::arg("delimiter") = py::none(), py::arg("separator") = py::none(),
        py::arg("keys") = py::none(), py::arg("csv") = false, py::arg("ignore_case") = false,
        py::arg("ignore_accents") = false, py::arg("ignore_punctuation") = false,
        py::arg("numeric") = false, py::arg("reverse_letters") = false);
  m.def("to_caret", &toCaret,
        "to_caret(text: str | bytes, notation: str = 'utf8') -> str | bytes\n\n"
        "`text` with its supersigned letters in the caret notation (c^), every other\n"
        "character as it was: bytes for bytes, str for str. `notation` is the one `text` is in.",
        py::arg("text"), py::arg("notation") = "utf8");
  m.def("from_caret", &fromCaret,
        "from_caret(text: str | bytes, notation: str = 'utf8') -> str | bytes\n\n"
        "The caret pairs (c^) of `text` written as `notation` writes its letters, every other\n"
        "character as it was: bytes for bytes, str for str.",
        py::arg("text"), py::arg("notation") = "utf8");
  m.def("sort_lines", &sortLines,
        "sort_lines(lines: Iterable[str | bytes], notation: str = 'utf8', *, reverse: bool = "
        "False, column: int | None = None, delimiter: str | bytes | None = None, separator: "
        "str | bytes | None = None, keys: int | str | Sequence[int | str] | None = None, csv: "
        "bool = False, header: int = 0, threads: int | None = None, to: str | None = None, "
        "ignore_case: bool = False, ignore_accents: bool = False, ignore_punctuation: bool = "
        "False, numeric: bool = False, reverse_letters: bool = False) -> list\n\n"
        "A new list of the texts of `lines` in zumedo's order; texts that sort together keep\n"
        "their order. The first `header` texts stay first, as they are (--header). The keys\n"
        "are made and sorted without the GIL, on `threads` threads: by default as the program\n"
        "chooses, the process's processors up to 8, one for fewer than 65,536 texts. The order\n"
        "is the same for any number. With `to` (a notation but 'bytes'), each text is written\n"
        "in that notation as the program's --to writes it (UTF-8 in NFC): bytes for bytes,\n"
        "and for a str the str of those bytes (UTF-8 for caret and x); ValueError for a text\n"
        "that it cannot hold." ORDER_ARGUMENTS TABLE_ARGUMENTS,
        py::arg("lines"), py::arg("notation") = "utf8", py::kw_only(), py::arg("reverse") = false,
        py::arg("column") = py::none(), py::arg("delimiter") = py::none(),
        py::arg("separator") = py::none(), py::arg("keys") = py::none(), py::arg("csv") = false,
        py::arg("header") = 0, py::arg("threads") = py::none(), py::arg("to") = py::none(),
        py::arg("ignore_case") = false, py::arg("ignore_accents") = false,
        py::arg("ignore_punctuation") = false, py::arg("numeric") = false,
        py::arg("reverse_letters") = false);
  m.def("_check_result", &check,
        "_check_result(code: int) -> None\n\n"
        "Raises the exception that the result `code` of the C library maps to (for the tests).",
        py::arg("code"));
  zumedo_python::addRunCalls(m);
}
