// SPDX-License-Identifier: MIT
// The command line: option groups, long options, the settings they give, and the input files.
#pragma once

#include <vector>

#include "base/fd.h"
#include "base/settings.h"

namespace zumedo {

enum class CheckMode { None, Report, Quiet };

// A file named on the command line, open for reading.
struct NamedInput {
  FileDescriptor file;
  const char* name = nullptr;  // the argument that named it
};

struct CommandLine {
  RunSettings settings;
  std::vector<NamedInput> inputs;     // the files named, in order; none: standard input
  const char* outputName = nullptr;   // --output=FILE; null for standard output
  CheckMode check = CheckMode::None;  // --check, --check=quiet
  bool notationGiven = false;         // one of -s -x -f -e -l -a
  bool threadsGiven = false;          // --parallel=N
  bool progress = false;              // --progress
  bool merge = false;                 // --merge: the inputs are sorted already
  bool columnGiven = false;           // -nn or -+nn
  bool delimiterGiven = false;        // -d
};

// Reads the arguments in order, then opens every named file, in order; ends the process with a
// message when one cannot be opened, with the help text for -?, -h, --help (status 0) and for
// an unknown option letter or long option, a bad value of --key, --header or --field-separator,
// -nn, -+nn or -d with --key, --check with an output file, with more than one file, with
// --merge or with --headings, --headings=FORMAT with a FORMAT that does not hold exactly one %s
// and no other % but %%, and --to with -a (status 2), and with the version for --version.
// After "--" every argument names a file.
CommandLine parseCommandLine(int argc, char** argv);

}  // namespace zumedo
