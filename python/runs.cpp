// SPDX-License-Identifier: MIT
// The run calls of zumedo._zumedo: sorted runs held in bytes, made, sampled, cut and merged by
// the C library without the GIL, for sorts spread over processes (zumedo.dask).
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include <zumedo/zumedo.h>

#include <pybind11/stl.h>

#include "arguments.h"
#include "runs.h"

namespace py = pybind11;

namespace zumedo_python {

namespace {

// Binds the run functions of the C library to Python: each call takes buffers from its arguments,
// runs the library with the GIL released and wraps the result. Inputs are held by HeldBytes or
// HeldRuns and results by MadeBytes, whose destructors clean up when an exception leaves a call.
// Arguments are converted before the GIL is released, and result codes become Python exceptions
// only after it is back. What sortRun, sampleRun, cutRun and mergeRuns return is a Run, which
// exposes the library's memory as a buffer and so can be passed straight into the next call.
// addRunCalls registers the type and the functions.
[[noreturn]] void raisePending() { throw py::error_already_set(); }

// The bytes of a bytes-like object, held until the end of the call, GIL released or not.
class HeldBytes {
 public:
  // A str has no buffer to give, so it is caught first for a message that names the argument. When
  // the constructor throws, the destructor does not run, so no view is released that was not
  // obtained.
  HeldBytes(py::handle object, const char* what, bool writable = false) {
    if (PyUnicode_Check(object.ptr()))
      throw py::type_error(std::string(what) + " must be bytes-like, not str");
    // Both flags ask for contiguous memory without strides, so that buf and len alone describe it;
    // a memoryview with a step is refused with a BufferError. With `writable`, a read-only object
    // such as bytes is refused the same way. The view also keeps a reference to the object, so the
    // memory outlives the caller's own references.
    if (PyObject_GetBuffer(object.ptr(), &view_, writable ? PyBUF_WRITABLE : PyBUF_SIMPLE) < 0)
      raisePending();
  }
  // A copy would release the same view a second time.
  HeldBytes(const HeldBytes&) = delete;
  HeldBytes& operator=(const HeldBytes&) = delete;
  // Releasing a view touches Python reference counts and needs the GIL. The callers therefore
  // declare their HeldBytes outside the block that releases it.
  ~HeldBytes() { PyBuffer_Release(&view_); }
  const char* data() const { return static_cast<const char*>(view_.buf); }
  char* writableData() const { return static_cast<char*>(view_.buf); }
  std::size_t size() const { return static_cast<std::size_t>(view_.len); }

 private:
  Py_buffer view_{};
};

// Several runs, held; their pointers and sizes as the library takes them.
struct HeldRuns {
  // Pointers, because HeldBytes can be neither copied nor moved when the vector grows. Entry i of
  // `data` and `sizes` describes held[i] and is valid only as long as that is.
  std::vector<std::unique_ptr<HeldBytes>> held;
  std::vector<const char*> data;
  std::vector<std::size_t> sizes;
};

void holdRuns(py::handle runs, HeldRuns& out) {
  // These types are themselves iterable, so b"ab" would otherwise become the items 97 and 98 and
  // fail with a message about an int. A single Run is refused by the next step, as it defines no
  // iteration.
  if (PyBytes_Check(runs.ptr()) || PyUnicode_Check(runs.ptr()) || PyByteArray_Check(runs.ptr()))
    throw py::type_error("runs must be a sequence of runs, not a single one");
  // Takes a snapshot in the caller's order, from a generator as well as from a list. A null result
  // means that a Python exception is already set, which raisePending passes on unchanged. The
  // tuple may go at the end of this function, since each view holds its own object.
  const py::tuple items = py::reinterpret_steal<py::tuple>(PySequence_Tuple(runs.ptr()));
  if (!items) raisePending();
  for (const py::handle item : items) {
    out.held.push_back(std::make_unique<HeldBytes>(item, "a run"));
    out.data.push_back(out.held.back()->data());
    out.sizes.push_back(out.held.back()->size());
  }
}

// Bytes that the library made: a run, which Python reads through the buffer protocol without
// a copy, or output, copied into a bytes object.
struct MadeBytes {
  // The library fills this through its address while the GIL is released, so no Python object is
  // involved until the result is taken or copied.
  zumedo_bytes* bytes = nullptr;
  MadeBytes() = default;
  MadeBytes(const MadeBytes&) = delete;
  MadeBytes& operator=(const MadeBytes&) = delete;
  ~MadeBytes() { zumedo_bytes_free(bytes); }
  std::size_t size() const { return zumedo_bytes_size(bytes); }
  py::bytes copy() const {
    PyObject* b = PyBytes_FromStringAndSize(zumedo_bytes_data(bytes),
                                            static_cast<Py_ssize_t>(zumedo_bytes_size(bytes)));
    if (b == nullptr) raisePending();
    return py::reinterpret_steal<py::bytes>(b);
  }
  // A Run that owns the bytes from now on.
  py::object take() {
    // The new owner is allocated before the pointer moves: if the allocation throws, this object
    // still owns the bytes, and if the cast throws, `run` does. Setting `bytes` to null afterwards
    // keeps two destructors from freeing the same memory.
    auto run = std::make_unique<MadeBytes>();
    run->bytes = bytes;
    bytes = nullptr;
    return py::cast(std::move(run));
  }
};

// Names must match exactly, case included. The ValueError is raised with the GIL held, before any
// sorting starts.
int outputModeOf(const std::string& name) {
  if (name == "all") return ZUMEDO_ALL_LINES;
  if (name == "unique_first") return ZUMEDO_UNIQUE_FIRST;
  if (name == "counted") return ZUMEDO_COUNTED;
  if (name == "unique_all") return ZUMEDO_UNIQUE_ALL;
  throw py::value_error("unknown output '" + name + "': all, unique_first, counted or unique_all");
}

py::object sortRun(py::handle lines, py::handle notation, bool reverse, py::handle column,
                   py::handle delimiter, py::handle separator, py::handle keys,
                   const std::string& output, bool startsInput, unsigned threads, bool inPlace,
                   bool ignoreCase, bool ignoreAccents, bool ignorePunctuation, bool numeric,
                   bool reverseLetters) {
  const RunOptions given = runOptionsOf(
      notation, reverse, column, delimiter,
      Comparison{ignoreCase, ignoreAccents, ignorePunctuation, numeric, reverseLetters});
  zumedo_options options =
      orderOptions(given.notation, given.reverse, given.column, given.delimiter, given.comparison);
  const TableArguments table = tableOf(separator, keys, false, notationOf(notation));
  addTable(options, table);
  options.output_mode = outputModeOf(output);
  options.threads = threads;
  // Asks for a writable buffer only when sorting in place, so in_place=True with a bytes object or
  // a Run raises here instead of changing memory that Python regards as constant.
  const HeldBytes text(lines, "lines", inPlace);
  MadeBytes run;
  int code = ZUMEDO_OK;
  {
    // The GIL is taken back at the end of this block, on an exception too. That is why `code`
    // lives outside it: checkResult may raise a Python exception, and take creates a Python
    // object.
    const py::gil_scoped_release release;
    const int flags = startsInput ? ZUMEDO_STARTS_INPUT : 0;
    code = inPlace ? zumedo_run_sort_in_place(&options, text.writableData(), text.size(), flags,
                                              &run.bytes)
                   : zumedo_run_sort(&options, text.data(), text.size(), flags, &run.bytes);
  }
  checkResult(code);
  return run.take();
}

unsigned long long runEntries(py::handle run) {
  const HeldBytes bytes(run, "run");
  unsigned long long entries = 0;
  int code = ZUMEDO_OK;
  {
    const py::gil_scoped_release release;
    code = zumedo_run_entries(bytes.data(), bytes.size(), &entries);
  }
  checkResult(code);
  return entries;
}

// `quantiles` is already a C++ copy of the Python sequence, so it can be read without the GIL.
py::object sampleRun(py::handle run, const std::vector<double>& quantiles) {
  const HeldBytes bytes(run, "run");
  MadeBytes sample;
  int code = ZUMEDO_OK;
  {
    const py::gil_scoped_release release;
    code = zumedo_run_sample(bytes.data(), bytes.size(), quantiles.data(), quantiles.size(),
                             &sample.bytes);
  }
  checkResult(code);
  return sample.take();
}

py::tuple cutRun(py::handle run, py::handle bounds) {
  const HeldBytes bytes(run, "run");
  const HeldBytes limits(bounds, "bounds");
  // The bounds' header alone tells how many pieces there are: the cut itself runs without the
  // GIL.
  unsigned long long count = 0;
  checkResult(zumedo_run_entries(limits.data(), limits.size(), &count));
  // Both vectors are sized before the cut, one slot more than there are bounds: 2 bounds give 3
  // slots, for the entries up to bound 0, those after it up to bound 1, and the rest. With no
  // bounds there is one piece.
  std::vector<MadeBytes> pieces(count + 1);
  std::vector<zumedo_bytes*> made(count + 1, nullptr);
  int code = ZUMEDO_OK;
  {
    const py::gil_scoped_release release;
    code = zumedo_run_cut(bytes.data(), bytes.size(), limits.data(), limits.size(), made.data(),
                          made.size());
  }
  // Ownership is taken before the code is checked, so that pieces made before a failure are freed
  // when checkResult throws.
  for (std::size_t j = 0; j < made.size(); ++j) pieces[j].bytes = made[j];
  checkResult(code);
  py::tuple out(pieces.size());
  // If a take throws midway, the pieces not yet taken are still owned by `pieces`, and the others
  // by the tuple.
  for (std::size_t j = 0; j < pieces.size(); ++j) out[j] = pieces[j].take();
  return out;
}

// The pointers go to the library in the order of the sequence, on which the order of equal entries
// rests. An empty sequence is not refused here; it reaches the library as a count of 0.
py::object mergeRuns(py::handle runs) {
  HeldRuns held;
  holdRuns(runs, held);
  MadeBytes merged;
  int code = ZUMEDO_OK;
  {
    const py::gil_scoped_release release;
    code = zumedo_runs_merge(held.data.data(), held.sizes.data(), held.data.size(), &merged.bytes);
  }
  checkResult(code);
  return merged.take();
}

py::object writeRuns(py::handle runs, py::handle fd, bool startsOutput) {
  HeldRuns held;
  holdRuns(runs, held);
  const int flags = startsOutput ? ZUMEDO_STARTS_OUTPUT : 0;
  if (fd.is_none()) {
    MadeBytes output;
    int code = ZUMEDO_OK;
    {
      const py::gil_scoped_release release;
      code = zumedo_runs_write(held.data.data(), held.sizes.data(), held.data.size(), flags,
                               &output.bytes);
    }
    checkResult(code);
    // Output is copied into a bytes object, unlike a run, which is handed over without a copy.
    return output.copy();
  }
  if (!PyLong_Check(fd.ptr()))
    throw py::type_error(std::string("fd must be an int or None, not ") +
                         Py_TYPE(fd.ptr())->tp_name);
  const int descriptor = fd.cast<int>();
  // The library reports the OS error through this variable, because errno itself may change while
  // the GIL is taken back.
  int error = 0;
  int code = ZUMEDO_OK;
  {
    const py::gil_scoped_release release;
    code = zumedo_runs_write_fd(held.data.data(), held.sizes.data(), held.data.size(), flags,
                                descriptor, &error);
  }
  // Restores errno so that Python picks the matching subclass of OSError, such as BrokenPipeError
  // for EPIPE. A write error without an OS error falls through to checkResult.
  if (code == ZUMEDO_ERROR_WRITE && error != 0) {
    errno = error;
    PyErr_SetFromErrno(PyExc_OSError);
    raisePending();
  }
  checkResult(code);
  return py::none();
}

}  // namespace

void addRunCalls(py::module_& m) {
  m.attr("RUN_FORMAT_VERSION") = ZUMEDO_RUN_FORMAT_VERSION;
  // The unique_ptr holder must match what MadeBytes::take casts. No constructor is bound, so
  // Python code gets a Run only from these calls.
  py::class_<MadeBytes, std::unique_ptr<MadeBytes>>(m, "Run", py::buffer_protocol(),
                                                    "The bytes of a run, read as a buffer;\n"
                                                    "bytes(run) copies them, and a run pickles "
                                                    "as its bytes.")
      .def_buffer([](MadeBytes& run) {
        // One dimension of unsigned bytes with a stride of 1. The last argument marks the buffer
        // read-only, which is what makes the const_cast acceptable: a request for a writable view
        // is refused.
        return py::buffer_info(const_cast<char*>(zumedo_bytes_data(run.bytes)), 1, "B", 1,
                               {static_cast<py::ssize_t>(run.size())}, {1}, true);
      })
      .def("__len__", &MadeBytes::size)
      .def("__bytes__", &MadeBytes::copy)
      .def("__reduce_ex__", [](py::object self, int protocol) {
        // With protocol 5 the bytes may go out of band, as distributed sends them.
        const py::object builtins = py::module_::import("builtins");
        // PickleBuffer wraps the run's memory without copying it, while older protocols cannot
        // pickle one and get a bytes copy.
        const py::object bytes = protocol >= 5
                                     ? py::module_::import("pickle").attr("PickleBuffer")(self)
                                     : self.attr("__bytes__")();
        // Unpickling calls bytes(...), so the other side receives a plain bytes object and not a
        // Run. The run calls take either, since they read their arguments as buffers.
        return py::make_tuple(builtins.attr("bytes"), py::make_tuple(bytes));
      });
  m.def("sort_run", &sortRun,
        "sort_run(lines: bytes-like, notation: str = 'utf8', *, reverse: bool = False, column: "
        "int | None = None, delimiter: str | bytes | None = None, separator: str | bytes | None "
        "= None, keys: int | str | Sequence[int | str] | None = None, output: str = 'all', "
        "starts_input: bool = True, threads: int = 1, in_place: bool = False, ignore_case: bool "
        "= False, ignore_accents: bool = False, ignore_punctuation: bool = False, numeric: bool "
        "= False, reverse_letters: bool = False) -> Run\n\n"
        "The lines of the buffer `lines` sorted into a run (a buffer of bytes) that sample_run,\n"
        "cut_run, merge_runs and write_runs take. `notation`, `reverse`, `column` and\n"
        "`delimiter` as for sort_key. `separator` and `keys` order the lines of a table by their\n"
        "fields, as in sort_key. `output` is the output mode: 'all', 'unique_first' (-u),\n"
        "'counted' (-k) or 'unique_all' (-v). `starts_input`: the buffer begins the input, so\n"
        "that a byte-order mark at its start is kept for the output. `threads`: the threads\n"
        "that sort it. `in_place`: `lines` is a writable buffer that the sort may change, which\n"
        "spares a copy of it. `ignore_case`, `ignore_accents`, `ignore_punctuation` and\n"
        "`numeric`, `reverse_letters`: the comparison's options, as for sort_key.",
        py::arg("lines"), py::arg("notation") = "utf8", py::kw_only(), py::arg("reverse") = false,
        py::arg("column") = py::none(), py::arg("delimiter") = py::none(),
        py::arg("separator") = py::none(), py::arg("keys") = py::none(), py::arg("output") = "all",
        py::arg("starts_input") = true, py::arg("threads") = 1u, py::arg("in_place") = false,
        py::arg("ignore_case") = false, py::arg("ignore_accents") = false,
        py::arg("ignore_punctuation") = false, py::arg("numeric") = false,
        py::arg("reverse_letters") = false);
  m.def("run_entries", &runEntries,
        "run_entries(run: bytes-like) -> int\n\nThe entries of `run`: lines, or groups.",
        py::arg("run"));
  m.def("sample_run", &sampleRun,
        "sample_run(run: bytes-like, quantiles: Sequence[float]) -> Run\n\n"
        "The entries of `run` at the `quantiles` given (each from 0 to 1), as a run.",
        py::arg("run"), py::arg("quantiles"));
  m.def("cut_run", &cutRun,
        "cut_run(run: bytes-like, bounds: bytes-like) -> tuple[Run, ...]\n\n"
        "`run` cut at the entries of the run `bounds` into one piece more than it has entries:\n"
        "piece j holds the entries after bound j - 1 and up to bound j.",
        py::arg("run"), py::arg("bounds"));
  m.def("merge_runs", &mergeRuns,
        "merge_runs(runs: Sequence[bytes-like]) -> Run\n\n"
        "The `runs` merged into one run; equal entries keep the order of the runs.",
        py::arg("runs"));
  m.def("write_runs", &writeRuns,
        "write_runs(runs: Sequence[bytes-like], fd: int | None = None, *, starts_output: bool = "
        "True) -> bytes | None\n\n"
        "The `runs` merged and written as the program writes its output with their options: as\n"
        "bytes, or to the file descriptor `fd`. Unless `starts_output`, the bytes continue an\n"
        "output begun by an earlier part (no byte-order mark).",
        py::arg("runs"), py::arg("fd") = py::none(), py::kw_only(),
        py::arg("starts_output") = true);
}

}  // namespace zumedo_python
