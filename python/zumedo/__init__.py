# SPDX-License-Identifier: MIT
"""Esperanto alphabetical order with the zumedo library.

Everything here comes from the extension module zumedo._zumedo; zumedo.dask sorts and counts
Dask bags of lines.
"""
from . import _zumedo
from ._zumedo import (KEY_VERSION, NOTATIONS, __version__, _check_result, compare, from_caret,
                      sort_key, sort_lines, to_caret)

__doc__ = _zumedo.__doc__
__all__ = ["KEY_VERSION", "NOTATIONS", "compare", "from_caret", "sort_key", "sort_lines",
           "to_caret"]
