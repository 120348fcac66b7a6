// SPDX-License-Identifier: MIT
// Sorted runs held in memory as one byte string each, for callers that move runs between
// processes (the library's run calls): a buffer of lines sorted into a run, records taken at
// quantiles of a run, a run cut at bounds, and runs merged into a run or into the output.
//
// A held run is a header of kHeldRunHeaderBytes bytes and the records of run_file.h:
//   "ZMRN"  format version (1 byte)  flags (1 byte)  sort mode  output mode  delimiter
//   reverse  comparison options  (1 byte, 0)  column offset (8 bytes)  entries (8 bytes)
//   separator size (0: blanks)  (1 byte, 0)  key count  (1 byte, 0)  separator (4 bytes)
//   keys (16 times: first field, last field (4 bytes each), descending (1 byte))  (12 bytes, 0)
// with the numbers little-endian, flag 1 for a run whose input began with a byte-order mark
// (only the first piece of a cut keeps it), and the settings that ordered it: runs merge or
// cut only with runs of the same settings. The comparison options are bits: 1 ignoreCase,
// 2 ignoreAccents, 4 ignorePunctuation, 8 numeric; 0 without them. Any other change of these
// bytes, or of the order of the records (version 2: the order of sort key version 3), raises
// the version (3: the keys of a table).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/settings.h"
#include "write/output_buffer.h"

namespace zumedo {

constexpr std::size_t kHeldRunHeaderBytes = 192;
constexpr unsigned char kHeldRunVersion = 3;

// A held run read back: the settings of its order, its flag and its records.
struct HeldRun {
  RunSettings settings;
  bool byteOrderMark = false;
  std::uint64_t entries = 0;
  std::string_view records;
};

// Reads the header of a held run and walks its records; false when `bytes` is no held run of
// this version, or its records are not whole and as many as its header says (a run cut short).
bool readHeldRun(std::string_view bytes, HeldRun& run);

// Whether runs of these settings are in one order and hold records of one kind.
bool sameRunOrder(const RunSettings& a, const RunSettings& b);

// Sorts the lines of [lines, lines + size) into a held run, as the program sorts its input's
// lines: blank lines left out, in the merging modes one entry a group with its count, and when
// `startsInput` the byte-order mark of the first line taken off and flagged. A last line needs
// no newline. The bytes are changed in place. Throws std::bad_alloc and TooManyEntries.
std::string sortIntoHeldRun(const RunSettings& settings, char* lines, std::size_t size,
                            bool startsInput);

// The records of `run` at the quantiles given (each in [0, 1]; record floor(q * entries), the
// last for 1), in the run's order, as a held run of the same settings. Throws
// TemporaryFailure for records cut short and std::bad_alloc.
std::string sampleHeldRun(const HeldRun& run, std::span<const double> quantiles);

// `run` cut at the records of `bounds` (a held run of its settings) into one piece more than
// there are bounds: piece j holds the records after bound j - 1 and up to bound j, so that
// records equal in the order (one group) fall into one piece. Each piece is a held run; the
// first keeps the flag of the byte-order mark. Throws TemporaryFailure and std::bad_alloc.
std::vector<std::string> cutHeldRun(const HeldRun& run, const HeldRun& bounds);

// The runs merged in order into one held run; records equal in the order come in the order of
// the runs. Throws TemporaryFailure and std::bad_alloc.
std::string mergeHeldRuns(std::span<const HeldRun> runs);

// Writes the runs merged in order to `out` in the output mode of their settings, as the
// program writes its output (or, unless `startsOutput`, a later part of it): each text back
// in the notation it came in, the groups of the merging modes once with their counts summed,
// after a byte-order mark when a run is flagged with one. False when a write failed (out.error
// holds the OS error). Throws TemporaryFailure and std::bad_alloc.
bool writeHeldRuns(std::span<const HeldRun> runs, bool startsOutput, OutputBuffer& out);

}  // namespace zumedo
