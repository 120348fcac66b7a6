// SPDX-License-Identifier: MIT
// The C library: each call checks its arguments, runs the core, and turns every failure into a
// result code, so that no exception leaves it. Here: the options, the collators and their keys,
// the conversions and the whole sorts; the calls of held runs are in held_runs.cpp.
#include "zumedo/zumedo.h"

#include "api/library.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "collation/sortkey.h"
#include "notation/notation.h"
#include "notation/to_notation.h"
#include "run/sort_run.h"
#include "run/check_run.h"
#include "base/memory.h"
#include "spill/memory_run.h"
#include "spill/temporary_file.h"
#include "store/entry_store.h"
#include "write/headings.h"

// Each C call checks its pointers and sizes before the core sees them, then runs the core where an
// exception ends as a result code. Options pass checkOptions before settingsOf or columnOffsetOf
// reads them. Single texts go through CaretForm or convert, while sorted runs are parsed by
// readHeldRun and come back as zumedo_bytes. Collators and bytes are allocated here and belong to
// the caller until the matching free call. The calls share no mutable state of their own; what one
// call leaves for the next is in these handles or in the caller's memory.
struct zumedo_collator {
  zumedo::Collator collator;
};

namespace {

using zumedo::SortMode;

// The fields of zumedo_options that every caller's header has had.
constexpr std::size_t kOptionsSize = offsetof(zumedo_options, output_mode) + sizeof(int);

// The constants form one unbroken range, so two comparisons are enough. Matching SortMode, it runs
// from 1 to 6, so a notation left at 0 is refused, as is 7.
bool knownNotation(int notation) { return notation >= ZUMEDO_CARET && notation <= ZUMEDO_LATIN3; }

// The notation and output mode numbers of the header are those of SortMode and OutputMode, so
// that each converts by a cast.
static_assert(ZUMEDO_CARET == static_cast<int>(SortMode::Caret));
static_assert(ZUMEDO_FOX == static_cast<int>(SortMode::Fox));
static_assert(ZUMEDO_BYTES == static_cast<int>(SortMode::Bytes));
static_assert(ZUMEDO_X == static_cast<int>(SortMode::XConvention));
static_assert(ZUMEDO_UTF8 == static_cast<int>(SortMode::Utf8));
static_assert(ZUMEDO_LATIN3 == static_cast<int>(SortMode::Latin3));
static_assert(ZUMEDO_ALL_LINES == static_cast<int>(zumedo::OutputMode::AllLines));
static_assert(ZUMEDO_UNIQUE_FIRST == static_cast<int>(zumedo::OutputMode::UniqueFirst));
static_assert(ZUMEDO_COUNTED == static_cast<int>(zumedo::OutputMode::Counted));
static_assert(ZUMEDO_UNIQUE_ALL == static_cast<int>(zumedo::OutputMode::UniqueAll));
static_assert(ZUMEDO_SORT_KEY_VERSION == zumedo::kSortKeyVersion);
static_assert(ZUMEDO_RUN_FORMAT_VERSION == zumedo::kHeldRunVersion);

// The notation numbers are those of SortMode.
SortMode sortModeOf(int notation) { return static_cast<SortMode>(notation); }

// A notation that --to can write in.
bool writableNotation(int notation) { return knownNotation(notation) && notation != ZUMEDO_BYTES; }

// The notation to write in, 0 for the one read, or for a caller without the field.
int toNotationOf(const zumedo_options& options) {
  return options.size >= offsetof(zumedo_options, to_notation) + sizeof options.to_notation
             ? options.to_notation
             : 0;
}

// The size of options that hold the fields of tables (a caller built against an older header
// leaves them out).
constexpr std::size_t kTableOptionsSize =
    offsetof(zumedo_options, header) + sizeof(unsigned long long);

// The table of the options into `table`: false when a key, the separator or the keys together
// with a column or a delimiter are not allowed.
bool tableOf(const zumedo_options& options, zumedo::TableLayout& table) {
  table = zumedo::TableLayout{};
  if (options.size < kTableOptionsSize) return true;
  table.csv = options.csv != 0;
  if (options.field_separator != nullptr) {
    const std::string_view separator(options.field_separator);
    if (separator.size() > table.separator.size() || separator.find('\n') != separator.npos)
      return false;
    for (std::size_t i = 0; i < separator.size(); ++i) table.separator[i] = separator[i];
    table.separatorSize = static_cast<std::uint8_t>(separator.size());
  }
  if (!zumedo::separatorFits(table, sortModeOf(options.notation))) return false;
  zumedo::settleSeparator(table);
  if (options.key_count > zumedo::kMostFieldKeys ||
      (options.key_count > 0 && options.keys == nullptr))
    return false;
  for (std::size_t k = 0; k < options.key_count; ++k) {
    const zumedo_field_key& key = options.keys[k];
    if (key.first == 0 || key.last < key.first) return false;
    table.keys[k] = zumedo::FieldKey{key.first, key.last, key.descending != 0};
  }
  table.keyCount = static_cast<std::uint8_t>(options.key_count);
  return !zumedo::hasFieldKeys(table) || (options.column <= 1 && options.delimiter == 0);
}

// The 0-based column of the options' 1-based one, as the program's -nn gives it.
long long columnOffsetOf(const zumedo_options& options) {
  // Column 5 gives offset 4; column 1 or anything less gives 0, which means no column key.
  return zumedo::columnFromNumber(options.column);
}

// The comparison's options, where the caller's header has them.
zumedo::CompareOptions compareOptionsOf(const zumedo_options& options) {
  zumedo::CompareOptions o;
  if (options.size >= offsetof(zumedo_options, numeric) + sizeof options.numeric) {
    o.ignoreCase = options.ignore_case != 0;
    o.ignoreAccents = options.ignore_accents != 0;
    o.ignorePunctuation = options.ignore_punctuation != 0;
    o.numeric = options.numeric != 0;
  }
  if (options.size >= offsetof(zumedo_options, reverse_letters) + sizeof options.reverse_letters)
    o.reverseLetters = options.reverse_letters != 0;
  return o;
}

// The caret form of a text: the text itself where the notation is the caret form already,
// else its conversion, in a buffer on the stack when it is short enough.
class CaretForm {
 public:
  // Without a notation to convert, text_ stays a view of the caller's bytes, so these must outlive
  // the object.
  CaretForm(SortMode mode, std::string_view text) : text_(text) {
    if (!zumedo::hasNotation(mode)) return;
    char* out = local_;
    // The output gets two bytes of room for each input byte. A text of 256 bytes just fits the 512
    // of local_, while one of 257 takes 514 from the heap.
    if (2 * text.size() > sizeof local_) {
      heap_.resize(2 * text.size());
      out = heap_.data();
    }
    text_ = std::string_view(out, zumedo::toCaretNotation(mode, text, out));
  }
  // A copy's text_ would still point into the buffer of the object it was copied from, so copying
  // is ruled out.
  CaretForm(const CaretForm&) = delete;
  CaretForm& operator=(const CaretForm&) = delete;
  // The view may point into this object, so it must not be used after the object is gone.
  std::string_view text() const { return text_; }

 private:
  // Words and dictionary lines fit; a longer text takes the heap.
  char local_[512];
  std::string heap_;
  std::string_view text_;
};

}  // namespace

namespace zumedo::library {

int checkOptions(const zumedo_options* options) {
  if (options == nullptr || options->size < kOptionsSize) return ZUMEDO_ERROR_ARGUMENT;
  if (!knownNotation(options->notation)) return ZUMEDO_ERROR_MODE;
  if (const int to = toNotationOf(*options);
      to != 0 && (!writableNotation(to) || options->notation == ZUMEDO_BYTES))
    return ZUMEDO_ERROR_MODE;
  if (options->output_mode < ZUMEDO_ALL_LINES || options->output_mode > ZUMEDO_UNIQUE_ALL)
    return ZUMEDO_ERROR_MODE;
  if (zumedo::TableLayout table; !tableOf(*options, table)) return ZUMEDO_ERROR_ARGUMENT;
  return ZUMEDO_OK;
}

// A run's settings; the merging modes take no column, as in the program.
zumedo::RunSettings settingsOf(const zumedo_options& options) {
  zumedo::RunSettings s;
  s.sortMode = sortModeOf(options.notation);
  s.reverse = options.reverse != 0;
  s.outputMode = static_cast<zumedo::OutputMode>(options.output_mode);
  s.columnOffset = columnOffsetOf(options);
  zumedo::dropColumnWhenMerging(s);
  s.keyDelimiter = options.delimiter;
  // A caller built against a header without the field leaves it out of its options.
  if (options.size >= offsetof(zumedo_options, threads) + sizeof options.threads)
    s.threads = std::max(options.threads, 1u);
  if (options.size >= offsetof(zumedo_options, buffer_size) + sizeof options.buffer_size)
    s.memoryBudget = options.buffer_size;
  if (options.size >=
          offsetof(zumedo_options, temporary_directory) + sizeof options.temporary_directory &&
      options.temporary_directory != nullptr)
    s.temporaryFolder = options.temporary_directory;
  if (const int to = toNotationOf(options); to != 0) {
    s.convertsNotation = true;
    s.targetNotation = sortModeOf(to);
  }
  s.compare = compareOptionsOf(options);
  tableOf(options, s.table);
  if (options.size >= kTableOptionsSize) s.headerRecords = options.header;
  return s;
}

// A size of 0 gives an empty view whatever the pointer is, so callers need only have checked the
// pair with validText.
std::string_view textOf(const char* data, std::size_t size) {
  return size == 0 ? std::string_view() : std::string_view(data, size);
}

// Null is allowed only for an empty text.
bool validText(const char* data, std::size_t size) { return data != nullptr || size == 0; }

// The text is moved into the handle, not copied. If the allocation throws, the caller's assignment
// never happens, so an out-pointer set to null beforehand stays null.
zumedo_bytes* newBytes(std::string&& bytes) {
  auto* made = new zumedo_bytes;
  made->bytes = std::move(bytes);
  return made;
}

}  // namespace zumedo::library

namespace {

using zumedo::library::checkOptions;
using zumedo::library::newBytes;
using zumedo::library::settingsOf;
using zumedo::library::textOf;
using zumedo::library::validText;

// A conversion call: `conversion(mode, text, buffer)` gives the converted text, in `buffer`
// or `text` itself, which is copied to `out` when it fits.
template <typename Conversion>
int convert(int notation, const char* text, std::size_t size, char* out, std::size_t capacity,
            std::size_t* outSize, Conversion conversion) {
  if (outSize == nullptr || !validText(text, size) || (out == nullptr && capacity != 0))
    return ZUMEDO_ERROR_ARGUMENT;
  if (!knownNotation(notation)) return ZUMEDO_ERROR_MODE;
  try {
    std::string buffer;
    const std::string_view converted = conversion(sortModeOf(notation), textOf(text, size), buffer);
    *outSize = converted.size();
    if (converted.size() > capacity) return ZUMEDO_ERROR_BUFFER;
    converted.copy(out, converted.size());
    return ZUMEDO_OK;
  } catch (...) {  // only std::bad_alloc can arise here
    return ZUMEDO_ERROR_MEMORY;
  }
}

// The settings of a whole sort (zumedo_sort_fd, zumedo_sort_buffer), the headings included.
int wholeSortSettings(const zumedo_options* options, zumedo::RunSettings& settings) {
  if (const int code = checkOptions(options); code != ZUMEDO_OK) return code;
  const bool headings =
      options->size >= offsetof(zumedo_options, heading_format) + sizeof options->heading_format &&
      options->headings != 0;
  const char* const format = headings ? options->heading_format : nullptr;
  if (format != nullptr && *format != '\0' && !zumedo::validHeadingFormat(format))
    return ZUMEDO_ERROR_ARGUMENT;
  try {
    settings = settingsOf(*options);
    settings.writesHeadings = headings;
    if (format != nullptr) settings.headingFormat = format;
  } catch (...) {  // only std::bad_alloc can arise here
    return ZUMEDO_ERROR_MEMORY;
  }
  return ZUMEDO_OK;
}

// The result code of a whole sort, and its result when asked for.
int codeOfOutcome(const zumedo::RunOutcome& outcome, zumedo_run_result* result) {
  if (result != nullptr)
    *result = zumedo_run_result{outcome.error, outcome.entriesStored, outcome.linesStored};
  switch (outcome.failure) {
    case zumedo::RunFailure::None: return ZUMEDO_OK;
    case zumedo::RunFailure::Read: return ZUMEDO_ERROR_READ;
    case zumedo::RunFailure::Write: return ZUMEDO_ERROR_WRITE;
    case zumedo::RunFailure::Memory: return ZUMEDO_ERROR_MEMORY;
    case zumedo::RunFailure::TooManyEntries: return ZUMEDO_ERROR_TOO_MANY_LINES;
    case zumedo::RunFailure::Temporary: return ZUMEDO_ERROR_TEMPORARY;
    case zumedo::RunFailure::Unfit: return ZUMEDO_ERROR_NOTATION;
    case zumedo::RunFailure::Disorder:
      break;  // only of a merge of sorted inputs
    // An input of CSV that ends inside quotes cannot be read as records.
    case zumedo::RunFailure::UnterminatedQuote: return ZUMEDO_ERROR_READ;
  }
  return ZUMEDO_ERROR_MEMORY;
}

}  // namespace

extern "C" {

const char* zumedo_version(void) { return ZUMEDO_VERSION; }

int zumedo_sort_key_version(void) { return zumedo::kSortKeyVersion; }

const char* zumedo_strerror(int code) {
  switch (code) {
    case ZUMEDO_OK: return "success";
    case ZUMEDO_ERROR_ARGUMENT: return "invalid argument";
    case ZUMEDO_ERROR_MODE: return "unknown notation or output mode";
    case ZUMEDO_ERROR_BUFFER: return "buffer too small";
    case ZUMEDO_ERROR_MEMORY: return "out of memory";
    case ZUMEDO_ERROR_READ: return "reading the input failed";
    case ZUMEDO_ERROR_WRITE: return "writing the output failed";
    case ZUMEDO_ERROR_TOO_MANY_LINES: return "more lines than a run can sort";
    case ZUMEDO_ERROR_TEMPORARY: return "a temporary file could not be created, written or read";
    case ZUMEDO_ERROR_RUN: return "not a run of this library, or runs of different options";
    case ZUMEDO_ERROR_NOTATION: return "a character that the notation cannot hold";
  }
  return "unknown result code";
}

void zumedo_options_init(zumedo_options* options) {
  if (options == nullptr) return;
  std::memset(options, 0, sizeof *options);
  // The size tells settingsOf that all the later fields are present. Their zeros then mean one
  // thread, no memory limit and the default temporary folder.
  options->size = sizeof *options;
  options->notation = ZUMEDO_CARET;
  options->output_mode = ZUMEDO_ALL_LINES;
}

int zumedo_collator_new(const zumedo_options* options, zumedo_collator** collator) {
  if (collator == nullptr) return ZUMEDO_ERROR_ARGUMENT;
  *collator = nullptr;
  if (const int code = checkOptions(options); code != ZUMEDO_OK) return code;
  auto* made = new (std::nothrow) zumedo_collator;
  if (made == nullptr) return ZUMEDO_ERROR_MEMORY;
  made->collator = zumedo::makeCollator(sortModeOf(options->notation), options->delimiter,
                                        columnOffsetOf(*options), options->reverse != 0,
                                        compareOptionsOf(*options));
  if (zumedo::TableLayout table; tableOf(*options, table) && zumedo::hasFieldKeys(table))
    zumedo::setTableLayout(made->collator, table);
  *collator = made;
  return ZUMEDO_OK;
}

void zumedo_collator_free(zumedo_collator* collator) { delete collator; }

int zumedo_sort_key(const zumedo_collator* collator, const char* text, std::size_t size,
                    unsigned char* key, std::size_t capacity, std::size_t* key_size) {
  if (collator == nullptr || key_size == nullptr || !validText(text, size) ||
      (key == nullptr && capacity != 0))
    return ZUMEDO_ERROR_ARGUMENT;
  try {
    const zumedo::Collator& c = collator->collator;
    const CaretForm caretForm(c.mode, textOf(text, size));
    const std::string_view caret = caretForm.text();
    // writeSortKey measures the key, and writes it only when it fits.
    *key_size = zumedo::writeSortKey(c, caret, key, capacity);
    return *key_size > capacity ? ZUMEDO_ERROR_BUFFER : ZUMEDO_OK;
  } catch (...) {  // only std::bad_alloc can arise here
    return ZUMEDO_ERROR_MEMORY;
  }
}

int zumedo_compare(const zumedo_collator* collator, const char* a, std::size_t a_size,
                   const char* b, std::size_t b_size, int* result) {
  if (collator == nullptr || result == nullptr || !validText(a, a_size) || !validText(b, b_size))
    return ZUMEDO_ERROR_ARGUMENT;
  try {
    const zumedo::Collator& c = collator->collator;
    // Each text gets its own CaretForm, since both converted forms must exist at once for the
    // comparison.
    const CaretForm caretA(c.mode, textOf(a, a_size));
    const CaretForm caretB(c.mode, textOf(b, b_size));
    *result = zumedo::compareEntries(c, caretA.text(), caretB.text());
    return ZUMEDO_OK;
  } catch (...) {  // only std::bad_alloc can arise here
    return ZUMEDO_ERROR_MEMORY;
  }
}

int zumedo_to_caret(int notation, const char* text, std::size_t size, char* out,
                    std::size_t capacity, std::size_t* out_size) {
  return convert(notation, text, size, out, capacity, out_size,
                 [](SortMode mode, std::string_view from, std::string& buffer) {
                   // With nothing to convert, the view of the caller's text is returned and
                   // `buffer` stays empty; convert then copies straight from the input.
                   if (!zumedo::hasNotation(mode)) return from;
                   buffer.resize(2 * from.size());
                   return std::string_view(buffer.data(),
                                           zumedo::toCaretNotation(mode, from, buffer.data()));
                 });
}

int zumedo_from_caret(int notation, const char* text, std::size_t size, char* out,
                      std::size_t capacity, std::size_t* out_size) {
  return convert(notation, text, size, out, capacity, out_size,
                 [](SortMode mode, std::string_view caret, std::string& buffer) {
                   // The buffer has only as many bytes as the caret text, so this relies on the
                   // converted form never being longer. Unlike zumedo_to_caret, there is no
                   // shortcut for modes without a notation.
                   buffer.resize(caret.size());
                   return std::string_view(buffer.data(),
                                           zumedo::fromCaretNotation(mode, caret, buffer.data()));
                 });
}

int zumedo_convert(int from, int to, const char* text, std::size_t size, char* out,
                   std::size_t capacity, std::size_t* out_size) {
  if (out_size == nullptr || !validText(text, size) || (out == nullptr && capacity != 0))
    return ZUMEDO_ERROR_ARGUMENT;
  if (!writableNotation(from) || !writableNotation(to)) return ZUMEDO_ERROR_MODE;
  try {
    const CaretForm caret(sortModeOf(from), textOf(text, size));
    // The x of an x-convention text keeps its case.
    const std::string_view asRead = from == ZUMEDO_X ? textOf(text, size) : std::string_view();
    std::string converted;
    if (!zumedo::writeInNotation(sortModeOf(from), sortModeOf(to), caret.text(), asRead, converted))
      return ZUMEDO_ERROR_NOTATION;
    *out_size = converted.size();
    if (converted.size() > capacity) return ZUMEDO_ERROR_BUFFER;
    converted.copy(out, converted.size());
    return ZUMEDO_OK;
  } catch (const std::bad_alloc&) {
    return ZUMEDO_ERROR_MEMORY;
  }
}

int zumedo_sort_fd(const zumedo_options* options, int input_fd, int output_fd,
                   zumedo_run_result* result) {
  if (result != nullptr) *result = zumedo_run_result{0, 0, 0};
  zumedo::RunSettings settings;
  if (const int code = wholeSortSettings(options, settings); code != ZUMEDO_OK) return code;
  zumedo::RunOutcome outcome;
  try {
    zumedo::OutputBuffer out = zumedo::makeOutput(output_fd);
    outcome = zumedo::sortInput(input_fd, settings, out);
  } catch (...) {  // only std::bad_alloc can arise here
    outcome = zumedo::RunOutcome{};
    outcome.failure = zumedo::RunFailure::Memory;
  }
  return codeOfOutcome(outcome, result);
}

int zumedo_sort_buffer(const zumedo_options* options, char* lines, std::size_t size,
                       zumedo_bytes** output, zumedo_run_result* result) {
  if (result != nullptr) *result = zumedo_run_result{0, 0, 0};
  if (output == nullptr) return ZUMEDO_ERROR_ARGUMENT;
  *output = nullptr;
  if (!validText(lines, size)) return ZUMEDO_ERROR_ARGUMENT;
  zumedo::RunSettings settings;
  if (const int code = wholeSortSettings(options, settings); code != ZUMEDO_OK) return code;
  // The buffer is cut into lines at every line end: no CSV records, no header.
  if (settings.table.csv || settings.headerRecords > 0) return ZUMEDO_ERROR_ARGUMENT;
  settings.memoryBudget = 0;
  zumedo::RunOutcome outcome;
  try {
    // Mostly the output is as long as the input: held at once, it grows by no copies.
    std::string bytes;
    bytes.reserve(size);
    zumedo::OutputBuffer out = zumedo::makeOutput(-1);
    out.capture = &bytes;
    outcome = zumedo::sortBuffer(lines, size, settings, out);
    if (outcome.failure == zumedo::RunFailure::None) {
      zumedo::flushOutput(out);  // into the string: it cannot fail
      *output = newBytes(std::move(bytes));
    }
  } catch (...) {  // only std::bad_alloc can arise here
    outcome = zumedo::RunOutcome{};
    outcome.failure = zumedo::RunFailure::Memory;
  }
  return codeOfOutcome(outcome, result);
}

}  // extern "C"
