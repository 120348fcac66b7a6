# SPDX-License-Identifier: MIT
# The types of the extension module zumedo._zumedo (module.cpp and runs.cpp), which the
# package zumedo re-exports.
from typing import Iterable, Literal, Sequence, TypeVar, overload

from _typeshed import ReadableBuffer

# A text: bytes as they are, or a str written in the notation's bytes.
_Text = str | bytes
_TextT = TypeVar("_TextT", bound=str | bytes)
# A notation: one of NOTATIONS, or Python's own spelling of utf8 or latin3 ("utf-8",
# "latin-3", "iso-8859-3"); another name raises ValueError.
_Notation = str
_Output = Literal["all", "unique_first", "counted", "unique_all"]
# What the run calls read: a Run, bytes, or any other buffer of bytes.
_RunBytes = Run | ReadableBuffer
# A key of a table: a field (an int), or a str as the program's --key takes it ("2", "2-3",
# "2:i"); the calls take one or a sequence of them.
_Key = int | str
_Keys = _Key | Sequence[_Key]

__version__: str
KEY_VERSION: int
RUN_FORMAT_VERSION: int
NOTATIONS: tuple[str, ...]

class Run:
    """The bytes of a run, read as a buffer; bytes(run) copies them, and a run pickles as
    its bytes."""
    def __len__(self) -> int: ...
    def __bytes__(self) -> bytes: ...

def sort_key(text: _Text, notation: _Notation = "utf8", *, reverse: bool = False,
             column: int | None = None, delimiter: _Text | None = None,
             separator: _Text | None = None, keys: _Keys | None = None, csv: bool = False,
             ignore_case: bool = False, ignore_accents: bool = False,
             ignore_punctuation: bool = False, numeric: bool = False,
             reverse_letters: bool = False) -> bytes: ...
def compare(a: _Text, b: _Text, notation: _Notation = "utf8", *, reverse: bool = False,
            column: int | None = None, delimiter: _Text | None = None,
            separator: _Text | None = None, keys: _Keys | None = None, csv: bool = False,
            ignore_case: bool = False, ignore_accents: bool = False,
            ignore_punctuation: bool = False, numeric: bool = False,
            reverse_letters: bool = False) -> int: ...
def sort_lines(lines: Iterable[_TextT], notation: _Notation = "utf8", *, reverse: bool = False,
               column: int | None = None, delimiter: _Text | None = None,
               separator: _Text | None = None, keys: _Keys | None = None, csv: bool = False,
               header: int = 0, threads: int | None = None, to: _Notation | None = None,
               ignore_case: bool = False, ignore_accents: bool = False,
               ignore_punctuation: bool = False, numeric: bool = False,
               reverse_letters: bool = False) -> list[_TextT]: ...
@overload
def to_caret(text: str, notation: _Notation = "utf8") -> str: ...
@overload
def to_caret(text: bytes, notation: _Notation = "utf8") -> bytes: ...
@overload
def from_caret(text: str, notation: _Notation = "utf8") -> str: ...
@overload
def from_caret(text: bytes, notation: _Notation = "utf8") -> bytes: ...
def sort_run(lines: ReadableBuffer, notation: _Notation = "utf8", *, reverse: bool = False,
             column: int | None = None, delimiter: _Text | None = None,
             separator: _Text | None = None, keys: _Keys | None = None, output: _Output = "all",
             starts_input: bool = True, threads: int = 1, in_place: bool = False,
             ignore_case: bool = False, ignore_accents: bool = False,
             ignore_punctuation: bool = False, numeric: bool = False,
             reverse_letters: bool = False) -> Run: ...
def run_entries(run: _RunBytes) -> int: ...
def sample_run(run: _RunBytes, quantiles: Sequence[float]) -> Run: ...
def cut_run(run: _RunBytes, bounds: _RunBytes) -> tuple[Run, ...]: ...
def merge_runs(runs: Sequence[_RunBytes]) -> Run: ...
@overload
def write_runs(runs: Sequence[_RunBytes], fd: None = None, *,
               starts_output: bool = True) -> bytes: ...
@overload
def write_runs(runs: Sequence[_RunBytes], fd: int, *, starts_output: bool = True) -> None: ...
def _check_result(code: int) -> None: ...
