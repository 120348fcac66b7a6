// SPDX-License-Identifier: MIT
// The output file: written as a new file in its folder, put on the disk and renamed over it
// once everything is written, so that the input may be the output file itself and a failure
// leaves it as it was. The new file takes the owner and group (where the process may give
// them), the permission bits and the extended attributes, ACLs among them, of the one it
// replaces. An output that is standard output itself, or exists and is not a regular file (a
// FIFO, a device), is written directly.
//
// A file that the process may not write is refused, as one that cannot be opened for writing,
// whatever its folder allows. A file with other names (hard links), or in a folder that takes
// no new file, is written in place instead, so that every name shows the sorted lines: its
// bytes are written over once the whole input is read, and cut to the output's length at the
// end. That cannot be atomic: a failure while writing leaves the file part new and part old.
#pragma once

#include <string>
#include <sys/stat.h>

namespace zumedo {

struct OutputFile {
  int fd = 1;
  bool replaces = false;  // a new file is renamed over `path` at the end; else fd is written
  bool unnamed = false;   // the new file has no name until it is complete
  bool inPlace = false;   // fd writes over `path` itself, cut to length at the end
  std::string temporary;  // the new file's name while it has one
  std::string path;       // the file replaced
  bool existed = false;   // `path` is a file, of `old`
  struct stat old {};
};

// Opens the output named on the command line; the OS error when it cannot be created.
int openOutput(const char* name, OutputFile& file);

// Puts the written file in the place of the one it replaces; the OS error of what failed, or 0.
int finishOutput(OutputFile& file);

// Removes the new file after a failure; the output named stays as it was.
void abandonOutput(OutputFile& file);

}  // namespace zumedo
