/* SPDX-License-Identifier: MIT */
/* order: sorts its arguments in Esperanto order with the zumedo library.
 *
 *   order NOTATION WORD...
 *
 * NOTATION is caret, x, fox, utf8, latin3 or bytes. Each word's sort key is made once; the
 * keys are then sorted with memcmp, and the words written one a line in their order. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zumedo/zumedo.h>

struct keyed_word {
  const char *word;
  unsigned char *key;
  size_t key_size;
};

static int by_key(const void *a, const void *b) {
  const struct keyed_word *x = a;
  const struct keyed_word *y = b;
  const size_t common = x->key_size < y->key_size ? x->key_size : y->key_size;
  const int order = memcmp(x->key, y->key, common);
  if (order != 0) return order;
  return (x->key_size > y->key_size) - (x->key_size < y->key_size);
}

static int notation_of(const char *name) {
  static const struct { const char *name; int notation; } names[] = {
      {"caret", ZUMEDO_CARET}, {"x", ZUMEDO_X},           {"fox", ZUMEDO_FOX},
      {"utf8", ZUMEDO_UTF8},   {"latin3", ZUMEDO_LATIN3}, {"bytes", ZUMEDO_BYTES}};
  for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i)
    if (strcmp(names[i].name, name) == 0) return names[i].notation;
  return 0;
}

int main(int argc, char **argv) {
  if (argc < 2 || notation_of(argv[1]) == 0) {
    fprintf(stderr, "usage: order caret|x|fox|utf8|latin3|bytes WORD...\n");
    return 2;
  }
  zumedo_options options;
  zumedo_options_init(&options);
  options.notation = notation_of(argv[1]);
  zumedo_collator *collator;
  int rc = zumedo_collator_new(&options, &collator);
  if (rc != ZUMEDO_OK) {
    fprintf(stderr, "order: %s\n", zumedo_strerror(rc));
    return 1;
  }

  const int count = argc - 2;
  struct keyed_word *words = calloc(count > 0 ? (size_t)count : 1, sizeof *words);
  if (words == NULL) return 1;
  for (int i = 0; i < count; ++i) {
    const char *word = argv[i + 2];
    words[i].word = word;
    /* The first call asks for the key's size, the second writes it. */
    rc = zumedo_sort_key(collator, word, strlen(word), NULL, 0, &words[i].key_size);
    if (rc != ZUMEDO_ERROR_BUFFER && rc != ZUMEDO_OK) break;
    words[i].key = malloc(words[i].key_size);
    if (words[i].key == NULL) return 1;
    rc = zumedo_sort_key(collator, word, strlen(word), words[i].key, words[i].key_size,
                         &words[i].key_size);
    if (rc != ZUMEDO_OK) break;
  }
  if (rc != ZUMEDO_OK && count > 0) {
    fprintf(stderr, "order: %s\n", zumedo_strerror(rc));
    return 1;
  }

  qsort(words, (size_t)count, sizeof *words, by_key);
  for (int i = 0; i < count; ++i) {
    puts(words[i].word);
    free(words[i].key);
  }
  free(words);
  zumedo_collator_free(collator);
  return ferror(stdout) ? 1 : 0;
}
