// SPDX-License-Identifier: MIT
// Temporary files for the runs: where they go, how they are made so that none is left behind,
// and what is reported when one fails.
#pragma once

#include <string>

#include "base/fd.h"
#include "base/settings.h"

namespace zumedo {

// Where the runs go: the settings' folder, else $TMPDIR when set and not empty, else /tmp.
std::string temporaryFolderOf(const RunSettings& settings);

// A new temporary file in `folder`, created with O_EXCL and mode 0600 and removed from the
// folder at once, so that it goes when it is closed, however the process ends. Throws
// TemporaryFailure (Create) when it cannot be made.
FileDescriptor createTemporaryFile(const std::string& folder);

// What went wrong with a temporary file, and its OS error.
enum class TemporaryStep { Create, Write, Read };
struct TemporaryFailure {
  TemporaryStep step;
  int error;
};

// Throws TemporaryFailure{step, error}.
[[noreturn]] void failTemporary(TemporaryStep step, int error);

}  // namespace zumedo
