// The failure messages, written with plain writes so that a failing stream cannot hold them.
#include "cli/fail.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "store/entries.h"

namespace zumedo {

namespace {

void writeMessage(int fd, const std::string& message) {
  const char* data = message.data();
  std::size_t size = message.size();
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

[[noreturn]] void failWithName(const char* prefix, const char* name, int error) {
  writeMessage(1, std::string(prefix) + name + "\"!\n");
  std::_Exit(error);
}

}  // namespace

void failOpen(const char* name, int error) {
  failWithName("\nNe eblas malfermi la dosieron \"", name, error);
}

void failReadFile(const char* name, int error) {
  failWithName("\nNe eblas legi la dosieron \"", name, error);
}

void failReadStandardInput(int error) {
  writeMessage(1, "\nNe eblas legi la norman enigon!\n");
  std::_Exit(error);
}

void failWrite(int error) {
  writeMessage(2, "\nNe eblas skribi la eligon!\n");
  std::_Exit(error);
}

void failMemory() {
  char message[96];
  const int n = std::snprintf(message, sizeof message, "Memoro mankas. kapvortoj=%" PRId64
                              " vortoj=%" PRId64 "\n", headwordCount, wordCount);
  writeMessage(1, std::string(message, n > 0 ? static_cast<std::size_t>(n) : 0));
  std::_Exit(1);
}

}  // namespace zumedo
