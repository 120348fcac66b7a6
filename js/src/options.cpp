// SPDX-License-Identifier: MIT
// What the JavaScript package needs beyond the C library: an options record made from plain
// numbers, so that the package never lays out the C record's fields itself.
#include <cstdlib>

#include "zumedo/zumedo.h"

extern "C" {

// A new record with the fields given and the defaults of zumedo_options_init elsewhere, or null
// when memory runs out; the caller frees it with free(). The column comes as a double, the one
// number type of JavaScript, and is a whole number within the range of long long.
__attribute__((used, visibility("default"))) zumedo_options* zumedo_js_options(
    int notation, int reverse, double column, int delimiter, int output_mode) {
  auto* options = static_cast<zumedo_options*>(std::malloc(sizeof(zumedo_options)));
  if (options == nullptr) return nullptr;
  zumedo_options_init(options);
  options->notation = notation;
  options->reverse = reverse;
  options->column = static_cast<long long>(column);
  options->delimiter = static_cast<unsigned char>(delimiter);
  options->output_mode = output_mode;
  return options;
}

}  // extern "C"
