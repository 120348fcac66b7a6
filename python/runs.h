// SPDX-License-Identifier: MIT
// The run calls of the extension module (runs.cpp), and what they share with the rest of it
// (module.cpp): the options of a call and the exceptions of result codes.
#pragma once

#include <pybind11/pybind11.h>

#include "arguments.h"

namespace zumedo_python {

// The order options of a call, checked as the other calls of the module check them.
struct RunOptions {
  int notation;
  bool reverse;
  long long column;  // 1-based, as the program's -nn; 0: none
  unsigned char delimiter;
  Comparison comparison;
};
RunOptions runOptionsOf(pybind11::handle notation, bool reverse, pybind11::handle column,
                        pybind11::handle delimiter, Comparison comparison);

// Raises the Python exception of a result code of the library; returns on ZUMEDO_OK.
void checkResult(int code);

// Adds sort_run, run_entries, sample_run, cut_run, merge_runs and write_runs to the module.
void addRunCalls(pybind11::module_& m);

}  // namespace zumedo_python
