// SPDX-License-Identifier: MIT
// What the JavaScript package needs beyond the C library: an options record made from plain
// numbers, so that the package never lays out the C record's fields itself.
#include <cstdlib>

#include "zumedo/zumedo.h"

extern "C" {

// A new record with the fields given and the defaults of zumedo_options_init elsewhere, or null
// when memory runs out; the caller frees it with free(). The column comes as a double, the one
// number type of JavaScript, and is a whole number within the range of long long. `compare`
// holds the comparison's options as bits: 1 ignore_case, 2 ignore_accents, 4
// ignore_punctuation, 8 numeric, 16 reverse_letters. `field_separator` (null: blanks) and the
// `key_count` keys at `keys` are the caller's and must outlive the record.
__attribute__((used, visibility("default"))) zumedo_options* zumedo_js_options(
    int notation, int reverse, double column, int delimiter, int output_mode, int compare,
    const char* field_separator, const zumedo_field_key* keys, int key_count) {
  auto* options = static_cast<zumedo_options*>(std::malloc(sizeof(zumedo_options)));
  if (options == nullptr) return nullptr;
  zumedo_options_init(options);
  options->notation = notation;
  options->reverse = reverse;
  options->column = static_cast<long long>(column);
  options->delimiter = static_cast<unsigned char>(delimiter);
  options->output_mode = output_mode;
  options->ignore_case = compare & 1;
  options->ignore_accents = (compare >> 1) & 1;
  options->ignore_punctuation = (compare >> 2) & 1;
  options->numeric = (compare >> 3) & 1;
  options->reverse_letters = (compare >> 4) & 1;
  options->field_separator = field_separator;
  options->keys = key_count > 0 ? keys : nullptr;
  options->key_count = key_count > 0 ? static_cast<size_t>(key_count) : 0;
  return options;
}

}  // extern "C"
