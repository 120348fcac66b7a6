// SPDX-License-Identifier: MIT
// The command's failure messages. failOpen ends the process, as it comes before any run; each
// report function writes its message and returns the exit status that goes with it.
//
// The messages of a failed open, a failed read and lack of memory go to standard output; when
// even that write fails, the status stays the one of the failure. A failed write of standard
// output is reported on standard error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "spill/temporary_file.h"

namespace zumedo {

[[noreturn]] void failOpen(const char* name, int error);
// The output file cannot be created.
int reportCreate(const char* name, int error);
int reportReadStandardInput(int error);
int reportReadFile(const char* name, int error);
int reportWrite(int error);
// Shows what the run had stored when memory ran out; status 1.
int reportMemory(std::uint64_t entriesStored, std::uint64_t linesStored);
// A temporary file in `folder` cannot be created, written or read, on standard error; the
// status is the OS error.
int reportTemporary(TemporaryStep step, const std::string& folder, int error);
// More lines (or groups) than a run can sort; status EOVERFLOW.
int reportTooManyLines();
// The first line out of order, on standard error; status 1. `name` is null for standard input.
int reportDisorder(const char* name, std::uint64_t lineNumber, std::string_view line);
// The notation of --to cannot hold the line, on standard error; status 1. `name` is null for
// standard input.
int reportUnfit(const char* name, std::uint64_t lineNumber, std::string_view notation);
// The input of --csv ends inside the quotes of the record that begins at `lineNumber`, on
// standard error; status 1. `name` is null for standard input.
int reportUnterminatedQuote(const char* name, std::uint64_t lineNumber);
// On standard error: the input holds UTF-8 letters and no notation was chosen.
void noteUtf8Letters();

}  // namespace zumedo
