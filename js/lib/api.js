// SPDX-License-Identifier: MIT
// The package's calls over the C library compiled to WebAssembly (the object `core` that
// zumedo-core.mjs makes): texts go into the module's memory as bytes, the library's calls run
// on them, and what they make comes back out as a string, an array of strings or bytes, the
// kind of the input. Every call frees what it took before it returns or throws.

import { decodeCharset, encodeCharset } from './charsets.js';
import { ZumedoError } from './errors.js';

// The numbers of include/zumedo/zumedo.h.
const NOTATIONS = { caret: 1, fox: 2, bytes: 3, x: 4, utf8: 5, latin3: 6 };
const MODES = { all: 0, uniqueFirst: 1, count: 2, unique: 3 };
const RESULT_CODES = [
  'ZUMEDO_OK', 'ZUMEDO_ERROR_ARGUMENT', 'ZUMEDO_ERROR_MODE', 'ZUMEDO_ERROR_BUFFER',
  'ZUMEDO_ERROR_MEMORY', 'ZUMEDO_ERROR_READ', 'ZUMEDO_ERROR_WRITE', 'ZUMEDO_ERROR_TOO_MANY_LINES',
  'ZUMEDO_ERROR_TEMPORARY', 'ZUMEDO_ERROR_RUN', 'ZUMEDO_ERROR_NOTATION',
];
const ERROR_BUFFER = 3;
const STARTS_INPUT = 1;
const STARTS_OUTPUT = 1;
// The comparison's options, as the program's --ignore-case ... --numeric and --reverse-letters,
// and their bits in zumedo_js_options.
const COMPARISON_BITS = {
  ignoreCase: 1, ignoreAccents: 2, ignorePunctuation: 4, numeric: 8, reverseLetters: 16,
};
const OPTION_NAMES = new Set([
  'notation', 'reverse', 'mode', 'column', 'delimiter', ...Object.keys(COMPARISON_BITS),
  'separator', 'keys',
]);
// As ZUMEDO_MOST_FIELD_KEYS.
const MOST_KEYS = 16;

// The program's own messages, where it has one for the failure.
const PROGRAM_MESSAGES = {
  ZUMEDO_ERROR_MEMORY: 'Memoro mankas.',
  ZUMEDO_ERROR_TOO_MANY_LINES: 'Tro da linioj: zumedo ordigas ne pli ol 4294967295 liniojn!',
};

// The input is sorted in parts of about this many bytes, each a run of its own, and the runs
// are written merged in one call; the progress moves after each part. On the shuffled word
// list (13 MB, 1.06 million words, Node 20, the core optimised at link time; medians of 9
// sorts on a loaded machine, two rounds) parts of 1 MiB took 233 and 258 ms (-e), 218 and
// 237 ms (caret); of 256 KiB 276 and 251 ms, 241 and 235 ms; one run of the whole 246 and
// 263 ms, 242 and 234 ms. (Before the link-time optimisation small parts won clearly: 369 ms
// in parts of 256 KiB, 386 ms of 1 MiB, 512 ms in one run.)
const PART_BYTES = 1 << 20;
// More parts make a merge of more runs: past this many, the parts grow instead.
const MOST_PARTS = 256;

function argumentError(message) {
  return new ZumedoError('ZUMEDO_ERROR_ARGUMENT', message);
}

function describe(value) {
  if (value === null) return 'null';
  if (Array.isArray(value)) return 'an array';
  if (typeof value === 'string') return `the string ${JSON.stringify(value.slice(0, 40))}`;
  return typeof value === 'object' ? `an object (${value.constructor?.name ?? 'Object'})` : `${typeof value} ${String(value)}`;
}

/** The settings of a call, checked: the command's options as an object. */
function settingsOf(options) {
  if (options === undefined || options === null) options = {};
  if (typeof options !== 'object' || Array.isArray(options)) {
    throw argumentError(`the options must be an object, not ${describe(options)}`);
  }
  for (const name of Object.keys(options)) {
    if (!OPTION_NAMES.has(name)) {
      throw argumentError(
        `unknown option "${name}" (the options are ${[...OPTION_NAMES].join(', ')})`,
      );
    }
  }
  const notationName = options.notation ?? 'caret';
  if (typeof notationName !== 'string' || !Object.hasOwn(NOTATIONS, notationName)) {
    throw new ZumedoError(
      'ZUMEDO_ERROR_MODE',
      `the notation must be one of ${Object.keys(NOTATIONS).join(', ')}, not ${describe(notationName)}`,
    );
  }
  const modeName = options.mode ?? 'all';
  if (typeof modeName !== 'string' || !Object.hasOwn(MODES, modeName)) {
    throw new ZumedoError(
      'ZUMEDO_ERROR_MODE',
      `the mode must be one of ${Object.keys(MODES).join(', ')}, not ${describe(modeName)}`,
    );
  }
  const reverse = options.reverse ?? false;
  if (typeof reverse !== 'boolean') {
    throw argumentError(`reverse must be true or false, not ${describe(reverse)}`);
  }
  const column = options.column ?? 0;
  if (!Number.isSafeInteger(column)) {
    throw argumentError(`the column must be a whole number, not ${describe(column)}`);
  }
  let comparison = 0;
  for (const [name, bit] of Object.entries(COMPARISON_BITS)) {
    const on = options[name] ?? false;
    if (typeof on !== 'boolean') throw argumentError(`${name} must be true or false, not ${describe(on)}`);
    if (on) comparison |= bit;
  }
  return {
    notationName,
    notation: NOTATIONS[notationName],
    mode: MODES[modeName],
    reverse,
    column,
    delimiter: delimiterByte(options.delimiter, notationName),
    comparison,
    separator: separatorBytes(options.separator, notationName),
    keys: keysOf(options.keys),
  };
}

// The separator of fields as its bytes: 'tab' or one character, of one byte in the notation
// (one UTF-8 character in utf8); null for blanks.
function separatorBytes(separator, notationName) {
  if (separator === undefined || separator === null) return null;
  if (separator === 'tab') return new Uint8Array([0x09]);
  if (typeof separator === 'string' && [...separator].length === 1 && separator !== '\n' &&
      separator !== '\0') {
    const bytes = textBytes(separator, notationName);
    if (bytes.length === 1 || notationName === 'utf8') return bytes;
  }
  throw argumentError(
    `the separator must be 'tab' or one character (of one byte beyond utf8), not ${describe(separator)}`,
  );
}

// A key of a table as the program's --key takes it: a field number, or a string "F", "F-G"
// or either with ":i" (descending); fields count from 1.
function keyOf(key) {
  if (typeof key === 'number') {
    if (Number.isInteger(key) && key >= 1 && key <= 0xffffffff) return [key, key, 0];
  } else if (typeof key === 'string') {
    const match = /^([0-9]{1,10})(?:-([0-9]{1,10}))?(:i)?$/.exec(key);
    if (match) {
      const first = Number(match[1]);
      const last = match[2] === undefined ? first : Number(match[2]);
      if (first >= 1 && last >= first && last <= 0xffffffff) return [first, last, match[3] ? 1 : 0];
    }
  }
  throw argumentError(
    `a key must be a field number from 1, or a string such as "2", "2-3" or "2:i", not ${describe(key)}`,
  );
}

function keysOf(keys) {
  if (keys === undefined || keys === null) return [];
  const list = Array.isArray(keys) ? keys : [keys];
  if (list.length > MOST_KEYS) throw argumentError(`at most ${MOST_KEYS} keys, not ${list.length}`);
  return list.map(keyOf);
}

// The delimiter as the byte that ends a key: a string of one character of one byte in the
// notation (for utf8, caret, x and bytes an ASCII character), or the byte as a number.
function delimiterByte(delimiter, notationName) {
  if (delimiter === undefined || delimiter === null) return 0;
  if (typeof delimiter === 'number') {
    if (Number.isInteger(delimiter) && delimiter >= 1 && delimiter <= 255) return delimiter;
  } else if (typeof delimiter === 'string' && delimiter.length === 1) {
    const bytes = textBytes(delimiter, notationName);
    if (bytes.length === 1) return bytes[0];
  }
  throw argumentError(
    `the delimiter must be one character of one byte in the notation, or a byte from 1 to 255, not ${describe(delimiter)}`,
  );
}

const utf8Encoder = new TextEncoder();
const utf8Decoder = new TextDecoder('utf-8');
const strictUtf8 = new TextDecoder('utf-8', { fatal: true });

// A string of well-formed UTF-16: no surrogate without its partner.
function checkSurrogates(text) {
  const wellFormed =
    typeof text.isWellFormed === 'function' ? text.isWellFormed() : !/\p{Cs}/u.test(text);
  if (wellFormed) return;
  const at = text.search(/\p{Cs}/u);
  throw argumentError(
    `the text holds a lone surrogate (U+${text.charCodeAt(at).toString(16).toUpperCase()}) at index ${at}, which has no UTF-8 form`,
  );
}

// The bytes of a string in a notation: the character set of fox and latin3, else UTF-8.
function textBytes(text, notationName) {
  checkSurrogates(text);
  if (notationName === 'fox' || notationName === 'latin3') return encodeCharset(notationName, text);
  return utf8Encoder.encode(text);
}

function bytesText(bytes, notationName) {
  if (notationName === 'fox' || notationName === 'latin3') return decodeCharset(notationName, bytes);
  return utf8Decoder.decode(bytes);
}

// Bytes of UTF-8 notation must be UTF-8: the first byte that is not, by line and byte.
// `isUtf8`, where the platform has one, answers first (Node's takes 1 ms for the 13 MB of the
// shuffled word list, a fatal TextDecoder 29 ms).
function checkUtf8(bytes, isUtf8) {
  if (isUtf8?.(bytes)) return;
  try {
    strictUtf8.decode(bytes);
    return;
  } catch {
    // Found below.
  }
  let line = 1;
  let i = 0;
  while (i < bytes.length) {
    const b = bytes[i];
    if (b === 0x0a) ++line;
    const length = b < 0x80 ? 1 : b >= 0xc2 && b < 0xe0 ? 2 : b >= 0xe0 && b < 0xf0 ? 3 : b >= 0xf0 && b < 0xf5 ? 4 : 0;
    if (length === 0 || i + length > bytes.length) break;
    try {
      strictUtf8.decode(bytes.subarray(i, i + length));
    } catch {
      break;
    }
    i += length;
  }
  throw argumentError(
    `the input is not UTF-8: byte ${i} (0x${(bytes[i] ?? 0).toString(16)}), on line ${line}, begins no character`,
  );
}

// An input as bytes, with how to give the output back in its kind.
function inputOf(input, settings, what, isUtf8) {
  const name = settings.notationName;
  if (typeof input === 'string') {
    return { bytes: textBytes(input, name), back: (bytes) => bytesText(bytes, name) };
  }
  if (input instanceof Uint8Array) {
    if (name === 'utf8') checkUtf8(input, isUtf8);
    return { bytes: input, back: (bytes) => bytes };
  }
  if (Array.isArray(input)) {
    for (let i = 0; i < input.length; ++i) {
      if (typeof input[i] !== 'string') {
        throw argumentError(`line ${i} of the array is ${describe(input[i])}, not a string`);
      }
      if (input[i].includes('\n')) {
        throw argumentError(`line ${i} of the array holds a newline`);
      }
    }
    const text = input.length === 0 ? '' : input.join('\n') + '\n';
    return {
      bytes: textBytes(text, name),
      back: (bytes) => {
        const lines = bytesText(bytes, name).split('\n');
        lines.pop();
        return lines;
      },
    };
  }
  throw argumentError(`${what} must be a string, an array of strings or a Uint8Array, not ${describe(input)}`);
}

// A text of compare, sortKey and the conversions: a string or bytes.
function textOf(text, notationName, what) {
  if (typeof text === 'string') return textBytes(text, notationName);
  if (text instanceof Uint8Array) return text;
  throw argumentError(`${what} must be a string or a Uint8Array, not ${describe(text)}`);
}

/** The package's calls over `core`, the instantiated module; `platform.isUtf8(bytes)`, when
 * given, tells quickly whether bytes are UTF-8. */
export function makeApi(core, platform = {}) {
  // Room for the out-parameters of one call (a size, a pointer or a result each): the calls
  // are synchronous, so no two use it at once.
  const cells = core._malloc(16);
  const heap = () => core.HEAPU8;
  const u32 = (pointer) => core.HEAPU32[pointer >>> 2];

  function fail(code) {
    const name = RESULT_CODES[code] ?? `result ${code}`;
    const english = utf8Decoder.decode(
      heap().subarray(core._zumedo_strerror(code), heap().indexOf(0, core._zumedo_strerror(code))),
    );
    const message = PROGRAM_MESSAGES[name] ? `${PROGRAM_MESSAGES[name]} (${english})` : english;
    return new ZumedoError(name, message);
  }

  function check(code) {
    if (code !== 0) throw fail(code);
  }

  function allocate(size) {
    const pointer = core._malloc(Math.max(size, 1));
    if (pointer === 0) throw fail(4);
    return pointer;
  }

  // Runs `body(pointers)` and frees every pointer it pushed, whatever happens; a trap of the
  // module (which would leave it unusable) becomes an error of the package.
  function withMemory(body) {
    const owned = [];
    try {
      return body(owned);
    } catch (error) {
      if (error instanceof ZumedoError) throw error;
      if (error instanceof RangeError && /memory|allocation/i.test(error.message)) throw fail(4);
      throw new ZumedoError('ZUMEDO_ERROR_INTERNAL', `the WebAssembly module failed: ${error.message ?? error}`);
    } finally {
      for (const release of owned.reverse()) release();
    }
  }

  function copyIn(owned, bytes) {
    const pointer = allocate(bytes.length);
    owned.push(() => core._free(pointer));
    heap().set(bytes, pointer);
    return pointer;
  }

  function newOptions(owned, settings) {
    // The separator, NUL-terminated, and the keys (three 32-bit numbers each) live as long as
    // the record.
    const separator =
      settings.separator === null ? 0 : copyIn(owned, new Uint8Array([...settings.separator, 0]));
    const keys = settings.keys.length === 0 ? 0 : copyIn(owned, new Uint8Array(12 * settings.keys.length));
    for (let k = 0; k < settings.keys.length; ++k) {
      core.HEAPU32.set(settings.keys[k], (keys >>> 2) + 3 * k);
    }
    const pointer = core._zumedo_js_options(
      settings.notation, settings.reverse ? 1 : 0, settings.column, settings.delimiter, settings.mode,
      settings.comparison, separator, keys, settings.keys.length,
    );
    if (pointer === 0) throw fail(4);
    owned.push(() => core._free(pointer));
    return pointer;
  }

  // The bytes of a zumedo_bytes, copied out of the module's memory.
  function bytesOut(handle) {
    const data = core._zumedo_bytes_data(handle);
    return heap().slice(data, data + core._zumedo_bytes_size(handle));
  }

  // The output of the program for `bytes`. Followed, a run of each part of about PART_BYTES
  // (cut after a newline) tells the progress, then all are written merged in one call, which
  // is the program's output for the parts in order; else the core sorts the bytes in one call
  // as the program sorts a file.
  function sortBytes(bytes, settings, onProgress) {
    return withMemory((owned) => {
      const options = newOptions(owned, settings);
      const input = copyIn(owned, bytes);
      if (onProgress === undefined) {
        check(core._zumedo_sort_buffer(options, input, bytes.length, cells, 0));
        const output = u32(cells);
        owned.push(() => core._zumedo_bytes_free(output));
        return bytesOut(output);
      }
      const bounds = [0];
      const part = Math.max(PART_BYTES, Math.ceil(bytes.length / MOST_PARTS));
      while (bytes.length - bounds[bounds.length - 1] > part) {
        const newline = bytes.indexOf(0x0a, bounds[bounds.length - 1] + part - 1);
        if (newline < 0 || newline + 1 >= bytes.length) break;
        bounds.push(newline + 1);
      }
      bounds.push(bytes.length);
      const parts = bounds.length - 1;
      const runs = allocate(8 * parts);
      owned.push(() => core._free(runs));
      for (let i = 0; i < parts; ++i) {
        check(
          core._zumedo_run_sort_in_place(
            options, input + bounds[i], bounds[i + 1] - bounds[i], i === 0 ? STARTS_INPUT : 0, cells,
          ),
        );
        const run = u32(cells);
        owned.push(() => core._zumedo_bytes_free(run));
        core.HEAPU32[(runs >>> 2) + i] = core._zumedo_bytes_data(run);
        core.HEAPU32[(runs >>> 2) + parts + i] = core._zumedo_bytes_size(run);
        onProgress?.({ phase: 'sorting', done: bounds[i + 1], total: bytes.length });
      }
      check(core._zumedo_runs_write(runs, runs + 4 * parts, parts, STARTS_OUTPUT, cells));
      const output = u32(cells);
      owned.push(() => core._zumedo_bytes_free(output));
      const result = bytesOut(output);
      onProgress?.({ phase: 'written', done: bytes.length, total: bytes.length });
      return result;
    });
  }

  function sortLines(input, options, control) {
    const settings = settingsOf(options);
    const onProgress = control?.onProgress;
    if (onProgress !== undefined && typeof onProgress !== 'function') {
      throw argumentError(`onProgress must be a function, not ${describe(onProgress)}`);
    }
    const { bytes, back } = inputOf(input, settings, 'the input', platform.isUtf8);
    return back(sortBytes(bytes, settings, onProgress));
  }

  // A collator of the module and a scratch buffer for the texts it is given.
  function newCollator(settings) {
    return withMemory((owned) => {
      const options = newOptions(owned, settings);
      check(core._zumedo_collator_new(options, cells));
      return u32(cells);
    });
  }

  class Collator {
    #handle;
    #settings;
    #scratch = 0;
    #room = 0;

    constructor(options) {
      this.#settings = settingsOf(options);
      this.#handle = newCollator(this.#settings);
      collators.register(this, this.#handle, this);
      this.compare = this.compare.bind(this);
      this.sortKey = this.sortKey.bind(this);
    }

    // The two texts in the scratch buffer, one after the other.
    #place(a, b) {
      const size = a.length + b.length;
      if (size > this.#room) {
        if (this.#scratch) core._free(this.#scratch);
        this.#scratch = 0;
        this.#room = 0;
        this.#scratch = allocate(Math.max(size, 256) * 2);
        this.#room = Math.max(size, 256) * 2;
      }
      heap().set(a, this.#scratch);
      heap().set(b, this.#scratch + a.length);
      return this.#scratch;
    }

    #live() {
      if (this.#handle === 0) throw argumentError('the collator was freed');
    }

    /** -1, 0 or 1 as `a` sorts before, with or after `b`. */
    compare(a, b) {
      this.#live();
      const name = this.#settings.notationName;
      const x = textOf(a, name, 'the first text');
      const y = textOf(b, name, 'the second text');
      const at = this.#place(x, y);
      check(core._zumedo_compare(this.#handle, at, x.length, at + x.length, y.length, cells));
      return core.HEAP32[cells >>> 2];
    }

    /** The sort key of `text`: bytes whose order is the collator's order of the texts. */
    sortKey(text) {
      this.#live();
      const x = textOf(text, this.#settings.notationName, 'the text');
      const at = this.#place(x, new Uint8Array(0));
      return withMemory((owned) => {
        let capacity = 4 * x.length + 64;
        for (;;) {
          const key = allocate(capacity);
          owned.push(() => core._free(key));
          const code = core._zumedo_sort_key(this.#handle, at, x.length, key, capacity, cells);
          const size = u32(cells);
          if (code === ERROR_BUFFER) {
            capacity = size;
            continue;
          }
          check(code);
          return heap().slice(key, key + size);
        }
      });
    }

    /** Frees the collator's memory at once (else it goes when the collator is collected). */
    free() {
      if (this.#handle === 0) return;
      collators.unregister(this);
      core._zumedo_collator_free(this.#handle);
      this.#handle = 0;
      if (this.#scratch) core._free(this.#scratch);
      this.#scratch = 0;
      this.#room = 0;
    }
  }
  const collators = new FinalizationRegistry((handle) => core._zumedo_collator_free(handle));

  function withCollator(options, body) {
    const collator = new Collator(options);
    try {
      return body(collator);
    } finally {
      collator.free();
    }
  }

  // zumedo_to_caret or zumedo_from_caret over a text of a notation.
  function converter(name, call, inputNotation, outputNotation) {
    return (text, notation = 'caret') => {
      const settings = settingsOf({ notation });
      const from = inputNotation(settings.notationName);
      const to = outputNotation(settings.notationName);
      const bytes = textOf(text, from, 'the text');
      const out = withMemory((owned) => {
        const at = copyIn(owned, bytes);
        let capacity = 2 * bytes.length;
        for (;;) {
          const buffer = allocate(capacity);
          owned.push(() => core._free(buffer));
          const code = call(settings.notation, at, bytes.length, buffer, capacity, cells);
          if (code === ERROR_BUFFER) {
            capacity = u32(cells);
            continue;
          }
          check(code);
          return heap().slice(buffer, buffer + u32(cells));
        }
      });
      return typeof text === 'string' ? bytesText(out, to) : out;
    };
  }
  // The caret form of a text keeps the bytes of its set that are no Esperanto letter, so it is
  // read and written in the text's own set.
  const same = (notation) => notation;

  return {
    version: () => {
      const at = core._zumedo_version();
      return utf8Decoder.decode(heap().subarray(at, heap().indexOf(0, at)));
    },
    sortLines,
    sortKey: (text, options) => withCollator(options, (c) => c.sortKey(text)),
    compare: (a, b, options) => withCollator(options, (c) => c.compare(a, b)),
    collator: (options) => new Collator(options),
    toCaret: converter('toCaret', (...a) => core._zumedo_to_caret(...a), same, same),
    fromCaret: converter('fromCaret', (...a) => core._zumedo_from_caret(...a), same, same),
    Collator,
  };
}
