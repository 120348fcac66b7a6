// SPDX-License-Identifier: MIT
// The command's run over the library's sortInput and checkInput.
//
// Several named files are one input: a thread copies them, one after the other, into a pipe
// that the run reads, and ends a file whose last byte is not a newline with one.
//
// An output file is written as a new file in its folder, put on the disk and renamed over it
// once everything is written, so that the input may be the output file itself and a failure
// leaves it as it was. The new file takes the owner and group (where the process may give
// them), the permission bits and the extended attributes, ACLs among them, of the one it
// replaces. An output that is standard output itself, or exists and is not a regular file (a
// FIFO, a device), is written directly.
#include "cli/run.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

#include "cli/fail.h"
#include "cli/progress_line.h"
#include "run/sort_run.h"
#include "run/check_run.h"

namespace zumedo {

namespace {

// --- Signals

// The signals that end the process and that a run may be sent: from a terminal, kill, a
// closed session.
sigset_t endingSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

// Holds the ending signals back on this thread for as long as it lives; one that comes
// meanwhile takes effect when it ends.
class HeldSignals {
 public:
  HeldSignals() {
    const sigset_t ending = endingSignals();
    pthread_sigmask(SIG_BLOCK, &ending, &before_);
  }
  ~HeldSignals() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
  sigset_t before_;
};

// Where the file system has no unnamed files, the new output file has its name all through
// the run, which holding the signals back that long would make deaf to Ctrl-C: an ending
// signal removes the file first and then ends the process as it would have.
std::atomic<const char*> removedOnSignal{nullptr};
constexpr int kRemovingSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction signalActionsBefore[3];

extern "C" void removeAndEnd(int signal) {
  if (const char* name = removedOnSignal.load()) ::unlink(name);
  // SA_RESETHAND has put the default action back, and SA_NODEFER lets it come at once.
  ::raise(signal);
}

// Called with the signals held back, once `name` is a file.
void removeOnSignal(const std::string& name) {
  static_assert(std::atomic<const char*>::is_always_lock_free);
  removedOnSignal.store(name.c_str());
  struct sigaction action {};
  action.sa_handler = removeAndEnd;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND | SA_NODEFER;
  for (int i = 0; i < 3; ++i) {
    ::sigaction(kRemovingSignals[i], nullptr, &signalActionsBefore[i]);
    // A signal the process was started to ignore (nohup) stays ignored.
    if (signalActionsBefore[i].sa_handler != SIG_IGN)
      ::sigaction(kRemovingSignals[i], &action, nullptr);
  }
}

// Called with the signals held back, once the file has its final name or none.
void stopRemovingOnSignal() {
  for (int i = 0; i < 3; ++i) ::sigaction(kRemovingSignals[i], &signalActionsBefore[i], nullptr);
  removedOnSignal.store(nullptr);
}

// --- Several input files

// The bytes one splice or read of the files moves at most.
constexpr std::size_t kFeedBytes = 1 << 20;

// The named files, read one after the other on a thread into a pipe that the run reads.
struct FileFeed {
  std::vector<NamedInput> inputs;
  int readFd = -1;   // the run's end of the pipe
  int writeFd = -1;  // the thread's end
  std::thread thread;
  std::mutex mutex;
  bool runEnded = false;  // under `mutex`: the run has stopped reading, readFd is closing
  std::atomic<std::size_t> current{0};  // the file being copied
  // The file that could not be read, and the OS error; failedError 0: none.
  std::size_t failedInput = 0;
  int failedError = 0;
};

// How one file went into the pipe.
struct Copied {
  std::uint64_t bytes = 0;
  char last = '\n';       // its last byte, when it has any
  int readError = 0;      // the OS error of a failed read of the file
  bool runEnded = false;  // the pipe has no reader any more
};

bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// A regular file goes into the pipe by splice, without a copy through the process; true when
// it did (or failed to read), false when the file system cannot splice.
bool spliceInto(int in, int out, Copied& copied) {
  for (;;) {
    const ssize_t n =
        ::splice(in, nullptr, out, nullptr, kFeedBytes, SPLICE_F_MOVE | SPLICE_F_MORE);
    if (n > 0) {
      copied.bytes += static_cast<std::uint64_t>(n);
      continue;
    }
    if (n == 0) break;
    if (errno == EINTR) continue;
    if (errno == EPIPE) {
      copied.runEnded = true;
      return true;
    }
    if ((errno == EINVAL || errno == ENOSYS) && copied.bytes == 0) return false;
    copied.readError = errno;
    return true;
  }
  if (copied.bytes == 0) return true;
  const off_t end = ::lseek(in, 0, SEEK_CUR);
  ssize_t n = -1;
  while (end > 0 && (n = ::pread(in, &copied.last, 1, end - 1)) < 0 && errno == EINTR) {
  }
  if (n != 1) copied.readError = n < 0 ? errno : EIO;
  return true;
}

Copied copyInto(int in, int out, std::unique_ptr<char[]>& buffer) {
  Copied copied;
  struct stat st;
  if (::fstat(in, &st) == 0 && S_ISREG(st.st_mode) && spliceInto(in, out, copied)) return copied;
  if (!buffer) buffer.reset(new (std::nothrow) char[kFeedBytes]);
  if (!buffer) {
    copied.readError = ENOMEM;
    return copied;
  }
  for (;;) {
    const ssize_t n = ::read(in, buffer.get(), kFeedBytes);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      copied.readError = errno;
      return copied;
    }
    if (n == 0) return copied;
    if (!writeAll(out, buffer.get(), static_cast<std::size_t>(n))) {
      copied.runEnded = true;
      return copied;
    }
    copied.bytes += static_cast<std::uint64_t>(n);
    copied.last = buffer[static_cast<std::size_t>(n) - 1];
  }
}

// A file could not be read: the run must fail too, and before it writes anything, which it does
// only once the pipe ends. The run's descriptor is made a copy of the write end, which no read
// can take, and one more byte wakes a read already waiting in the pipe, so that the run's next
// read fails.
void failRun(FileFeed& feed, std::size_t input, int error) {
  feed.failedInput = input;
  feed.failedError = error;
  {
    const std::lock_guard<std::mutex> lock(feed.mutex);
    if (feed.runEnded) return;
    ::dup2(feed.writeFd, feed.readFd);
  }
  writeAll(feed.writeFd, "\n", 1);
}

void feedFiles(FileFeed& feed) {
  // An ending signal goes to another thread (the run's own may hold them back for a moment),
  // and a run that stops reading gives EPIPE rather than SIGPIPE.
  sigset_t held = endingSignals();
  sigaddset(&held, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &held, nullptr);
  std::unique_ptr<char[]> buffer;
  for (std::size_t i = 0; i < feed.inputs.size(); ++i) {
    feed.current.store(i);
    const Copied copied = copyInto(feed.inputs[i].fd, feed.writeFd, buffer);
    if (copied.readError != 0) {
      failRun(feed, i, copied.readError);
      break;
    }
    if (copied.runEnded) break;
    // A last line without a newline ends with its file.
    if (copied.bytes > 0 && copied.last != '\n' && !writeAll(feed.writeFd, "\n", 1)) break;
    ::close(feed.inputs[i].fd);
    feed.inputs[i].fd = -1;
  }
  for (NamedInput& input : feed.inputs)
    if (input.fd >= 0) ::close(input.fd);
  ::close(feed.writeFd);
}

// Starts the thread; the OS error when the pipe or the thread cannot be had, or 0.
int startFeed(FileFeed& feed, const std::vector<NamedInput>& inputs) {
  feed.inputs = inputs;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return errno;
  feed.readFd = ends[0];
  feed.writeFd = ends[1];
  // A larger pipe takes fewer switches between the threads; the default size also works.
  ::fcntl(feed.writeFd, F_SETPIPE_SZ, static_cast<int>(kFeedBytes));
  try {
    feed.thread = std::thread(feedFiles, std::ref(feed));
  } catch (const std::system_error& failure) {
    ::close(feed.readFd);
    ::close(feed.writeFd);
    return failure.code().value() != 0 ? failure.code().value() : EAGAIN;
  }
  return 0;
}

// After the run: closes its end of the pipe, which ends a copy that waits for room in it, and
// waits for the thread.
void stopFeed(FileFeed& feed) {
  {
    const std::lock_guard<std::mutex> lock(feed.mutex);
    feed.runEnded = true;
  }
  ::close(feed.readFd);
  feed.thread.join();
}

// --- The output file

struct OutputFile {
  int fd = 1;
  bool replaces = false;  // a new file is renamed over `path` at the end; else fd is written
  bool unnamed = false;   // the new file has no name until it is complete
  std::string temporary;  // the new file's name while it has one
  std::string path;       // the file replaced
  bool existed = false;   // `path` is a file, of `old`
  struct stat old {};
};

// The folder of a path, with a slash at its end ("" for the working folder).
std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The file that a dangling symbolic link leads to, through any links after it: the output
// file is made there, and the link stays. 0, or the OS error.
int followDanglingLink(std::string& path) {
  for (int hops = 0;; ++hops) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return 0;
    if (hops == 40) return ELOOP;
    std::string target(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 64, '\0');
    for (;;) {
      const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
      if (n < 0) return errno;
      if (static_cast<std::size_t>(n) < target.size()) {
        target.resize(static_cast<std::size_t>(n));
        break;
      }
      target.resize(target.size() * 2);
    }
    path = !target.empty() && target[0] == '/' ? target : folderOf(path) + target;
  }
}

// Whether /proc reaches the unnamed file, to give it a name at the end.
bool procReaches(int fd) {
  struct stat viaProc;
  struct stat direct;
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  return ::stat(link.c_str(), &viaProc) == 0 && ::fstat(fd, &direct) == 0 &&
         viaProc.st_dev == direct.st_dev && viaProc.st_ino == direct.st_ino;
}

// Whether an extended attribute that cannot be set is one the new file may go without: one
// the process may not set (trusted.*, security.* under a security module) or that the file
// system does not hold.
bool attributeLeftOut(int error) {
  return error == EPERM || error == EACCES || error == ENOTSUP || error == EOPNOTSUPP ||
         error == EINVAL;
}

// The extended attributes of `from`, ACLs among them, on the new file; the OS error of a
// failure, or 0.
int copyAttributes(const std::string& from, int to) {
  std::vector<char> names;
  for (;;) {
    const ssize_t size = ::listxattr(from.c_str(), nullptr, 0);
    if (size < 0) return errno == ENOTSUP || errno == EOPNOTSUPP ? 0 : errno;
    if (size == 0) return 0;
    names.resize(static_cast<std::size_t>(size));
    const ssize_t got = ::listxattr(from.c_str(), names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<std::size_t>(got));
      break;
    }
    if (errno != ERANGE) return errno;
  }
  std::vector<char> value;
  for (std::size_t at = 0; at < names.size();) {
    const char* name = names.data() + at;
    at += std::strlen(name) + 1;
    ssize_t got = -1;
    for (;;) {
      const ssize_t size = ::getxattr(from.c_str(), name, nullptr, 0);
      if (size < 0) break;
      value.resize(static_cast<std::size_t>(size));
      got = ::getxattr(from.c_str(), name, value.data(), value.size());
      if (got >= 0 || errno != ERANGE) break;
    }
    if (got < 0) {
      if (errno == ENODATA || attributeLeftOut(errno)) continue;
      return errno;
    }
    if (::fsetxattr(to, name, value.data(), static_cast<std::size_t>(got), 0) != 0 &&
        !attributeLeftOut(errno))
      return errno;
  }
  return 0;
}

// The owner, group, permission bits and extended attributes of the replaced file on the new
// one, or the permission bits a new file gets; the OS error of a failure, or 0. A set-user-ID
// or set-group-ID bit stays only with the owner or group it was set for. This comes after the
// writes, which take those bits and file capabilities away.
int takeAttributes(const OutputFile& file) {
  const struct stat& st = file.old;
  if (!file.existed) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return ::fchmod(file.fd, 0666 & ~mask) == 0 ? 0 : errno;
  }
  mode_t mode = st.st_mode & 07777;
  if (::fchown(file.fd, st.st_uid, st.st_gid) != 0 &&
      ::fchown(file.fd, static_cast<uid_t>(-1), st.st_gid) != 0) {
    // Neither may be given: the new file has the process's own.
  }
  struct stat now;
  if (::fstat(file.fd, &now) != 0) return errno;
  if (now.st_uid != st.st_uid) mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
  if (now.st_gid != st.st_gid) mode &= ~static_cast<mode_t>(S_ISGID);
  if (::fchmod(file.fd, mode) != 0) return errno;
  return copyAttributes(file.path, file.fd);
}

// Removes the new file's name, with the signals held back.
void removeTemporary(OutputFile& file) {
  if (file.temporary.empty()) return;
  const HeldSignals held;
  ::unlink(file.temporary.c_str());
  if (!file.unnamed) stopRemovingOnSignal();
  file.temporary.clear();
}

// Opens the output named on the command line; the OS error when it cannot be created.
int openOutput(const char* name, OutputFile& file) {
  file.path = name;
  struct stat st;
  const bool exists = ::stat(name, &st) == 0;
  const int statError = exists ? 0 : errno;
  // The file standard output is already, such as /dev/stdout, a redirection for append:
  // written there, as standard output is.
  struct stat out;
  if (exists && ::fstat(1, &out) == 0 && out.st_dev == st.st_dev && out.st_ino == st.st_ino) {
    file.fd = 1;
    return 0;
  }
  if (exists && !S_ISREG(st.st_mode)) {
    file.fd = ::open(name, O_WRONLY | O_CLOEXEC);
    return file.fd < 0 ? errno : 0;
  }
  // A symbolic link stays one: the file it leads to is replaced, or made.
  if (exists) {
    if (char* real = ::realpath(name, nullptr)) {
      file.path = real;
      std::free(real);
    }
  } else if (statError == ENOENT) {
    if (const int error = followDanglingLink(file.path); error != 0) return error;
  } else {
    return statError;  // a loop of links, a name under a file, a folder that cannot be searched
  }
  // The new file is made without a name where the file system allows it and /proc can name
  // it at the end, so that a signal or a crash cannot leave it behind; it is named only once
  // it is complete.
  const std::string folder = folderOf(file.path);
  file.temporary = folder + ".zumedo-XXXXXX";
  file.fd = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (file.fd >= 0 && !procReaches(file.fd)) {
    ::close(file.fd);
    file.fd = -1;
  }
  file.unnamed = file.fd >= 0;
  if (file.unnamed) {
    file.temporary.clear();
  } else {
    const HeldSignals held;
    file.fd = ::mkostemp(file.temporary.data(), O_CLOEXEC);
    if (file.fd >= 0) removeOnSignal(file.temporary);
  }
  if (file.fd < 0) {
    const int error = errno;
    file.temporary.clear();
    return error;
  }
  file.replaces = true;
  file.existed = exists;
  if (exists) file.old = st;
  return 0;
}

// Gives the complete unnamed file a new name of its own in its folder, in `file.temporary`;
// the OS error of a failure, or 0. Called with the signals held back.
int nameUnnamed(OutputFile& file) {
  const std::string link = "/proc/self/fd/" + std::to_string(file.fd);
  const std::string pattern = folderOf(file.path) + ".zumedo-XXXXXX";
  for (int attempt = 0; attempt < 100; ++attempt) {
    // A name that no file has: made, then given up, then taken by the link (or tried again).
    file.temporary = pattern;
    const int placeholder = ::mkostemp(file.temporary.data(), O_CLOEXEC);
    if (placeholder < 0) {
      const int error = errno;
      file.temporary.clear();
      return error;
    }
    ::close(placeholder);
    ::unlink(file.temporary.c_str());
    if (::linkat(AT_FDCWD, link.c_str(), AT_FDCWD, file.temporary.c_str(), AT_SYMLINK_FOLLOW) == 0)
      return 0;
    int error = errno;
    // Without /proc, a process that may search any folder can link the file itself.
    if (error != EEXIST &&
        ::linkat(file.fd, "", AT_FDCWD, file.temporary.c_str(), AT_EMPTY_PATH) == 0)
      return 0;
    if (error != EEXIST) {
      file.temporary.clear();  // nothing to remove
      return error;
    }
  }
  file.temporary.clear();
  return EEXIST;
}

// Puts the rename of the new file on the disk: the OS error of a failure, or 0. A folder that
// cannot be opened for it, or a file system that cannot sync one, is no failure.
int syncFolder(const std::string& path) {
  const std::string folder = folderOf(path);
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  int error = ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS ? 0 : errno;
  ::close(fd);
  return error;
}

// Closes the output and puts the new file in place; the OS error of a failure, or 0. Some file
// systems report a failed write only when the file is synced or closed, standard output too.
// A standard output that was never open, with nothing written to it, is no failure.
int finishOutput(OutputFile& file) {
  if (!file.replaces) {
    if (::close(file.fd) == 0 || errno == EINTR) return 0;
    return file.fd == 1 && errno == EBADF ? 0 : errno;
  }
  int error = takeAttributes(file);
  if (error == 0 && ::fsync(file.fd) != 0) error = errno;
  {
    // From the moment the new file has a name to the rename, no signal ends the process.
    const HeldSignals held;
    if (error == 0 && file.unnamed) error = nameUnnamed(file);
    if (::close(file.fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(file.temporary.c_str(), file.path.c_str()) != 0) error = errno;
    if (error != 0 && !file.temporary.empty()) ::unlink(file.temporary.c_str());
    if (!file.unnamed) stopRemovingOnSignal();
    file.temporary.clear();
  }
  if (error != 0) return error;
  return syncFolder(file.path);
}

// Removes the new file after a failure; the output named stays as it was.
void abandonOutput(OutputFile& file) {
  if (!file.replaces) return;
  ::close(file.fd);
  removeTemporary(file);
}

// --- The runs

// `feed`: the thread that read several files, if any.
int reportRead(const CommandLine& line, const FileFeed* feed, int error) {
  if (line.inputs.empty()) return reportReadStandardInput(error);
  if (feed == nullptr) return reportReadFile(line.inputs[0].name, error);
  if (feed->failedError != 0)
    return reportReadFile(line.inputs[feed->failedInput].name, feed->failedError);
  return reportReadFile(line.inputs[feed->current.load()].name, error);
}

int runCheck(const CommandLine& line) {
  const NamedInput input = line.inputs.empty() ? NamedInput{0, nullptr} : line.inputs[0];
  const CheckOutcome outcome = checkInput(input.fd, line.settings);
  ::close(input.fd);
  switch (outcome.failure) {
    case RunFailure::None: break;
    case RunFailure::Read: return reportRead(line, nullptr, outcome.error);
    case RunFailure::Write:
    case RunFailure::Temporary:
    case RunFailure::TooManyEntries:
    case RunFailure::Memory: return reportMemory(0, outcome.lineNumber);
  }
  if (outcome.sawUtf8Letters) noteUtf8Letters();
  if (outcome.inOrder) return 0;
  if (line.check == CheckMode::Quiet) return 1;
  return reportDisorder(input.name, outcome.lineNumber, outcome.line);
}

// The bytes of the named files, where all are regular files; else 0, not known.
std::uint64_t inputSizeOf(const CommandLine& line) {
  const auto sizeOf = [](int fd) -> std::uint64_t {
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    return static_cast<std::uint64_t>(st.st_size);
  };
  if (line.inputs.empty()) return sizeOf(0);
  std::uint64_t size = 0;
  for (const NamedInput& input : line.inputs) {
    const std::uint64_t bytes = sizeOf(input.fd);
    if (bytes == 0) return 0;
    size += bytes;
  }
  return size;
}

int runSort(const CommandLine& line) {
  OutputFile file;
  if (line.outputName != nullptr) {
    if (const int error = openOutput(line.outputName, file); error != 0)
      return reportCreate(line.outputName, error);
  }
  FileFeed feed;
  int inputFd = 0;
  if (line.inputs.size() == 1) {
    inputFd = line.inputs[0].fd;
  } else if (line.inputs.size() > 1) {
    if (const int error = startFeed(feed, line.inputs); error != 0) {
      abandonOutput(file);
      return reportReadFile(line.inputs[0].name, error);
    }
    inputFd = feed.readFd;
  }
  RunOutcome outcome;
  ProgressLine progress;
  RunSettings settings = line.settings;
  if (line.progress && startProgressLine(progress, inputSizeOf(line)))
    settings.progress = &progress.progress;
  try {
    OutputBuffer out = makeOutput(file.fd);
    outcome = sortInput(inputFd, settings, out);
  } catch (const std::bad_alloc&) {
    outcome = RunOutcome{};
    outcome.failure = RunFailure::Memory;
  }
  stopProgressLine(progress);
  if (line.inputs.size() > 1) {
    stopFeed(feed);
    if (feed.failedError != 0) outcome.failure = RunFailure::Read;
  } else {
    ::close(inputFd);
  }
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
    case RunFailure::Read:
      return reportRead(line, line.inputs.size() > 1 ? &feed : nullptr, outcome.error);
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
