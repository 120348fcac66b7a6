// SPDX-License-Identifier: MIT
// A loadable SQLite extension: the collations `esperanto` (UTF-8 texts) and `esperanto_x`
// (the x-convention) order texts as zumedo does, through the library's collator; with the
// suffix `_ci` case plays no part (--ignore-case), with `_ai_ci` neither accents nor case
// (--ignore-accents --ignore-case, UTF-8 only: the x-convention has no accents), and with
// `_numeric` digit runs compare by their value (--numeric); `_ci_numeric` is both; with
// `_a_tergo` the letters are read from the text's end (--reverse-letters), for reverse
// dictionaries. Texts equal under a collation are equal for UNIQUE, GROUP BY and DISTINCT.
//
// SQLite calls the entry point and the collation callbacks from C: none of them lets an
// exception out (they call only C functions, and are noexcept besides).
#include <sqlite3ext.h>

#include <algorithm>
#include <cstring>

#include <zumedo/zumedo.h>

SQLITE_EXTENSION_INIT1

namespace {

struct Collation {
  const char* name;
  int notation;
  bool ignoreCase = false;
  bool ignoreAccents = false;
  bool numeric = false;
  bool reverseLetters = false;
};

constexpr Collation kCollations[] = {
    {"esperanto", ZUMEDO_UTF8},
    {"esperanto_ci", ZUMEDO_UTF8, true},
    {"esperanto_ai_ci", ZUMEDO_UTF8, true, true},
    {"esperanto_numeric", ZUMEDO_UTF8, false, false, true},
    {"esperanto_ci_numeric", ZUMEDO_UTF8, true, false, true},
    {"esperanto_a_tergo", ZUMEDO_UTF8, false, false, false, true},
    {"esperanto_x", ZUMEDO_X},
    {"esperanto_x_ci", ZUMEDO_X, true},
    {"esperanto_x_numeric", ZUMEDO_X, false, false, true},
    {"esperanto_x_ci_numeric", ZUMEDO_X, true, false, true},
    {"esperanto_x_a_tergo", ZUMEDO_X, false, false, false, true},
};

// The collation callback: SQLite gives each text in UTF-8, with its size in bytes.
int compareTexts(void* collator, int aSize, const void* a, int bSize, const void* b) noexcept {
  const auto* first = static_cast<const char*>(a);
  const auto* second = static_cast<const char*>(b);
  const auto firstSize = static_cast<std::size_t>(aSize);
  const auto secondSize = static_cast<std::size_t>(bSize);
  int order = 0;
  if (zumedo_compare(static_cast<const zumedo_collator*>(collator), first, firstSize, second,
                     secondSize, &order) == ZUMEDO_OK)
    return order;
  // Only a failed allocation for a long text gets here; a collation cannot report an error,
  // so the bytes decide, which at least keeps equal texts equal.
  const int bytes = std::memcmp(first, second, std::min(firstSize, secondSize));
  if (bytes != 0) return bytes < 0 ? -1 : 1;
  return (firstSize > secondSize) - (firstSize < secondSize);
}

void freeCollator(void* collator) noexcept {
  zumedo_collator_free(static_cast<zumedo_collator*>(collator));
}

// Registers one collation on the connection; on failure sets *error (for SQLite to free).
int registerCollation(sqlite3* db, const Collation& collation, char** error) noexcept {
  zumedo_options options;
  zumedo_options_init(&options);
  options.notation = collation.notation;
  options.ignore_case = collation.ignoreCase ? 1 : 0;
  options.ignore_accents = collation.ignoreAccents ? 1 : 0;
  options.numeric = collation.numeric ? 1 : 0;
  options.reverse_letters = collation.reverseLetters ? 1 : 0;
  zumedo_collator* collator = nullptr;
  const int code = zumedo_collator_new(&options, &collator);
  if (code != ZUMEDO_OK) {
    if (error != nullptr) *error = sqlite3_mprintf("zumedo: %s", zumedo_strerror(code));
    return code == ZUMEDO_ERROR_MEMORY ? SQLITE_NOMEM : SQLITE_ERROR;
  }
  const int rc = sqlite3_create_collation_v2(db, collation.name, SQLITE_UTF8, collator,
                                             compareTexts, freeCollator);
  if (rc != SQLITE_OK) {
    // SQLite calls the destructor only for a collation it has registered.
    zumedo_collator_free(collator);
    if (error != nullptr)
      *error = sqlite3_mprintf("zumedo: cannot register the collation %s: %s", collation.name,
                               sqlite3_errstr(rc));
  }
  return rc;
}

}  // namespace

// The entry point that SQLite derives from the file name libzumedo_sqlite.so: "sqlite3_", the
// letters of the name without its "lib" and its suffix, "_init".
extern "C" __attribute__((visibility("default"))) int sqlite3_zumedosqlite_init(
    sqlite3* db, char** error, const sqlite3_api_routines* api) noexcept;
extern "C" __attribute__((visibility("default"))) int sqlite3_zumedosqlite_init(
    sqlite3* db, char** error, const sqlite3_api_routines* api) noexcept {
  SQLITE_EXTENSION_INIT2(api);
  for (const Collation& collation : kCollations) {
    const int rc = registerCollation(db, collation, error);
    if (rc != SQLITE_OK) return rc;
  }
  return SQLITE_OK;
}
