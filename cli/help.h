// SPDX-License-Identifier: MIT
// The help text.
#pragma once

#include <string_view>

namespace zumedo {

// A newline, then the nineteen lines of usage.
extern const std::string_view helpText;

// Writes the help text to standard output and ends the process with `status`.
[[noreturn]] void showHelp(int status);

}  // namespace zumedo
