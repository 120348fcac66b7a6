// SPDX-License-Identifier: MIT
// Making the temporary files of the runs.
#include "spill/temporary_file.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace zumedo {

void failTemporary(TemporaryStep step, int error) { throw TemporaryFailure{step, error}; }

std::string temporaryFolderOf(const RunSettings& settings) {
  if (!settings.temporaryFolder.empty()) return settings.temporaryFolder;
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && *folder != '\0' ? std::string(folder) : std::string("/tmp");
}

int createTemporaryFile(const std::string& folder) {
  std::string path = folder;
  if (path.empty() || path.back() != '/') path += '/';
  path += "zumedo-XXXXXX";
  // The signals that end the process wait until the file has no name any more, so that none
  // can leave it behind. (mkostemp opens with O_EXCL and mode 0600.)
  sigset_t ending;
  sigset_t before;
  sigemptyset(&ending);
  sigaddset(&ending, SIGINT);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &ending, &before);
  const int fd = ::mkostemp(path.data(), O_CLOEXEC);
  int error = fd < 0 ? errno : 0;
  if (fd >= 0 && ::unlink(path.c_str()) != 0) {
    error = errno;
    ::close(fd);
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (error != 0) {
    errno = error;
    return -1;
  }
  return fd;
}

}  // namespace zumedo
