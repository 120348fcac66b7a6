/* SPDX-License-Identifier: MIT */
/*
 * zumedo.h: Esperanto alphabetical order as a C library.
 *
 * The library orders lines as the zumedo program does: ĉ ĝ ĥ ĵ ŝ ŭ after c g h j s u, case and
 * punctuation ignored at first, then lower case before upper case, then the bytes. It reads
 * the supersigned letters in the caret notation (c^), the x-convention (cx), FOX, UTF-8 and
 * Latin-3, or orders plain bytes.
 *
 * Conventions of every call:
 *   - Texts are a pointer and a size in bytes; they need no terminating NUL and may hold NUL
 *     bytes. A text is read up to its first byte below 0x20 (a TAB, a CR, a NUL) as the program
 *     reads a line: what follows such a byte never decides an order.
 *   - Every call that can fail returns a result code, ZUMEDO_OK (0) on success. No call ends
 *     the process, throws, or writes to standard output or standard error.
 *   - The library keeps no global state: collators are only read once made, so one collator
 *     may be used from several threads at once, and runs on several threads do not meet.
 *   - Calls that fill a caller's buffer take its capacity and report the size they need in an
 *     out-parameter; when the buffer is too small they return ZUMEDO_ERROR_BUFFER, write
 *     nothing into it, and the caller may call again with a buffer of that size.
 *
 * Link with -lzumedo (pkg-config zumedo), or in CMake find_package(zumedo) and the target
 * zumedo::zumedo. The sort key format is described in the file sort-key.md of the zumedo
 * documentation (installed with it), and has the version ZUMEDO_SORT_KEY_VERSION.
 */
#ifndef ZUMEDO_ZUMEDO_H
#define ZUMEDO_ZUMEDO_H

#include <stddef.h>
#include <zumedo/version.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(ZUMEDO_BUILDING_LIBRARY) && defined(__GNUC__)
#define ZUMEDO_API __attribute__((visibility("default")))
#else
#define ZUMEDO_API
#endif

/* The version of the sort key format. It is raised by every change of the bytes that
 * zumedo_sort_key writes for any text and options: keys stored under one version must not be
 * compared with keys of another. Version 4 marks how a key's weights compare with those of its
 * letters, leaves out weights that are the letters' own, and leaves the bytes segment empty
 * where the weights tell the bytes (docs/sort-key.md); it orders texts as version 3 does. */
#define ZUMEDO_SORT_KEY_VERSION 4

/* Result codes. */
#define ZUMEDO_OK 0
#define ZUMEDO_ERROR_ARGUMENT 1 /* a null pointer, or options not made by zumedo_options_init */
#define ZUMEDO_ERROR_MODE 2     /* an unknown notation or output mode */
#define ZUMEDO_ERROR_BUFFER 3   /* the buffer is too small: the size out-parameter says how big */
#define ZUMEDO_ERROR_MEMORY 4   /* memory ran out */
#define ZUMEDO_ERROR_READ 5     /* reading the input failed: see zumedo_run_result.os_error */
#define ZUMEDO_ERROR_WRITE 6    /* writing the output failed: see zumedo_run_result.os_error */
#define ZUMEDO_ERROR_TOO_MANY_LINES 7 /* more than 4294967295 lines (or groups) to sort */
/* A temporary file could not be created, written or read: see zumedo_run_result.os_error. */
#define ZUMEDO_ERROR_TEMPORARY 8
/* Bytes that are no run of this library's run format (ZUMEDO_RUN_FORMAT_VERSION) or are cut
 * short, or runs of different options. */
#define ZUMEDO_ERROR_RUN 9
/* The notation to write in cannot hold a character of a text, or a byte of the text is no
 * character in its notation. */
#define ZUMEDO_ERROR_NOTATION 10

/* Notations: how the supersigned letters are written in the texts. ZUMEDO_BYTES orders plain
 * bytes, capitals before lower case, and converts nothing. */
#define ZUMEDO_CARET 1  /* c^ g^ h^ j^ s^ u^ (the program's -s, its default) */
#define ZUMEDO_FOX 2    /* the FOX character set, one byte a letter (-f) */
#define ZUMEDO_BYTES 3  /* byte order (-a) */
#define ZUMEDO_X 4      /* cx gx hx jx sx ux, the x in either case (-x) */
#define ZUMEDO_UTF8 5   /* UTF-8, precomposed or decomposed (-e) */
#define ZUMEDO_LATIN3 6 /* ISO-8859-3 (-l) */

/* Output modes of zumedo_sort_fd. */
#define ZUMEDO_ALL_LINES 0  /* every line (the default) */
#define ZUMEDO_COUNTED 2    /* each group of equal lines once, after its count (-k) */
#define ZUMEDO_UNIQUE_ALL 3 /* each group of equal lines once (-v) */
/* As ZUMEDO_UNIQUE_ALL; with a delimiter, a line whose key repeats the one written before it
 * is left out (-u). */
#define ZUMEDO_UNIQUE_FIRST 1

/* A key of a table: the fields `first` to `last` (1-based, first <= last; the separators between
 * them included, or with csv or blanks field by field), descending when `descending` is
 * nonzero. A text with fewer fields has empty keys for those it lacks. */
typedef struct zumedo_field_key {
  unsigned first;
  unsigned last;
  int descending;
} zumedo_field_key;

/* The most keys of a table that options may give. */
#define ZUMEDO_MOST_FIELD_KEYS 16

/* The settings of a collator or a run. Fill it with zumedo_options_init, then change fields;
 * the library reads only the fields that the caller's header knew, by `size`. */
typedef struct zumedo_options {
  /* sizeof(zumedo_options), set by zumedo_options_init. */
  size_t size;
  /* ZUMEDO_CARET (the default) ... ZUMEDO_LATIN3. */
  int notation;
  /* Nonzero: descending order. */
  int reverse;
  /* The key begins at this 1-based byte of the line's caret form, as the program's -nn; 1 or
   * less (the default 0): no column key. The whole line breaks ties between equal column
   * keys. Ignored by zumedo_sort_fd in the merging output modes, as by the program. */
  long long column;
  /* The byte that ends a key, as the program's -dc; 0: none. */
  unsigned char delimiter;
  /* ZUMEDO_ALL_LINES (the default) ...; read by zumedo_sort_fd only. */
  int output_mode;
  /* The most threads zumedo_sort_fd sorts on (0 or 1, the default: the calling thread alone);
   * the output is the same for any number. */
  unsigned threads;
  /* zumedo_sort_fd's memory budget in bytes: when the stored input would pass it, the entries
   * so far are written, sorted, to a temporary file, and all such runs are merged at the end.
   * 0 (the default): no budget, everything is held in memory. */
  unsigned long long buffer_size;
  /* Where those files go; null (the default) or "": the environment's TMPDIR, else /tmp. The
   * files are removed from the folder as soon as they are made. */
  const char* temporary_directory;
  /* ZUMEDO_CARET ... ZUMEDO_LATIN3 but ZUMEDO_BYTES: zumedo_sort_fd writes every line in this
   * notation (UTF-8 in NFC), as zumedo_convert does, whatever notation it was read in, and
   * fails with ZUMEDO_ERROR_NOTATION, before anything is written, when a line cannot be held
   * there; 0 (the default): each line in its own notation, as read. With ZUMEDO_BYTES as the
   * notation: ZUMEDO_ERROR_MODE. */
  int to_notation;
  /* The comparison's options, each nonzero to turn it on (all 0 by default); with any of them
   * on, the last level, the bytes, plays no part, so that texts that differ only in what the
   * options leave out are equal (one group in the merging modes). As the program's options: */
  /* --ignore-case: case plays no part (ZUMEDO_BYTES: ASCII letters folded to upper case). */
  int ignore_case;
  /* --ignore-accents: in ZUMEDO_UTF8 and ZUMEDO_LATIN3, accents play no part (the supersigned
   * letters stay letters of their own). */
  int ignore_accents;
  /* --ignore-punctuation: punctuation, spaces and symbols play no part. */
  int ignore_punctuation;
  /* --numeric: a run of decimal digits compares by its value, whatever its length; signs,
   * points and separators are no part of it. */
  int numeric;
  /* Tables. With keys, the texts are ordered by the keys in turn, each compared as whole texts
   * are (in the notation, order and options above), and texts equal under every key are equal:
   * they form one group in the merging modes, and their sort keys are the same. A sort key is
   * the keys' own, one after the other (a descending key's bytes complemented), so it stays
   * sortable as bytes. Keys exclude a column (2 or more) and a delimiter:
   * ZUMEDO_ERROR_ARGUMENT. */
  /* The separator of fields, a NUL-terminated byte, or in ZUMEDO_UTF8 one UTF-8 character;
   * null or "" (the default): fields are runs of bytes other than space and TAB, and the
   * blanks before a field are no part of it; with csv: a comma. */
  const char* field_separator;
  /* key_count keys, at most ZUMEDO_MOST_FIELD_KEYS; null and 0 (the default): the whole text
   * is the key. */
  const zumedo_field_key* keys;
  size_t key_count;
  /* Nonzero: fields as RFC 4180 writes them: a field in double quotes may hold the separator,
   * doubled quotes and newlines, and its key is its content without the quotes; zumedo_sort_fd
   * reads a record over its quoted newlines, and an input that ends inside quotes is
   * ZUMEDO_ERROR_READ. */
  int csv;
  /* zumedo_sort_fd: the first `header` records are written first, as they came, in no group
   * (default 0). */
  unsigned long long header;
  /* --reverse-letters, a tergo: nonzero to compare every text by its letters read from its
   * end, at every level (a caret pair, a UTF-8 character with its combining marks and, with
   * `numeric`, a number stay whole); unlike the four above it leaves no level out. 0 (the
   * default): the letters from the start. */
  int reverse_letters;
  /* --headings, read by zumedo_sort_fd and zumedo_sort_buffer: nonzero to write, before the first
   * line of each new first letter, a line with that letter's capital in the output's notation, as
   * the program does. 0 (the default): no headings. */
  int headings;
  /* --headings=FORMAT: with `headings`, each heading is this text with the letter at its one
   * %s, and a percent sign for each %%; null or "" (the default): the letter alone. A format
   * with another % in it, or without exactly one %s, makes zumedo_sort_fd and zumedo_sort_buffer
   * fail with ZUMEDO_ERROR_ARGUMENT. It is never used as a printf format. */
  const char* heading_format;
} zumedo_options;

/* What a run did. */
typedef struct zumedo_run_result {
  int os_error;               /* the errno of a failed read or write, else 0 */
  unsigned long long entries; /* entries stored: one a line, one a group in the merging modes */
  unsigned long long lines;   /* lines stored (blank lines are not) */
} zumedo_run_result;

/* An ordering made from options; opaque. */
typedef struct zumedo_collator zumedo_collator;

/* Bytes that the library made; opaque (zumedo_bytes_data, zumedo_bytes_size, zumedo_bytes_free
 * below). */
typedef struct zumedo_bytes zumedo_bytes;

/* The version of the library linked, such as "0.95". */
ZUMEDO_API const char* zumedo_version(void);

/* The sort key format that this library writes (ZUMEDO_SORT_KEY_VERSION when built). */
ZUMEDO_API int zumedo_sort_key_version(void);

/* A short English text for a result code; never null. */
ZUMEDO_API const char* zumedo_strerror(int code);

/* Sets every field to its default: caret notation, ascending, no column, no delimiter, every
 * line, no keys of fields, no CSV, no header. Does nothing when `options` is null. */
ZUMEDO_API void zumedo_options_init(zumedo_options* options);

/* Makes a collator for the options' notation, reverse flag, column, delimiter and comparison
 * options, in *collator.
 * ZUMEDO_ERROR_ARGUMENT, ZUMEDO_ERROR_MODE or ZUMEDO_ERROR_MEMORY leave *collator null. */
ZUMEDO_API int zumedo_collator_new(const zumedo_options* options, zumedo_collator** collator);

/* Frees a collator; null is allowed. */
ZUMEDO_API void zumedo_collator_free(zumedo_collator* collator);

/* The sort key of a text in the collator's notation: bytes whose memcmp order, a shorter key
 * before a longer one that it begins, is the collator's order of the texts. Keys are
 * prefix-free: two keys are equal exactly when the texts are equal in the order, and neither
 * of two different keys begins the other. The key is the same on every machine. It is written
 * to `key` when it fits in `capacity` bytes; *key_size is set to its length either way. */
ZUMEDO_API int zumedo_sort_key(const zumedo_collator* collator, const char* text, size_t size,
                               unsigned char* key, size_t capacity, size_t* key_size);

/* Compares two texts in the collator's notation: *result is -1, 0 or 1 as `a` sorts before,
 * with or after `b`. 0 means that the program would merge the two lines in -k, -u and -v. */
ZUMEDO_API int zumedo_compare(const zumedo_collator* collator, const char* a, size_t a_size,
                              const char* b, size_t b_size, int* result);

/* Converts a text from `notation` to the caret notation, which can be up to twice as long (FOX
 * and Latin-3), and back from the caret notation, which is never longer. `out` must not
 * overlap `text`. The converted text is written when it fits in `capacity` bytes; *out_size is
 * set to its length either way. ZUMEDO_CARET and ZUMEDO_BYTES copy the text unchanged. */
ZUMEDO_API int zumedo_to_caret(int notation, const char* text, size_t size, char* out,
                               size_t capacity, size_t* out_size);
ZUMEDO_API int zumedo_from_caret(int notation, const char* text, size_t size, char* out,
                                 size_t capacity, size_t* out_size);

/* Writes a text read in the notation `from` in the notation `to` (neither ZUMEDO_BYTES), as
 * the program's --to does: Esperanto's letters in the form of `to`, every other character of
 * the text (UTF-8 in the caret notation, the x-convention and UTF-8; Latin-3 in Latin-3) in the
 * encoding of `to`, which is UTF-8 for the caret notation, the x-convention and UTF-8, in NFC. A
 * tilde after u stays as it is. ZUMEDO_ERROR_NOTATION when `to` cannot hold a character of the
 * text (a Greek letter in Latin-3 or FOX) or a byte of it is no character in `from`. The result
 * is written when it fits in `capacity` bytes; *out_size is set to its length either way. */
ZUMEDO_API int zumedo_convert(int from, int to, const char* text, size_t size, char* out,
                              size_t capacity, size_t* out_size);
/* Sorts every line read from input_fd to output_fd, as the program does with the same options,
 * and returns when done: it reads to the end of the input, writes the sorted lines, and closes
 * neither descriptor. Nothing is written when reading fails or memory runs out. `result` may be
 * null. A write to a pipe whose reader has gone raises SIGPIPE, as for any write(2); a caller
 * that ignores SIGPIPE gets ZUMEDO_ERROR_WRITE with EPIPE instead. */
ZUMEDO_API int zumedo_sort_fd(const zumedo_options* options, int input_fd, int output_fd,
                              zumedo_run_result* result);

/* Sorts the lines of a buffer held in memory as zumedo_sort_fd sorts the lines of its input,
 * and gives what it would write in *output, to be freed with zumedo_bytes_free: the buffer is
 * the whole input, cut into lines at every line end (a last line needs none), and the sort is
 * held in memory whatever buffer_size says. The call may change the buffer (its lines are
 * converted in place), which spares it a copy; the output's bytes are its own. csv and header:
 * ZUMEDO_ERROR_ARGUMENT. On failure *output is null. `result` may be null; its os_error is 0. */
ZUMEDO_API int zumedo_sort_buffer(const zumedo_options* options, char* lines, size_t size,
                                  zumedo_bytes** output, zumedo_run_result* result);

/* Runs held in memory.
 *
 * A sort split over processes or machines: each sorts a buffer of lines into a run
 * (zumedo_run_sort), bounds are chosen from samples of the runs (zumedo_run_sample, and
 * zumedo_runs_merge of the samples), each run is cut at the bounds into pieces
 * (zumedo_run_cut), and the pieces of each range are merged into that range's part of the
 * output (zumedo_runs_write, zumedo_runs_write_fd); the parts in order are the program's
 * output for the buffers in order. A run is a byte string that may be stored or sent
 * elsewhere and used by the library of the same ZUMEDO_RUN_FORMAT_VERSION on any machine. It
 * holds its lines in caret form, sorted, with the counts of the merging output modes, the
 * x-convention's lines as they came where their caret form lost the case of an X, the options
 * that ordered them (notation, reverse, column, delimiter, output mode, the separator and keys
 * of a table), and whether the input began with a byte-order mark. Runs take no CSV and no
 * header (ZUMEDO_ERROR_ARGUMENT): their buffers are cut into lines at every newline. Runs of
 * different options are never merged or cut together. The calls release nothing they were given;
 * the bytes they make belong to the caller, who frees them with zumedo_bytes_free. */

/* The version of the run format; runs of another version give ZUMEDO_ERROR_RUN. It is raised
 * when the bytes of a run change, and when the order of its records does (version 2: the
 * order of sort key version 3; version 3: the keys of a table in the header), since runs of
 * two orders would merge out of order. */
#define ZUMEDO_RUN_FORMAT_VERSION 3

/* Flags of zumedo_run_sort: the buffer begins the input, so that a byte-order mark at the
 * start of its first line (in UTF-8) is taken off and kept with the run. */
#define ZUMEDO_STARTS_INPUT 1
/* Flags of zumedo_runs_write and zumedo_runs_write_fd: the bytes written begin the output (the
 * byte-order mark of the input, and in UTF-8 a mark before a first line that begins with the
 * bytes of one, as the program writes them); without it they continue an output begun by the
 * part before. */
#define ZUMEDO_STARTS_OUTPUT 1

/* The bytes and their size; a null `bytes` has none. */
ZUMEDO_API const char* zumedo_bytes_data(const zumedo_bytes* bytes);
ZUMEDO_API size_t zumedo_bytes_size(const zumedo_bytes* bytes);
/* Frees bytes that a call made; null is allowed. */
ZUMEDO_API void zumedo_bytes_free(zumedo_bytes* bytes);

/* Sorts the lines of a buffer into a run, as the program sorts the lines of its input with the
 * options (threads included; buffer_size and temporary_directory are not used: the run is held
 * in memory): blank lines are left out, in the merging output modes each group is one entry
 * with its count, and a last line needs no newline (csv and header: ZUMEDO_ERROR_ARGUMENT).
 * The buffer is not changed. On success
 * *run holds the new run; on failure it is null. */
ZUMEDO_API int zumedo_run_sort(const zumedo_options* options, const char* lines, size_t size,
                               int flags, zumedo_bytes** run);

/* The same over a buffer that the call may change (its lines are converted in place), which
 * spares it a copy of the buffer. */
ZUMEDO_API int zumedo_run_sort_in_place(const zumedo_options* options, char* lines, size_t size,
                                        int flags, zumedo_bytes** run);

/* The number of entries of a run (lines, or the groups of its merging output mode). */
ZUMEDO_API int zumedo_run_entries(const char* run, size_t size, unsigned long long* entries);

/* The entries of a run at the quantiles given, each from 0 to 1 (entry floor(q * entries), the
 * last for 1), as a new run of the same options, in order; none for an empty run. */
ZUMEDO_API int zumedo_run_sample(const char* run, size_t size, const double* quantiles,
                                 size_t count, zumedo_bytes** sample);

/* Cuts a run at the entries of the run `bounds` (of the same options, in order), into `count`
 * pieces, one more than bounds has entries (ZUMEDO_ERROR_ARGUMENT otherwise): piece j holds the
 * entries after bound j - 1 and up to bound j, so that lines equal in the order, which the
 * merging modes merge, fall into one piece. Each piece is a run; only the first keeps the
 * input's byte-order mark. On failure every pieces[j] is null. */
ZUMEDO_API int zumedo_run_cut(const char* run, size_t size, const char* bounds, size_t bounds_size,
                              zumedo_bytes** pieces, size_t count);

/* Merges `count` runs (runs[i] of sizes[i] bytes, all of the same options; at least one) into
 * one new run; entries equal in the order come in the order of the runs. */
ZUMEDO_API int zumedo_runs_merge(const char* const* runs, const size_t* sizes, size_t count,
                                 zumedo_bytes** merged);

/* Writes `count` runs merged, as the program writes its output with their options: each line in
 * the notation it came in, in the output mode, a group that spans runs once with its counts
 * summed and shown by its first line in the order of the runs. zumedo_runs_write makes the
 * bytes in *output; zumedo_runs_write_fd writes them to output_fd, closes nothing, and sets
 * *os_error (which may be null) to the errno of a failed write, else 0. A write to a pipe whose
 * reader has gone raises SIGPIPE, as for zumedo_sort_fd. No runs write nothing. With
 * ZUMEDO_UNIQUE_FIRST and a delimiter a line is left out when its key repeats the line's
 * before it in the same call: runs cut into parts lose that across the parts, so such runs are
 * written in one call. */
ZUMEDO_API int zumedo_runs_write(const char* const* runs, const size_t* sizes, size_t count,
                                 int flags, zumedo_bytes** output);
ZUMEDO_API int zumedo_runs_write_fd(const char* const* runs, const size_t* sizes, size_t count,
                                    int flags, int output_fd, int* os_error);

#ifdef __cplusplus
}
#endif

#endif /* ZUMEDO_ZUMEDO_H */
