// SPDX-License-Identifier: MIT
// --merge: inputs that are sorted already, merged in one pass into the output of the full sort,
// in memory bounded by a block an input whatever their size.
#pragma once

#include <vector>

#include "base/settings.h"
#include "run/sort_run.h"
#include "write/output_buffer.h"

namespace zumedo {

// Merges the lines of `inputFds`, each sorted in the order of the settings, in order to `out`
// in the output mode, each text back in the notation of the input (or of --to): what
// sortInput writes for the inputs one after the other, groups and counts of the merging
// modes across inputs included; lines that compare equal come in the order of the inputs,
// then of their lines. Each input is checked as it is read, as checkInput checks it but for
// lines that would merge, which may repeat: the first line out of its input's order stops
// the run with a Disorder failure (and a line that --to cannot hold with an Unfit one) that
// names the input, the line's number and the line, when output has been written already. The
// first input's byte-order mark, in UTF-8, is the input's. Closes nothing.
RunOutcome mergeInputs(const std::vector<int>& inputFds, const RunSettings& settings,
                       OutputBuffer& out);

}  // namespace zumedo
