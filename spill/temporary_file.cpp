// SPDX-License-Identifier: MIT
// Making the temporary files of the runs.
#include "spill/temporary_file.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "base/held_signals.h"

namespace zumedo {

void failTemporary(TemporaryStep step, int error) { throw TemporaryFailure{step, error}; }

std::string temporaryFolderOf(const RunSettings& settings) {
  if (!settings.temporaryFolder.empty()) return settings.temporaryFolder;
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && *folder != '\0' ? std::string(folder) : std::string("/tmp");
}

FileDescriptor createTemporaryFile(const std::string& folder) {
  std::string path = folder;
  if (path.empty() || path.back() != '/') path += '/';
  path += "zumedo-XXXXXX";
  int error = 0;
  FileDescriptor file;
  {
    // The signals that end the process wait until the file has no name any more, so that none
    // can leave it behind. (mkostemp opens with O_EXCL and mode 0600.)
    const HeldSignals held;
    file.reset(::mkostemp(path.data(), O_CLOEXEC));
    if (!file.valid()) {
      error = errno;
    } else if (::unlink(path.c_str()) != 0) {
      error = errno;
      file.reset();
    }
  }
  if (error != 0) failTemporary(TemporaryStep::Create, error);
  return file;
}

}  // namespace zumedo
