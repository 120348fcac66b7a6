// SPDX-License-Identifier: MIT
// The marks of --debug: under a line written, a line that shows which of its characters the
// comparison read.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/settings.h"

namespace zumedo {

// The line of marks that --debug writes under a text written from the caret form `caret`:
// a ^ under each character of its key, from the column on to the delimiter or the first
// control byte, which end the comparison (with the keys of a `table`, under each key's text
// up to its first control byte), a space (a TAB under a TAB) under each other character
// before the last ^, after `prefix` columns; "^ malplena sxlosilo" where every key is empty. A
// caret pair counts as the characters it is written as in `written`, the notation of the
// output.
void appendKeyMarks(SortMode mode, SortMode written, std::string_view caret, long long columnOffset,
                    unsigned char delimiter, const TableLayout* table, std::size_t prefix,
                    std::string& marks);

}  // namespace zumedo
