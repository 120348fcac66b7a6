// SPDX-License-Identifier: MIT
// Option groups: "-" or "/" followed by letters, a column number or a delimiter.
#include "cli/options.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include "cli/fail.h"
#include "cli/help.h"
#include "collation/weights.h"
#include "notation/to_notation.h"
#include "write/entry_writer.h"
#include "write/headings.h"
#include "base/threads.h"
#include "zumedo/version.h"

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

void nameInput(CommandLine& command, const char* name) {
  NamedInput input;
  input.name = name;
  command.inputs.push_back(std::move(input));
}

// Every file opens before any is read, so that a name that fails ends the run before anything
// is written.
void openInputs(CommandLine& command) {
  for (NamedInput& input : command.inputs) {
    input.file.reset(::open(input.name, O_RDONLY | O_CLOEXEC));
    if (!input.file.valid()) failOpen(input.name, errno);
  }
}

// The threads of a run when --parallel does not say: the cores the process may run on, at
// most eight, past which the sort of the buckets gains little.
unsigned defaultThreads() {
  cpu_set_t cpus;
  if (::sched_getaffinity(0, sizeof cpus, &cpus) != 0) return 1;
  const int count = CPU_COUNT(&cpus);
  return static_cast<unsigned>(std::clamp(count, 1, 8));
}

// The memory budget when --buffer-size does not say: a quarter of the physical memory, which
// leaves the rest of the machine room, and at most half of what the process's limits on its
// address space and data allow, since the budget counts the stored input and not the code,
// the stacks of the threads or the allocator's own reserves.
std::uint64_t defaultMemoryBudget() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  std::uint64_t budget = pages > 0 && pageSize > 0 ? static_cast<std::uint64_t>(pages) *
                                                         static_cast<std::uint64_t>(pageSize) / 4
                                                   : std::uint64_t{1} << 30;
  for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    struct rlimit limit;
    if (::getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
      budget = std::min<std::uint64_t>(budget, limit.rlim_cur / 2);
  }
  return std::max<std::uint64_t>(budget, 1 << 20);
}

// A size as --buffer-size takes it: digits and one of the suffixes K, M, G (powers of 1024)
// or none (bytes); 0 when the text is anything else, or more than 64 bits hold.
std::uint64_t readSize(const char* text) {
  std::uint64_t value = 0;
  const char* p = text;
  for (; isDigit(*p); ++p) {
    const auto digit = static_cast<std::uint64_t>(*p - '0');
    if (value > (UINT64_MAX - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  if (p == text) return 0;
  int shift = 0;
  switch (*p) {
    case '\0': break;
    case 'K': shift = 10; break;
    case 'M': shift = 20; break;
    case 'G': shift = 30; break;
    default: return 0;
  }
  if (shift != 0 && *++p != '\0') return 0;
  if (value > (UINT64_MAX >> shift)) return 0;
  return value << shift;
}

// A field number of --key: digits alone, from 1 up to what 32 bits hold; 0 when it is anything
// else.
std::uint32_t readFieldNumber(std::string_view text) {
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != text.npos)
    return 0;
  const long long value = readDigits(std::string(text).c_str());
  return value <= UINT32_MAX ? static_cast<std::uint32_t>(value) : 0;
}

// --key=F, --key=F-G, each with ":i" after it for a descending key; false when the value is
// anything else, a field is 0 or G is below F.
bool readFieldKey(std::string_view value, FieldKey& key) {
  key.descending = false;
  if (const std::size_t colon = value.find(':'); colon != value.npos) {
    if (value.substr(colon + 1) != "i") return false;
    key.descending = true;
    value = value.substr(0, colon);
  }
  const std::size_t dash = value.find('-');
  key.first = readFieldNumber(value.substr(0, dash));
  key.last = dash == value.npos ? key.first : readFieldNumber(value.substr(dash + 1));
  return key.first != 0 && key.last >= key.first;
}

// --header=N: digits alone (0: no header).
bool readHeader(const char* value, std::uint64_t& records) {
  if (*value == '\0' || value[std::strspn(value, "0123456789")] != '\0') return false;
  records = static_cast<std::uint64_t>(readDigits(value));
  return true;
}

// --field-separator=C: "tab" or one character, whose size is checked once the notation is known.
bool readSeparator(std::string_view value, TableLayout& table) {
  if (value == "tab") value = "\t";
  if (value.empty() || value.size() > table.separator.size() || value.find('\n') != value.npos)
    return false;
  table.separatorSize = static_cast<std::uint8_t>(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) table.separator[i] = value[i];
  return true;
}

void setNotation(CommandLine& command, SortMode mode) {
  command.settings.sortMode = mode;
  command.notationGiven = true;
}

[[noreturn]] void showVersion() {
  OutputBuffer out;
  out.fd = 1;
  if (!writeBytes(out, "zumedo " ZUMEDO_VERSION "\n")) std::_Exit(reportWrite(out.error));
  std::_Exit(0);
}

// "--name" or "--name=value", whole.
// The long options without a value, and what each sets.
struct Flag {
  std::string_view name;
  void (*set)(CommandLine& command);
};
constexpr Flag kFlags[] = {
    {"progress", [](CommandLine& c) { c.progress = true; }},
    {"debug", [](CommandLine& c) { c.settings.marksKeys = true; }},
    {"merge", [](CommandLine& c) { c.merge = true; }},
    {"zero-terminated", [](CommandLine& c) { c.settings.lineEnd = '\0'; }},
    {"ignore-case", [](CommandLine& c) { c.settings.compare.ignoreCase = true; }},
    {"ignore-accents", [](CommandLine& c) { c.settings.compare.ignoreAccents = true; }},
    {"ignore-punctuation", [](CommandLine& c) { c.settings.compare.ignorePunctuation = true; }},
    {"numeric", [](CommandLine& c) { c.settings.compare.numeric = true; }},
    {"csv", [](CommandLine& c) { c.settings.table.csv = true; }},
    {"header", [](CommandLine& c) { c.settings.headerRecords = 1; }},
    {"reverse-letters", [](CommandLine& c) { c.settings.compare.reverseLetters = true; }},
    {"headings", [](CommandLine& c) { c.settings.writesHeadings = true; }},
    {"check", [](CommandLine& c) { c.check = CheckMode::Report; }},
};

// Takes a long option with a value; false when the option or its value is none of them.
bool readValuedOption(CommandLine& command, std::string_view name, const char* value) {
  if (name == "output" && *value != '\0') {
    command.outputName = value;
    return true;
  }
  if (name == "parallel" && *value >= '1' && *value <= '9') {
    const long long threads = readDigits(value);
    if (value[std::strspn(value, "0123456789")] != '\0') return false;
    command.settings.threads = static_cast<unsigned>(std::min<long long>(threads, kMostThreads));
    command.threadsGiven = true;
    return true;
  }
  if (name == "buffer-size") {
    const std::uint64_t size = readSize(value);
    if (size == 0) return false;
    command.settings.memoryBudget = size;
    return true;
  }
  if (name == "temporary-directory" && *value != '\0') {
    command.settings.temporaryFolder = value;
    return true;
  }
  if (name == "to" && notationNamed(value, command.settings.targetNotation)) {
    command.settings.convertsNotation = true;
    return true;
  }
  if (name == "check" && std::string_view(value) == "quiet") {
    command.check = CheckMode::Quiet;
    return true;
  }
  if (name == "field-separator") return readSeparator(value, command.settings.table);
  if (name == "key") {
    TableLayout& table = command.settings.table;
    if (table.keyCount == kMostFieldKeys || !readFieldKey(value, table.keys[table.keyCount]))
      return false;
    ++table.keyCount;
    return true;
  }
  if (name == "header") return readHeader(value, command.settings.headerRecords);
  // The format is the user's text: checked here, and its %s filled in by the writer, never
  // handed to printf.
  if (name == "headings" && validHeadingFormat(value)) {
    command.settings.writesHeadings = true;
    command.settings.headingFormat = value;
    return true;
  }
  return false;
}

void readLongOption(CommandLine& command, const char* arg) {
  const std::string_view option(arg);
  const std::size_t equals = option.find('=');
  const std::string_view name =
      option.substr(2, equals == std::string_view::npos ? std::string_view::npos : equals - 2);
  if (equals != std::string_view::npos) {
    if (!readValuedOption(command, name, arg + equals + 1)) showHelp(2);
    return;
  }
  if (name == "help") showHelp(0);
  if (name == "version") showVersion();
  for (const Flag& flag : kFlags) {
    if (flag.name == name) {
      flag.set(command);
      return;
    }
  }
  showHelp(2);
}

void readOptionGroup(CommandLine& command, const char* group) {
  RunSettings& s = command.settings;
  for (std::size_t pos = 0; group[pos + 1] != '\0' && group[pos + 1] != ' ';) {
    ++pos;
    switch (toLowerAscii(static_cast<unsigned char>(group[pos]))) {
      case 's': setNotation(command, SortMode::Caret); break;
      case 'f': setNotation(command, SortMode::Fox); break;
      case 'a': setNotation(command, SortMode::Bytes); break;
      case 'x': setNotation(command, SortMode::XConvention); break;
      case 'e': setNotation(command, SortMode::Utf8); break;
      case 'l': setNotation(command, SortMode::Latin3); break;
      case 'i': s.reverse = true; break;
      case 'k': s.outputMode = OutputMode::Counted; break;
      case 'u': s.outputMode = OutputMode::UniqueFirst; break;
      case 'v': s.outputMode = OutputMode::UniqueAll; break;
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9':
        s.columnOffset = columnFromNumber(readDigits(group + pos));
        command.columnGiven = true;
        return;
      case '+':
        s.columnOffset = columnFromNumber(readSignedNumber(group + pos + 1));
        command.columnGiven = true;
        return;
      case 'd':
        command.delimiterGiven = true;
        s.keyDelimiter = group[pos + 1] == '\0' ? ' ' : static_cast<unsigned char>(group[pos + 1]);
        return;
      case '?':
      case 'h': showHelp(0);
      default: showHelp(2);
    }
  }
}

}  // namespace

CommandLine parseCommandLine(int argc, char** argv) {
  CommandLine command;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (optionsEnded || (arg[0] != '-' && arg[0] != '/')) {
      nameInput(command, arg);
    } else if (std::strcmp(arg, "--") == 0) {
      optionsEnded = true;
    } else if (std::strncmp(arg, "--", 2) == 0) {
      readLongOption(command, arg);
    } else {
      readOptionGroup(command, arg);
    }
  }
  // The keys of a table take the place of a column and a delimiter.
  if (hasFieldKeys(command.settings.table) && (command.columnGiven || command.delimiterGiven))
    showHelp(2);
  if (!separatorFits(command.settings.table, command.settings.sortMode)) showHelp(2);
  settleSeparator(command.settings.table);
  dropColumnWhenMerging(command.settings);
  // Byte order reads no notation, so there is none to write in another.
  if (command.settings.convertsNotation && command.settings.sortMode == SortMode::Bytes)
    showHelp(2);
  // A check writes nothing, so an output file with it is a mistake.
  if (command.check != CheckMode::None && command.outputName != nullptr) showHelp(2);
  // A merge writes; a check does not.
  if (command.check != CheckMode::None && command.merge) showHelp(2);
  // A merge reads lines as they stream: not records of CSV over their quoted newlines, and no
  // header.
  if (command.merge && (command.settings.table.csv || command.settings.headerRecords != 0))
    showHelp(2);
  // Headings are written lines, which a check does not write.
  if (command.check != CheckMode::None && command.settings.writesHeadings) showHelp(2);
  // A check tells of one input's order, and its message names the file of the command.
  if (command.check != CheckMode::None && command.inputs.size() > 1) showHelp(2);
  openInputs(command);
  if (!command.threadsGiven) command.settings.threads = defaultThreads();
  if (command.settings.memoryBudget == 0) command.settings.memoryBudget = defaultMemoryBudget();
  // UTF-8 letters in an input read in the default notation suggest a forgotten -e.
  command.settings.lookForUtf8Letters = !command.notationGiven && command.check != CheckMode::Quiet;
  return command;
}

}  // namespace zumedo
