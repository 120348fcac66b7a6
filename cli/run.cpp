// The command's run over the library's sortInput.
#include "cli/run.h"

#include <new>
#include <unistd.h>

#include "cli/fail.h"
#include "store/input.h"

namespace zumedo {

int runSort(int inputFd, const char* inputName, const RunSettings& settings) {
  RunOutcome outcome;
  try {
    OutputBuffer out = makeOutput(1);
    outcome = sortInput(inputFd, settings, out);
  } catch (const std::bad_alloc&) {
    outcome = RunOutcome{RunFailure::Memory, 0, 0, 0};
  }
  ::close(inputFd);
  switch (outcome.failure) {
    case RunFailure::None: return 0;
    case RunFailure::Read:
      return inputName != nullptr ? reportReadFile(inputName, outcome.error)
                                  : reportReadStandardInput(outcome.error);
    case RunFailure::Write: return reportWrite(outcome.error);
    case RunFailure::Memory: return reportMemory(outcome.entriesStored, outcome.linesStored);
  }
  return 0;
}

}  // namespace zumedo
