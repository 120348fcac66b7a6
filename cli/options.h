// SPDX-License-Identifier: MIT
// The command line: option groups, long options, the settings they give, and the input file.
#pragma once

#include "base/settings.h"

namespace zumedo {

enum class CheckMode { None, Report, Quiet };

struct CommandLine {
  RunSettings settings;
  int inputFd = 0;                    // standard input unless a file is named
  const char* inputName = nullptr;    // the argument that named the file, if any
  const char* outputName = nullptr;   // --output=FILE; null for standard output
  CheckMode check = CheckMode::None;  // --check, --check=quiet
  bool notationGiven = false;         // one of -s -x -f -e -l -a
  bool threadsGiven = false;          // --parallel=N
};

// Reads the arguments in order. Opens each named file in turn, closing the one named before;
// ends the process with a message when one cannot be opened, with the help text for -?, -h,
// --help (status 0) and for an unknown option letter or long option (status 2), and with the
// version for --version. After "--" every argument names a file.
CommandLine parseCommandLine(int argc, char** argv);

// The 0-based column of a column number as the option gives it: the number minus one, or 0
// (no column key) for a number of 1 or less.
long long columnFromNumber(long long number);

}  // namespace zumedo
