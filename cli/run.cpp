// SPDX-License-Identifier: MIT
// The command's run over the library's sortInput and checkInput.
//
// An output file is written as a new file in its folder, renamed over it once everything is
// written, so that the input may be the output file itself and a failure leaves it as it was.
// An output that exists and is not a regular file (a FIFO, a device) is written directly.
#include "cli/run.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/fail.h"
#include "store/input.h"

namespace zumedo {

namespace {

// The new output file while it has no name of its own: a signal that ends the process removes
// it first. Signal dispositions are the process's, so this one is too; only the command, never
// the library, sets it. (The runs on disk need nothing of the kind: they have no name.)
char pendingOutput[PATH_MAX + 32];
volatile std::sig_atomic_t havePendingOutput = 0;

extern "C" void removeOutputAndEnd(int signal) {
  if (havePendingOutput != 0) ::unlink(pendingOutput);
  struct sigaction usual {};
  usual.sa_handler = SIG_DFL;
  ::sigaction(signal, &usual, nullptr);
  ::raise(signal);  // delivered when the handler returns: the process ends by the signal
}

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Handles the signals that end the process, but those that it was started ignoring.
void removeOutputOnSignals() {
  for (const int signal : kEndingSignals) {
    struct sigaction before {};
    if (::sigaction(signal, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) continue;
    struct sigaction handler {};
    handler.sa_handler = removeOutputAndEnd;
    sigemptyset(&handler.sa_mask);
    ::sigaction(signal, &handler, nullptr);
  }
}

// Blocks the ending signals while a new file is made and named for the handler.
struct EndingSignalsHeld {
  sigset_t before;
  EndingSignalsHeld() {
    sigset_t ending;
    sigemptyset(&ending);
    for (const int signal : kEndingSignals) sigaddset(&ending, signal);
    ::sigprocmask(SIG_BLOCK, &ending, &before);
  }
  ~EndingSignalsHeld() { ::sigprocmask(SIG_SETMASK, &before, nullptr); }
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;
};

struct OutputFile {
  int fd = 1;
  std::string temporary;  // the new file renamed over `path` at the end; empty: none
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
  file.temporary = folderOf(file.path) + ".zumedo-XXXXXX";
  {
    const bool named = file.temporary.size() < sizeof pendingOutput;
    if (named) removeOutputOnSignals();
    const EndingSignalsHeld held;
    file.fd = ::mkostemp(file.temporary.data(), O_CLOEXEC);
    if (file.fd < 0) {
      const int error = errno;
      file.temporary.clear();
      return error;
    }
    if (named) {
      std::memcpy(pendingOutput, file.temporary.c_str(), file.temporary.size() + 1);
      havePendingOutput = 1;
    }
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
    ::unlink(file.temporary.c_str());
    havePendingOutput = 0;
    file.temporary.clear();
    return error;
  }
  return 0;
}

// Closes the output and puts the new file in place; the OS error of a failure, or 0. Some file
// systems report a failed write only when the file is closed, standard output too. A standard
// output that was never open, with nothing written to it, is no failure.
int finishOutput(OutputFile& file) {
  if (file.temporary.empty()) {
    if (::close(file.fd) == 0 || errno == EINTR) return 0;
    return file.fd == 1 && errno == EBADF ? 0 : errno;
  }
  int error = ::close(file.fd) == 0 ? 0 : errno;
  if (error == 0 && ::rename(file.temporary.c_str(), file.path.c_str()) != 0) error = errno;
  if (error != 0) ::unlink(file.temporary.c_str());
  havePendingOutput = 0;
  return error;
}

// Removes the new file after a failure; the output named stays as it was.
void abandonOutput(OutputFile& file) {
  if (file.temporary.empty()) return;
  ::close(file.fd);
  ::unlink(file.temporary.c_str());
  havePendingOutput = 0;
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
