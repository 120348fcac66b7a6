// SPDX-License-Identifier: MIT
// Copying several named files into the run's pipe on a thread.
#include "cli/file_feed.h"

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

#include "cli/signals.h"
#include "read/records.h"

namespace zumedo {

namespace {

// The bytes one splice or read of the files moves at most.
constexpr std::size_t kFeedBytes = 1 << 20;

// How one file went into the pipe.
struct Copied {
  std::uint64_t bytes = 0;
  char last = '\n';       // its last byte, when it has any
  int readError = 0;      // the OS error of a failed read of the file
  bool runEnded = false;  // the pipe has no reader any more
};

// A regular file goes into the pipe by splice, without a copy through the process; true when
// it did (or failed to read), false when the file system cannot splice.
bool spliceInto(int in, int out, Copied& copied) {
  for (;;) {
    const ssize_t n = spliceSome(in, out, kFeedBytes, SPLICE_F_MOVE | SPLICE_F_MORE);
    if (n > 0) {
      copied.bytes += static_cast<std::uint64_t>(n);
      continue;
    }
    if (n == 0) break;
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
  const ssize_t n = end > 0 ? preadSome(in, &copied.last, 1, end - 1) : -1;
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
    const ssize_t n = readSome(in, buffer.get(), kFeedBytes);
    if (n < 0) {
      copied.readError = errno;
      return copied;
    }
    if (n == 0) return copied;
    if (writeWhole(out, buffer.get(), static_cast<std::size_t>(n)) != 0) {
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
    ::dup2(feed.writeFd.get(), feed.readFd.get());
  }
  writeWhole(feed.writeFd.get(), "\n", 1);
}

void feedFiles(FileFeed& feed) {
  // An ending signal goes to another thread (the run's own may hold them back for a moment),
  // and a run that stops reading gives EPIPE rather than SIGPIPE.
  sigset_t held = endingSignals();
  sigaddset(&held, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &held, nullptr);
  std::unique_ptr<char[]> buffer;
  for (std::size_t i = 0; i < feed.files.size(); ++i) {
    feed.current.store(i);
    // A later file's header is left out: the first file's stands for them all.
    if (i > 0 && feed.headerRecords > 0) {
      std::string header;
      RunSettings settings;
      settings.table = feed.table;
      settings.headerRecords = feed.headerRecords;
      settings.lineEnd = feed.lineEnd;
      if (const int error = takeHeader(feed.files[i].get(), settings, header); error != 0) {
        failRun(feed, i, error);
        break;
      }
    }
    const Copied copied = copyInto(feed.files[i].get(), feed.writeFd.get(), buffer);
    if (copied.readError != 0) {
      failRun(feed, i, copied.readError);
      break;
    }
    if (copied.runEnded) break;
    // A last line without its end ends with its file.
    if (copied.bytes > 0 && copied.last != feed.lineEnd &&
        writeWhole(feed.writeFd.get(), &feed.lineEnd, 1) != 0)
      break;
    feed.files[i].reset();
  }
  for (FileDescriptor& file : feed.files) file.reset();
  feed.writeFd.reset();  // the end of the input, for the run
}

}  // namespace

int startFeed(FileFeed& feed, std::vector<NamedInput>& inputs) {
  for (NamedInput& input : inputs) feed.files.push_back(std::move(input.file));
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return errno;
  feed.readFd.reset(ends[0]);
  feed.writeFd.reset(ends[1]);
  // A larger pipe takes fewer switches between the threads; the default size also works.
  ::fcntl(feed.writeFd.get(), F_SETPIPE_SZ, static_cast<int>(kFeedBytes));
  try {
    feed.thread = std::thread(feedFiles, std::ref(feed));
  } catch (const std::system_error& failure) {
    feed.readFd.reset();
    feed.writeFd.reset();
    return failure.code().value() != 0 ? failure.code().value() : EAGAIN;
  }
  return 0;
}

void stopFeed(FileFeed& feed) {
  {
    const std::lock_guard<std::mutex> lock(feed.mutex);
    feed.runEnded = true;
  }
  feed.readFd.reset();
  feed.thread.join();
}

}  // namespace zumedo
