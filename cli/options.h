// The command line: option groups, the settings they give, and the input file.
#pragma once

#include "store/entries.h"

namespace zumedo {

struct CommandLine {
  RunSettings settings;
  int inputFd = 0;                    // standard input unless a file is named
  const char* inputName = nullptr;    // the argument that named the file, if any
};

// Reads the arguments in order. Opens each named file in turn, closing the
// one named before; ends the process with a message when one cannot be opened, and with the
// help text for -?, -h, --help (status 0) and an unknown option letter (status 2).
CommandLine parseCommandLine(int argc, char** argv);

// The 0-based column of a column number as the option gives it: the number minus one, or 0
// (no column key) for a number of 1 or less.
long long columnFromNumber(long long number);

}  // namespace zumedo
