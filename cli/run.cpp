// SPDX-License-Identifier: MIT
// The command's run over the library's sortInput and checkInput.
//
// An output file is written as a new file in its folder, renamed over it once everything is
// written, so that the input may be the output file itself and a failure leaves it as it was.
// An output that exists and is not a regular file (a FIFO, a device) is written directly.
#include "cli/run.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/fail.h"
#include "run/sort_run.h"
#include "run/check_run.h"

namespace zumedo {

namespace {

struct OutputFile {
  int fd = 1;
  std::string temporary;  // the new file renamed over `path` at the end; empty: none
  bool unnamed = false;   // the new file has no name until it is complete
  std::string path;
};

// The folder of a path, with a slash at its end ("" for the working folder).
std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Opens the output named on the command line; the OS error when it cannot be created.
int openOutput(const char* name, OutputFile& file) {
  file.path = name;
  struct stat st;
  const bool exists = ::stat(name, &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    file.fd = ::open(name, O_WRONLY | O_CLOEXEC);
    return file.fd < 0 ? errno : 0;
  }
  // A symbolic link stays one: the file it leads to is replaced.
  if (exists) {
    if (char* real = ::realpath(name, nullptr)) {
      file.path = real;
      std::free(real);
    }
  }
  // The new file is made without a name where the file system allows it, so that a signal or
  // a crash cannot leave it behind; it is named only once it is complete.
  const std::string folder = folderOf(file.path);
  file.temporary = folder + ".zumedo-XXXXXX";
  file.fd = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  file.unnamed = file.fd >= 0;
  if (!file.unnamed) file.fd = ::mkostemp(file.temporary.data(), O_CLOEXEC);
  if (file.fd < 0) {
    const int error = errno;
    file.temporary.clear();
    return error;
  }
  // The new file takes the permission bits of the one it replaces, or those a new file gets.
  mode_t mode = 0;
  if (exists) {
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (::fchmod(file.fd, mode) != 0) {
    const int error = errno;
    ::close(file.fd);
    if (!file.unnamed) ::unlink(file.temporary.c_str());
    file.temporary.clear();
    return error;
  }
  return 0;
}

// Gives the complete unnamed file a new name of its own in its folder, in `file.temporary`;
// the OS error of a failure, or 0.
int nameUnnamed(OutputFile& file) {
  const std::string link = "/proc/self/fd/" + std::to_string(file.fd);
  const std::string pattern = file.temporary;
  for (int attempt = 0; attempt < 100; ++attempt) {
    // A name that no file has: made, then given up, then taken by the link (or tried again).
    file.temporary = pattern;
    const int placeholder = ::mkostemp(file.temporary.data(), O_CLOEXEC);
    if (placeholder < 0) return errno;
    ::close(placeholder);
    ::unlink(file.temporary.c_str());
    if (::linkat(AT_FDCWD, link.c_str(), AT_FDCWD, file.temporary.c_str(), AT_SYMLINK_FOLLOW) == 0)
      return 0;
    if (errno != EEXIST) {
      const int error = errno;
      file.temporary.clear();  // nothing to remove
      return error;
    }
  }
  file.temporary.clear();
  return EEXIST;
}

// Closes the output and puts the new file in place; the OS error of a failure, or 0. Some file
// systems report a failed write only when the file is closed, standard output too. A standard
// output that was never open, with nothing written to it, is no failure.
int finishOutput(OutputFile& file) {
  if (file.temporary.empty()) {
    if (::close(file.fd) == 0 || errno == EINTR) return 0;
    return file.fd == 1 && errno == EBADF ? 0 : errno;
  }
  int error = file.unnamed ? nameUnnamed(file) : 0;
  if (::close(file.fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(file.temporary.c_str(), file.path.c_str()) != 0) error = errno;
  if (error != 0) ::unlink(file.temporary.c_str());
  return error;
}

// Removes the new file after a failure; the output named stays as it was.
void abandonOutput(OutputFile& file) {
  if (file.temporary.empty()) return;
  ::close(file.fd);
  if (!file.unnamed) ::unlink(file.temporary.c_str());
}

int reportRead(const CommandLine& line, int error) {
  return line.inputName != nullptr ? reportReadFile(line.inputName, error)
                                   : reportReadStandardInput(error);
}

int runCheck(const CommandLine& line) {
  const CheckOutcome outcome = checkInput(line.inputFd, line.settings);
  ::close(line.inputFd);
  switch (outcome.failure) {
    case RunFailure::None: break;
    case RunFailure::Read: return reportRead(line, outcome.error);
    case RunFailure::Write:
    case RunFailure::Temporary:
    case RunFailure::TooManyEntries:
    case RunFailure::Memory: return reportMemory(0, outcome.lineNumber);
  }
  if (outcome.sawUtf8Letters) noteUtf8Letters();
  if (outcome.inOrder) return 0;
  if (line.check == CheckMode::Quiet) return 1;
  return reportDisorder(line.inputName, outcome.lineNumber, outcome.line);
}

int runSort(const CommandLine& line) {
  OutputFile file;
  if (line.outputName != nullptr) {
    if (const int error = openOutput(line.outputName, file); error != 0)
      return reportCreate(line.outputName, error);
  }
  RunOutcome outcome;
  try {
    OutputBuffer out = makeOutput(file.fd);
    outcome = sortInput(line.inputFd, line.settings, out);
  } catch (const std::bad_alloc&) {
    outcome = RunOutcome{};
    outcome.failure = RunFailure::Memory;
  }
  ::close(line.inputFd);
  if (outcome.failure == RunFailure::None) {
    if (const int error = finishOutput(file); error != 0) {
      outcome.failure = RunFailure::Write;
      outcome.error = error;
    }
  } else {
    abandonOutput(file);
  }
  switch (outcome.failure) {
    case RunFailure::None: break;
    case RunFailure::Read: return reportRead(line, outcome.error);
    case RunFailure::Write: return reportWrite(outcome.error);
    case RunFailure::Memory: return reportMemory(outcome.entriesStored, outcome.linesStored);
    case RunFailure::TooManyEntries: return reportTooManyLines();
    case RunFailure::Temporary:
      return reportTemporary(outcome.temporaryStep, outcome.temporaryFolder, outcome.error);
  }
  if (outcome.sawUtf8Letters) noteUtf8Letters();
  return 0;
}

}  // namespace

int runCommand(const CommandLine& line) {
  return line.check != CheckMode::None ? runCheck(line) : runSort(line);
}

}  // namespace zumedo
