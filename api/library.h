// SPDX-License-Identifier: MIT
// What the files of the C library share: the bytes it makes, and the checks and conversions of
// the options and texts that its calls are given.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/settings.h"
#include "zumedo/zumedo.h"

struct zumedo_bytes {
  std::string bytes;
};

namespace zumedo::library {

// ZUMEDO_OK, or the code of options that are no options of this library.
int checkOptions(const zumedo_options* options);

// A run's settings; the merging modes take no column, as in the program.
zumedo::RunSettings settingsOf(const zumedo_options& options);

// The text of a call's pointer and size; a null pointer is allowed only for an empty text.
std::string_view textOf(const char* data, std::size_t size);
bool validText(const char* data, std::size_t size);

// Bytes that a call gives its caller, who frees them with zumedo_bytes_free.
zumedo_bytes* newBytes(std::string&& bytes);

}  // namespace zumedo::library
