// SPDX-License-Identifier: MIT
// The command's run over the library's sortInput and checkInput: the input (standard input,
// a named file, or several through cli/file_feed.h), the output (cli/output_file.h), the line
// of --progress, and the report of how the run ended.
#include "cli/run.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "cli/fail.h"
#include "cli/file_feed.h"
#include "cli/output_file.h"
#include "cli/progress_line.h"
#include "base/fd.h"
#include "notation/to_notation.h"
#include "run/check_run.h"
#include "run/merge_run.h"
#include "run/sort_run.h"

namespace zumedo {

namespace {

// `feed`: the thread that read several files, if any.
int reportRead(const CommandLine& command, const FileFeed* feed, int error) {
  // Three sources of a failed read are told apart here. No named input means standard input, and a
  // null feed means that the one named file was read directly. With a feed, an error it met itself
  // is reported with its own file and error number. Otherwise `error` comes from the run's side,
  // and the file the feed was at is named.
  if (command.inputs.empty()) return reportReadStandardInput(error);
  if (feed == nullptr) return reportReadFile(command.inputs[0].name, error);
  if (feed->failedError != 0)
    return reportReadFile(command.inputs[feed->failedInput].name, feed->failedError);
  return reportReadFile(command.inputs[feed->current.load()].name, error);
}

// Reads at most one input, the first named file or descriptor 0, and returns 0 for input in order
// and 1 for disorder under CheckMode::Quiet. Failures are looked at before `inOrder`, so a check
// that broke off is not taken for a verdict.
int runCheck(CommandLine& command) {
  const bool named = !command.inputs.empty();
  const char* const name = named ? command.inputs[0].name : nullptr;
  const CheckOutcome outcome =
      checkInput(named ? command.inputs[0].file.get() : 0, command.settings);
  if (named) command.inputs[0].file.reset();
  if (outcome.failure == RunFailure::Read) return reportRead(command, nullptr, outcome.error);
  if (outcome.failure == RunFailure::UnterminatedQuote)
    return reportUnterminatedQuote(name, outcome.lineNumber);
  if (outcome.failure != RunFailure::None) {
    assert(outcome.failure == RunFailure::Memory && "a check fails only to read or for memory");
    return reportMemory(0, outcome.lineNumber);
  }
  // Noted before the verdict, so it comes out for ordered and disordered input alike, and under
  // CheckMode::Quiet too.
  if (outcome.sawUtf8Letters) noteUtf8Letters();
  if (outcome.inOrder) return 0;
  if (command.check == CheckMode::Quiet) return 1;
  return reportDisorder(name, outcome.lineNumber, outcome.line);
}

// The lines of a named file, read again, a last one without its end included; 0 when it
// cannot be read.
std::uint64_t linesOfFile(const char* name, char lineEnd) {
  const FileDescriptor file(::open(name, O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return 0;
  std::uint64_t lines = 0;
  // Starting from `lineEnd` makes an empty file count 0 lines. For "a\nb" with newline as the end,
  // one end is counted and `last` is 'b', which gives 2.
  char last = lineEnd;
  char buffer[1 << 16];
  for (ssize_t n; (n = readSome(file.get(), buffer, sizeof buffer)) > 0;) {
    lines += static_cast<std::uint64_t>(std::count(buffer, buffer + n, lineEnd));
    last = buffer[n - 1];
  }
  return lines + (last != lineEnd ? 1 : 0);
}

// The line that --to cannot write, by its number in the input, named in its file: of several
// files, the one where the lines before it end, read again.
int reportUnfitLine(const CommandLine& command, std::uint64_t number) {
  const std::string_view notation = notationName(command.settings.targetNotation);
  if (command.inputs.empty()) return reportUnfit(nullptr, number, notation);
  std::size_t file = 0;
  for (; file + 1 < command.inputs.size(); ++file) {
    const std::uint64_t lines = linesOfFile(command.inputs[file].name, command.settings.lineEnd);
    if (number <= lines) break;
    number -= lines;
  }
  return reportUnfit(command.inputs[file].name, number, notation);
}

// --merge: the named files (or standard input), each read on its own, merged in one pass.
int runMerge(CommandLine& command) {
  OutputFile file;
  if (command.outputName != nullptr) {
    // The output is opened before an input is read, so a name that cannot be created ends the run
    // before any merging.
    if (const int error = openOutput(command.outputName, file); error != 0)
      return reportCreate(command.outputName, error);
  }
  std::vector<int> fds;
  // The descriptors are only borrowed: `command.inputs` still owns them and must keep them open
  // until mergeInputs returns. They stand in the order of the inputs, which is what lets
  // `failedInput` serve as an index into `command.inputs` below.
  for (const NamedInput& input : command.inputs) fds.push_back(input.file.get());
  if (fds.empty()) fds.push_back(0);
  RunOutcome outcome;
  try {
    OutputBuffer out = makeOutput(file.fd);
    outcome = mergeInputs(fds, command.settings, out);
  } catch (const std::bad_alloc&) {
    // A fresh outcome, so that the report starts from default counts with only the failure set.
    outcome = RunOutcome{};
    outcome.failure = RunFailure::Memory;
  }
  for (NamedInput& input : command.inputs) input.file.reset();
  if (outcome.failure == RunFailure::None) {
    // The output counts as written only once finishOutput succeeds. Its error turns a good merge
    // into a write failure, which the switch below then reports.
    if (const int error = finishOutput(file); error != 0) {
      outcome.failure = RunFailure::Write;
      outcome.error = error;
    }
  } else {
    abandonOutput(file);
  }
  const char* const name =
      command.inputs.empty() ? nullptr : command.inputs[outcome.failedInput].name;
  switch (outcome.failure) {
    case RunFailure::None: break;
    case RunFailure::Read:
      return name != nullptr ? reportReadFile(name, outcome.error)
                             : reportReadStandardInput(outcome.error);
    case RunFailure::Write: return reportWrite(outcome.error);
    case RunFailure::Memory: return reportMemory(outcome.entriesStored, outcome.linesStored);
    case RunFailure::Unfit:
      // Here the line number is used as it stands, with the name of the input that failed. runSort
      // instead has to find the file through reportUnfitLine.
      return reportUnfit(name, outcome.unfitLine, notationName(command.settings.targetNotation));
    case RunFailure::Disorder:
      return reportDisorder(name, outcome.unfitLine, outcome.disorderedLine);
    case RunFailure::UnterminatedQuote: break;  // --merge takes no CSV
    case RunFailure::TooManyEntries:
    case RunFailure::Temporary: return reportMemory(outcome.entriesStored, outcome.linesStored);
  }
  if (outcome.sawUtf8Letters) noteUtf8Letters();
  return 0;
}

// The bytes of the named files, where all are regular files; else 0, not known.
std::uint64_t inputSizeOf(const CommandLine& command) {
  const auto sizeOf = [](int fd) -> std::uint64_t {
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    return static_cast<std::uint64_t>(st.st_size);
  };
  if (command.inputs.empty()) return sizeOf(0);
  std::uint64_t size = 0;
  for (const NamedInput& input : command.inputs) {
    const std::uint64_t bytes = sizeOf(input.file.get());
    // One file of unknown size makes the whole unknown, since a sum without it would be too small.
    if (bytes == 0) return 0;
    size += bytes;
  }
  return size;
}

// Sorts from a single descriptor whatever the number of inputs: 0 for standard input, the file's
// own for one name, the feed's reading end for several. The order after the sort matters: the
// progress line and the feed are stopped, the feed's error is taken over, and only then is the
// output finished or abandoned, before any message is written.
int runSort(CommandLine& command) {
  OutputFile file;
  if (command.outputName != nullptr) {
    if (const int error = openOutput(command.outputName, file); error != 0)
      return reportCreate(command.outputName, error);
  }
  // Measured before the files go to the feed, which closes each once it is copied.
  const std::uint64_t inputSize = command.progress ? inputSizeOf(command) : 0;
  FileFeed feed;
  int inputFd = 0;
  if (command.inputs.size() == 1) {
    inputFd = command.inputs[0].file.get();
  } else if (command.inputs.size() > 1) {
    // The feed has to know the line end, the table layout and the header count before startFeed,
    // which is given nothing else but the files.
    feed.lineEnd = command.settings.lineEnd;
    feed.table = command.settings.table;
    feed.headerRecords = command.settings.headerRecords;
    if (const int error = startFeed(feed, command.inputs); error != 0) {
      abandonOutput(file);
      return reportReadFile(command.inputs[0].name, error);
    }
    inputFd = feed.readFd.get();
  }
  RunOutcome outcome;
  ProgressLine progress;
  // A copy, because `progress` lives only as long as this call: a pointer to it must not stay
  // behind in `command.settings`. If the progress line does not start, the copy keeps the setting
  // it came with.
  RunSettings settings = command.settings;
  if (command.progress && startProgressLine(progress, inputSize))
    settings.progress = &progress.progress;
  try {
    OutputBuffer out = makeOutput(file.fd);
    outcome = sortInput(inputFd, settings, out);
  } catch (const std::bad_alloc&) {
    outcome = RunOutcome{};
    outcome.failure = RunFailure::Memory;
  }
  // Reached after a bad_alloc as well, so the line is stopped before a failure message is written
  // and before `progress` goes out of scope.
  stopProgressLine(progress);
  if (command.inputs.size() > 1) {
    stopFeed(feed);
    // A feed that failed overrides whatever the sort returned, even success: the sort may have
    // ordered only the part that reached it, and that output must be abandoned instead of
    // finished. reportRead takes the error number from the feed, so `outcome.error` need not be
    // set.
    if (feed.failedError != 0) outcome.failure = RunFailure::Read;
  } else if (command.inputs.size() == 1) {
    command.inputs[0].file.reset();
  }
  if (outcome.failure == RunFailure::None) {
    if (const int error = finishOutput(file); error != 0) {
      outcome.failure = RunFailure::Write;
      outcome.error = error;
    }
  } else {
    abandonOutput(file);
  }
  switch (outcome.failure) {
    case RunFailure::None: break;
    case RunFailure::Read:
      // The feed is passed only when it was started, as reportRead takes a null one to mean the
      // single named file.
      return reportRead(command, command.inputs.size() > 1 ? &feed : nullptr, outcome.error);
    case RunFailure::Write: return reportWrite(outcome.error);
    case RunFailure::Memory: return reportMemory(outcome.entriesStored, outcome.linesStored);
    case RunFailure::TooManyEntries: return reportTooManyLines();
    case RunFailure::Unfit: return reportUnfitLine(command, outcome.unfitLine);
    case RunFailure::Disorder: break;  // only of --merge
    case RunFailure::UnterminatedQuote: {
      const char* name = nullptr;
      if (command.inputs.size() == 1) name = command.inputs[0].name;
      if (command.inputs.size() > 1) name = command.inputs[feed.current.load()].name;
      return reportUnterminatedQuote(name, outcome.recordLine);
    }
    case RunFailure::Temporary:
      return reportTemporary(outcome.temporaryStep, outcome.temporaryFolder, outcome.error);
  }
  if (outcome.sawUtf8Letters) noteUtf8Letters();
  return 0;
}

}  // namespace

// A check takes precedence over --merge and opens no output file. The command line is not const
// because the runs close its input files.
int runCommand(CommandLine& command) {
  if (command.check != CheckMode::None) return runCheck(command);
  return command.merge ? runMerge(command) : runSort(command);
}

}  // namespace zumedo
