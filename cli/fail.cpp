// SPDX-License-Identifier: MIT
// The failure messages, written with plain writes so that a failing stream cannot hold them.
#include "cli/fail.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "base/fd.h"

namespace zumedo {

namespace {

// A message that cannot be written has nowhere else to go: the status still tells.
void writeMessage(int fd, const std::string& message) {
  writeWhole(fd, message.data(), message.size());
}

// `prefix` has to end with an opening quote, since the closing one is added here along with the
// exclamation mark. `error` comes back unchanged so that a caller can return it as the exit
// status; it must be nonzero, or the failure would end as success.
int writeWithName(const char* prefix, const char* name, int error) {
  writeMessage(1, std::string(prefix) + name + "\"!\n");
  return error;
}

}  // namespace

// _Exit runs no destructors or atexit handlers and flushes no stdio buffers. The message doesn't
// depend on them, having gone straight to the descriptor. A missing file (ENOENT, 2) gives status
// 2.
void failOpen(const char* name, int error) {
  std::_Exit(writeWithName("\nNe eblas malfermi la dosieron \"", name, error));
}

int reportCreate(const char* name, int error) {
  return writeWithName("\nNe eblas krei la dosieron \"", name, error);
}

int reportReadFile(const char* name, int error) {
  return writeWithName("\nNe eblas legi la dosieron \"", name, error);
}

int reportReadStandardInput(int error) {
  writeMessage(1, "\nNe eblas legi la norman enigon!\n");
  return error;
}

int reportWrite(int error) {
  writeMessage(2, "\nNe eblas skribi la eligon!\n");
  return error;
}

int reportMemory(std::uint64_t entriesStored, std::uint64_t linesStored) {
  // The fixed text takes 34 characters and two 64-bit counts at most 20 digits each, so 74 and the
  // ending NUL fit in 96. Longer wording has to keep within that.
  char message[96];
  const int n = std::snprintf(message, sizeof message,
                              "Memoro mankas. kapvortoj=%" PRIu64 " vortoj=%" PRIu64 "\n",
                              entriesStored, linesStored);
  // snprintf returns a negative number on failure, which becomes an empty message instead of a
  // huge length.
  writeMessage(1, std::string(message, n > 0 ? static_cast<std::size_t>(n) : 0));
  return 1;
}

int reportTemporary(TemporaryStep step, const std::string& folder, int error) {
  // The last branch takes every step other than Create and Write, so a new TemporaryStep would be
  // reported as a failed read until it gets a word of its own.
  const char* const doing = step == TemporaryStep::Create  ? "krei"
                            : step == TemporaryStep::Write ? "skribi"
                                                           : "legi";
  writeMessage(
      2, std::string("\nNe eblas ") + doing + " provizoran dosieron en \"" + folder + "\"!\n");
  // An `error` of 0 becomes 1, so that a failed step without an OS error still gives a failing
  // status.
  return error != 0 ? error : 1;
}

// The limit in the text is 2^32 - 1, written out by hand; it has to change together with the limit
// of the run.
int reportTooManyLines() {
  writeMessage(1, "\nTro da linioj: zumedo ordigas ne pli ol 4294967295 liniojn!\n");
  return EOVERFLOW;
}

int reportDisorder(const char* name, std::uint64_t lineNumber, std::string_view line) {
  std::string message = name != nullptr ? "\nMalordo en la dosiero \"" + std::string(name) + "\""
                                        : std::string("\nMalordo en la norma enigo");
  message += ", linio " + std::to_string(lineNumber) + ": ";
  // Appended by its length, so the view needs no ending NUL and a NUL inside the line is kept.
  message.append(line);
  message += '\n';
  writeMessage(2, message);
  return 1;
}

int reportUnfit(const char* name, std::uint64_t lineNumber, std::string_view notation) {
  std::string message = "\nLa notacio ";
  message.append(notation);
  message += " ne povas skribi la linion " + std::to_string(lineNumber) + " de ";
  // The null test comes before std::string(name), which must not be given a null pointer.
  message += name != nullptr ? "la dosiero \"" + std::string(name) + "\"" : "la norma enigo";
  message += "!\n";
  writeMessage(2, message);
  return 1;
}

int reportUnterminatedQuote(const char* name, std::uint64_t lineNumber) {
  std::string message = name != nullptr
                            ? "\nNefermita citilo en la dosiero \"" + std::string(name) + "\""
                            : std::string("\nNefermita citilo en la norma enigo");
  message += ", registro ekde linio " + std::to_string(lineNumber) + "\n";
  writeMessage(2, message);
  return 1;
}

// Returns no status, unlike the reports above: this is a hint and doesn't make the run fail.
void noteUtf8Letters() {
  writeMessage(2,
               "Konsilo: la enigo enhavas literojn kun supersigno en UTF-8; "
               "uzu -e por ordigi ilin.\n");
}

}  // namespace zumedo
