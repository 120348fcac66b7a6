// SPDX-License-Identifier: MIT
// Types of the zumedo package.

/** How the supersigned letters are written: UTF-8 (-e), the caret notation c^ (-s, the
 * default), the x-convention cx (-x), FOX (-f), Latin-3 (-l), or plain bytes (-a). */
export type Notation = 'utf8' | 'caret' | 'x' | 'fox' | 'latin3' | 'bytes';

/** Every line (the default), each group once with its count (-k), each group once (-v), or as
 * unique with a delimiter leaving out a line whose key repeats the one before it (-u). */
export type Mode = 'all' | 'count' | 'unique' | 'uniqueFirst';

/** The command's options. */
export interface Options {
  notation?: Notation;
  /** Descending order (-i). */
  reverse?: boolean;
  mode?: Mode;
  /** The key begins at this 1-based byte of the line's caret form (-nn); 1 or less: none.
   * Ignored in the modes count, unique and uniqueFirst, as by the program. */
  column?: number;
  /** The byte that ends a key (-dc): one character of one byte in the notation, or the byte. */
  delimiter?: string | number;
  /** Case plays no part (--ignore-case). */
  ignoreCase?: boolean;
  /** In utf8 and latin3, accents play no part (--ignore-accents). */
  ignoreAccents?: boolean;
  /** Punctuation, spaces and symbols play no part (--ignore-punctuation). */
  ignorePunctuation?: boolean;
  /** A run of decimal digits compares by its value (--numeric). */
  numeric?: boolean;
  /** A tergo: letters compared from the end of the text, as reverse dictionaries are ordered
   * (--reverse-letters). */
  reverseLetters?: boolean;
  /** The character between the fields of a table (--field-separator): 'tab' or one
   * character, of one byte beyond utf8; by default fields are separated by blanks. */
  separator?: string;
  /** The keys of a table in turn (--key): a field number from 1, or a string such as '2',
   * '2-3' (fields 2 to 3) or '2:i' (descending), or an array of them; at most 16. They exclude
   * a column and a delimiter. */
  keys?: Key | Key[];
}

/** A key of a table: a field number, or 'F', 'F-G', with ':i' for descending. */
export type Key = number | string;

/** What sortLines reports as it goes: the input's bytes sorted so far, of all. */
export interface Progress {
  phase: 'sorting' | 'written';
  done: number;
  total: number;
}

export interface Control {
  /** Called after each part of the input is sorted (the input is sorted in parts of about
   * 1 MiB, which are merged into the output). */
  onProgress?: (progress: Progress) => void;
}

/** Text: a string (UTF-8 for the notations but fox and latin3, whose strings are written in
 * their character set), or bytes in the notation. */
export type Text = string | Uint8Array;

/** The sorted lines as the program writes them with the same options: a string for a string,
 * an array of lines (without their newlines) for an array, bytes for bytes. */
export function sortLines(input: string, options?: Options, control?: Control): string;
export function sortLines(input: string[], options?: Options, control?: Control): string[];
export function sortLines(input: Uint8Array, options?: Options, control?: Control): Uint8Array;

/** The sort key of a text: bytes whose order (byte by byte, a shorter key first) is the order
 * of the texts. */
export function sortKey(text: Text, options?: Options): Uint8Array;

/** -1, 0 or 1 as `a` sorts before, with or after `b`; 0 for lines that the program merges. */
export function compare(a: Text, b: Text, options?: Options): -1 | 0 | 1;

/** An order made once for many comparisons; its compare is bound, for array.sort. */
export class Collator {
  constructor(options?: Options);
  compare(a: Text, b: Text): -1 | 0 | 1;
  sortKey(text: Text): Uint8Array;
  /** Frees its memory now (else when it is collected); it cannot be used after. */
  free(): void;
}
export function collator(options?: Options): Collator;

/** A text in the caret notation, from `notation` (by default caret, which is unchanged). */
export function toCaret<T extends Text>(text: T, notation?: Notation): T;
/** A text in `notation`, from the caret notation. */
export function fromCaret<T extends Text>(text: T, notation?: Notation): T;

/** The version of the library, such as "0.95". */
export function version(): string;

/** Every error of the package: `code` names the result code of the C library, such as
 * 'ZUMEDO_ERROR_ARGUMENT' (bad input or options), 'ZUMEDO_ERROR_MODE' (an unknown notation or
 * mode) or 'ZUMEDO_ERROR_MEMORY'. */
export class ZumedoError extends Error {
  code: string;
}
