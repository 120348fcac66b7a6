// Option groups: "-" or "/" followed by letters, a column number or a delimiter.
#include "cli/options.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "cli/fail.h"
#include "cli/help.h"
#include "collation/weights.h"

namespace zumedo {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the digits at `text`, saturating at LLONG_MAX.
long long readDigits(const char* text) {
  long long value = 0;
  for (; isDigit(*text); ++text) {
    const int digit = *text - '0';
    value = value > (LLONG_MAX - digit) / 10 ? LLONG_MAX : value * 10 + digit;
  }
  return value;
}

// After "+": spaces or tabs, one sign, then the digits.
long long readSignedNumber(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  const long long value = readDigits(text);
  return negative ? -value : value;
}

void openInput(CommandLine& line, const char* name) {
  const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) failOpen(name, errno);
  if (line.inputName != nullptr) ::close(line.inputFd);
  line.inputFd = fd;
  line.inputName = name;
}

void readOptionGroup(CommandLine& line, const char* group) {
  RunSettings& s = line.settings;
  for (std::size_t pos = 0; group[pos + 1] != '\0' && group[pos + 1] != ' ';) {
    ++pos;
    switch (toLowerAscii(static_cast<unsigned char>(group[pos]))) {
      case 's': s.sortMode = SortMode::Caret; break;
      case 'f': s.sortMode = SortMode::Fox; break;
      case 'a': s.sortMode = SortMode::Ascii; break;
      case 'x': s.sortMode = SortMode::XConvention; break;
      case 'e': s.sortMode = SortMode::Utf8; break;
      case 'l': s.sortMode = SortMode::Latin3; break;
      case 'i': s.reverse = true; break;
      case 'k': s.outputMode = OutputMode::Counted; break;
      case 'u': s.outputMode = OutputMode::UniqueFirst; break;
      case 'v': s.outputMode = OutputMode::UniqueAll; break;
      case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9':
        s.columnOffset = columnFromNumber(readDigits(group + pos));
        return;
      case '+':
        s.columnOffset = columnFromNumber(readSignedNumber(group + pos + 1));
        return;
      case 'd':
        s.keyDelimiter = group[pos + 1] == '\0' ? ' ' : static_cast<unsigned char>(group[pos + 1]);
        return;
      case '?':
      case 'h':
        showHelp(0);
      default:
        showHelp(2);
    }
  }
}

}  // namespace

long long columnFromNumber(long long number) { return number > 1 ? number - 1 : 0; }

CommandLine parseCommandLine(int argc, char** argv) {
  CommandLine line;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--help") == 0) showHelp(0);
    if (arg[0] == '-' || arg[0] == '/') {
      readOptionGroup(line, arg);
    } else {
      openInput(line, arg);
    }
  }
  if (line.settings.outputMode != OutputMode::AllLines) line.settings.columnOffset = 0;
  return line;
}

}  // namespace zumedo
