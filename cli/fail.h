// The fatal conditions of a run, one reporter each: it writes its message and ends the process.
//
// The messages of a failed open, a failed read and lack of memory go to standard output; when
// even that write fails, the status stays the one of the failure. A failed write of standard
// output is reported on standard error.
#pragma once

namespace zumedo {

[[noreturn]] void failOpen(const char* name, int error);
[[noreturn]] void failReadStandardInput(int error);
[[noreturn]] void failReadFile(const char* name, int error);
[[noreturn]] void failWrite(int error);
// Shows the run counters as they stand; status 1.
[[noreturn]] void failMemory();

}  // namespace zumedo
