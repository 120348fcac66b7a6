// SPDX-License-Identifier: MIT
// The byte-order mark that editors put at the start of a UTF-8 file.
#pragma once

#include <string_view>

namespace zumedo {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace zumedo
