# SPDX-License-Identifier: MIT
"""Esperanto alphabetical order with the zumedo library.

Everything here comes from the extension module zumedo._zumedo; zumedo.dask sorts and counts
Dask bags of lines. sort_run, sample_run, cut_run, merge_runs and write_runs spread one sort over
processes: each sorts its share of the lines into a run (bytes), and the runs are cut at common
bounds and merged into the parts of the output.
"""
from . import _zumedo
from ._zumedo import (KEY_VERSION, NOTATIONS, RUN_FORMAT_VERSION, Run, __version__,
                      _check_result, compare, cut_run, from_caret, merge_runs, run_entries,
                      sample_run, sort_key, sort_lines, sort_run, to_caret, write_runs)

__doc__ = _zumedo.__doc__
__all__ = ["KEY_VERSION", "NOTATIONS", "RUN_FORMAT_VERSION", "Run", "compare", "cut_run",
           "from_caret", "merge_runs", "run_entries", "sample_run", "sort_key", "sort_lines",
           "sort_run", "to_caret", "write_runs"]
