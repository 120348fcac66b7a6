// SPDX-License-Identifier: MIT
// sortLines against the zumedo program: byte for byte the program's output with the same
// options, on the Esperanto word list shuffled, in every notation, and on random lines of every
// notation in every mode. The program is ZUMEDO_PROGRAM, else the build/zumedo of the
// repository; without either these tests are skipped. The word list is ZUMEDO_WORD_LIST, else
// Debian's wesperanto.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { test } from 'node:test';

import * as zumedo from '../index.js';
import { encodeCharset } from '../lib/charsets.js';

const program =
  process.env.ZUMEDO_PROGRAM ?? fileURLToPath(new URL('../../build/zumedo', import.meta.url));
const haveProgram = existsSync(program);
const skip = haveProgram ? false : `no zumedo program at ${program} (set ZUMEDO_PROGRAM)`;
const wordList = process.env.ZUMEDO_WORD_LIST ?? '/usr/share/dict/esperanto';

const NOTATION_FLAGS = { caret: '-s', x: '-x', fox: '-f', utf8: '-e', latin3: '-l', bytes: '-a' };
const MODE_FLAGS = { all: [], count: ['-k'], unique: ['-v'], uniqueFirst: ['-u'] };

// The program's arguments for the options of sortLines.
function argumentsOf(options) {
  const args = [NOTATION_FLAGS[options.notation ?? 'caret'], ...MODE_FLAGS[options.mode ?? 'all']];
  if (options.reverse) args.push('-i');
  if (options.column !== undefined) args.push(`-${options.column}`);
  if (options.delimiter !== undefined) args.push(`-d${String.fromCharCode(options.delimiter)}`);
  for (const [name, flag] of [['ignoreCase', '--ignore-case'], ['ignoreAccents', '--ignore-accents'],
    ['ignorePunctuation', '--ignore-punctuation'], ['numeric', '--numeric'],
    ['reverseLetters', '--reverse-letters']]) {
    if (options[name]) args.push(flag);
  }
  if (options.separator !== undefined) args.push(`--field-separator=${options.separator}`);
  for (const key of [options.keys ?? []].flat()) args.push(`--key=${key}`);
  return args;
}

function programOutput(input, options) {
  return new Uint8Array(
    execFileSync(program, [...argumentsOf(options), '--parallel=1'], {
      input,
      maxBuffer: 1 << 30,
      stdio: ['pipe', 'pipe', 'ignore'],
    }),
  );
}

function sameBytes(actual, expected, what) {
  if (actual.length === expected.length && Buffer.compare(actual, expected) === 0) return;
  let i = 0;
  while (i < actual.length && actual[i] === expected[i]) ++i;
  const around = (bytes) => JSON.stringify(Buffer.from(bytes.subarray(Math.max(0, i - 40), i + 40)).toString('latin1'));
  assert.fail(`${what}: differs from the program at byte ${i} of ${expected.length}: ${around(actual)} against ${around(expected)}`);
}

// A generator of numbers from a seed (xorshift32), so that a failure repeats.
function random(seed) {
  let state = seed >>> 0 || 1;
  return (n) => {
    state ^= state << 13;
    state >>>= 0;
    state ^= state >>> 17;
    state ^= state << 5;
    state >>>= 0;
    return state % n;
  };
}

function shuffled(lines, seed) {
  const pick = random(seed);
  const out = [...lines];
  for (let i = out.length - 1; i > 0; --i) {
    const j = pick(i + 1);
    [out[i], out[j]] = [out[j], out[i]];
  }
  return out;
}

const SUPERSIGNED = { ĉ: 'c', ĝ: 'g', ĥ: 'h', ĵ: 'j', ŝ: 's', ŭ: 'u', Ĉ: 'C', Ĝ: 'G', Ĥ: 'H', Ĵ: 'J', Ŝ: 'S', Ŭ: 'U' };
const supersigned = /[ĉĝĥĵŝŭĈĜĤĴŜŬ]/g;

// The word list in a notation: the lines, then the bytes.
function wordsIn(notation, words) {
  if (notation === 'caret') return words.map((w) => w.replace(supersigned, (c) => `${SUPERSIGNED[c]}^`));
  if (notation === 'x') return words.map((w) => w.replace(supersigned, (c) => `${SUPERSIGNED[c]}x`));
  return words;
}
function bytesOf(notation, lines) {
  const text = lines.join('\n') + '\n';
  if (notation === 'fox' || notation === 'latin3') return encodeCharset(notation, text);
  return new TextEncoder().encode(text);
}

test('the shuffled word list sorts as the program sorts it', { skip }, (t) => {
  assert.ok(existsSync(wordList), `no word list at ${wordList} (Debian: wesperanto)`);
  const words = shuffled(readFileSync(wordList, 'utf8').split('\n').filter((w) => w !== ''), 1887);
  assert.ok(words.length > 100000, `${words.length} words`);
  const cases = [
    { notation: 'utf8' },
    { notation: 'utf8', mode: 'count' },
    { notation: 'utf8', mode: 'unique', reverse: true },
    { notation: 'caret' },
    { notation: 'caret', mode: 'uniqueFirst' },
    { notation: 'x', reverse: true },
    { notation: 'fox' },
    { notation: 'latin3', mode: 'count' },
    { notation: 'bytes' },
  ];
  const inputs = {};
  for (const options of cases) {
    const notation = options.notation;
    // FOX has only the Esperanto letters beyond ASCII: the words with others are left out.
    const lines = notation === 'fox' ? words.filter((w) => !/[^\x00-\x7fĉĝĥĵŝŭĈĜĤĴŜŬ]/.test(w)) :
      notation === 'latin3' ? words.filter((w) => !/[^\x00-\xffĉĝĥĵŝŭĈĜĤĴŜŬĦħİıŞşĞğĴĵŻżĊċĠġ˘˙]/.test(w)) :
      wordsIn(notation, words);
    inputs[notation] ??= bytesOf(notation, lines);
    sameBytes(zumedo.sortLines(inputs[notation], options), programOutput(inputs[notation], options),
      JSON.stringify(options));
  }
  t.diagnostic(`${words.length} words, ${cases.length} option sets`);
});

// Random lines of a notation: its letters and the bytes around them that matter to the order
// (case, the caret and x, punctuation, spaces, control bytes, high bytes, decomposed letters).
const PIECES = {
  caret: ['a', 'c', 'C', 'g', 's', 'S', 'u', 'U', 'z', '^', '~', 'c^', 'S^', 'u~', ' ', '-', "'", '1', '9', '\t', '\r', 'x'],
  x: ['a', 'c', 'C', 'x', 'X', 'cx', 'CX', 'cX', 'Cx', 'ux', 'sx', 'c^', ' ', '-', '1', '\t', 'z', 'Z', 'xx'],
  fox: ['a', 'c', 'C', 'z', ' ', '-', '^', '\t', '1', ...'ĉĝĥĵŝŭĈĜĤĴŜŬ'],
  latin3: ['a', 'c', 'e', 'E', 'z', ' ', '-', '\t', ...'ĉĝĥĵŝŭĈĜĤĴŜŬéÉàßĦħİıŞşĞğŻżĊċĠġ°×÷', '\u00a0', '\u00ad'],
  utf8: ['a', 'c', 'C', 'e', 'E', 'z', 's', ' ', '-', '\t', "'", ...'ĉĝĥĵŝŭĈĜĤĴŜŬéÉßþÞœæøåǅ’—',
    'ά', 'Ω', 'ж', 'Я', '日', '😀', '\u0302', '\u0301', '\u0323', '\u00ad', '\ufeff', 'ﬁ', 'Å', 'Å'],
  bytes: ['a', 'A', 'c^', 'z', ' ', '\t', '~', '\x7f', '\x01'],
};

function randomLines(notation, count, seed) {
  const pick = random(seed);
  const pieces = PIECES[notation];
  const lines = [];
  for (let i = 0; i < count; ++i) {
    // Every tenth line repeats one before it, so that the merging modes merge.
    if (i > 0 && pick(10) === 0) {
      lines.push(lines[pick(i)]);
      continue;
    }
    let line = '';
    const length = pick(12);
    for (let j = 0; j < length; ++j) line += pieces[pick(pieces.length)];
    lines.push(line);
  }
  if (notation === 'utf8' && pick(2) === 0) lines[0] = `\ufeff${lines[0]}`;
  return lines;
}

function randomBytes(count, seed) {
  const pick = random(seed);
  const bytes = [];
  for (let i = 0; i < count; ++i) {
    const length = pick(10);
    for (let j = 0; j < length; ++j) bytes.push(pick(4) === 0 ? 0x80 + pick(128) : 0x20 + pick(96));
    bytes.push(0x0a);
  }
  return new Uint8Array(bytes);
}

test('random lines of every notation sort as the program sorts them', { skip }, (t) => {
  let compared = 0;
  for (const notation of Object.keys(PIECES)) {
    for (let seed = 1; seed <= 3; ++seed) {
      const input = bytesOf(notation, randomLines(notation, 3000, seed * 7 + notation.length));
      for (const mode of Object.keys(MODE_FLAGS)) {
        for (const more of [{}, { reverse: true }, { column: 3 }, { delimiter: 0x20 }, { column: 2, delimiter: 0x2d }]) {
          const options = { notation, mode, ...more };
          sameBytes(zumedo.sortLines(input, options), programOutput(input, options), JSON.stringify(options));
          ++compared;
        }
      }
    }
  }
  // The comparison's options and the keys of tables, whose lines are the random lines joined
  // in threes by a separator.
  for (const notation of Object.keys(PIECES)) {
    const lines = randomLines(notation, 3000, notation.length * 3);
    const input = bytesOf(notation, lines);
    const rows = [];
    for (let i = 0; i + 2 < lines.length; i += 3) rows.push(lines.slice(i, i + 3).join(';'));
    const table = bytesOf(notation, rows);
    for (const mode of Object.keys(MODE_FLAGS)) {
      for (const more of [{ ignoreCase: true }, { ignorePunctuation: true, numeric: true },
        { ignoreAccents: true, ignoreCase: true, reverse: true }, { numeric: true, column: 2 },
        { reverseLetters: true }, { reverseLetters: true, numeric: true, delimiter: 0x20 }]) {
        const options = { notation, mode, ...more };
        sameBytes(zumedo.sortLines(input, options), programOutput(input, options), JSON.stringify(options));
        ++compared;
      }
      for (const more of [{ keys: 2 }, { keys: ['3:i', 1] }, { keys: '1-2', ignoreCase: true },
        { keys: [2, 1], reverse: true }, { keys: 3, separator: ';' }, { keys: [3, '1:i'], separator: ';' },
        { keys: 2, reverseLetters: true }]) {
        const options = { notation, mode, ...more };
        sameBytes(zumedo.sortLines(table, options), programOutput(table, options), JSON.stringify(options));
        ++compared;
      }
    }
  }
  // Any bytes at all in the notations that take them as they come.
  for (const notation of ['caret', 'x', 'fox', 'latin3', 'bytes']) {
    const input = randomBytes(2000, notation.length);
    for (const mode of Object.keys(MODE_FLAGS)) {
      const options = { notation, mode };
      sameBytes(zumedo.sortLines(input, options), programOutput(input, options), JSON.stringify(options));
      ++compared;
    }
  }
  t.diagnostic(`${compared} inputs and options compared`);
});

test('sorting in parts for the progress gives the program\'s output', { skip }, () => {
  const input = bytesOf('utf8', randomLines('utf8', 200000, 99));
  for (const mode of Object.keys(MODE_FLAGS)) {
    const options = { notation: 'utf8', mode, delimiter: 0x20 };
    let reports = 0;
    const output = zumedo.sortLines(input, options, { onProgress: () => ++reports });
    assert.ok(reports > 2, `${reports} reports`);
    sameBytes(output, programOutput(input, options), JSON.stringify(options));
  }
});

test('the collator orders as the program', { skip }, () => {
  for (const notation of ['caret', 'x', 'utf8', 'latin3', 'fox']) {
    // The lines that the program writes back as they came (it writes a caret pair of the
    // x-convention with an x, a decomposed letter precomposed).
    const lines = [...new Set(randomLines(notation, 2000, 5))].filter((l) => {
      const back = zumedo.sortLines([l], { notation });
      return back.length === 1 && back[0] === l;
    });
    const collator = zumedo.collator({ notation });
    // The program's order of lines that no two compare equal: the array sorted by the collator,
    // where ties keep their place as in the program.
    const sorted = [...lines].sort(collator.compare);
    const expected = zumedo.sortLines(lines, { notation });
    assert.deepEqual(sorted, expected, notation);
    sameBytes(bytesOf(notation, expected), programOutput(bytesOf(notation, lines), { notation }), notation);
    collator.free();
  }
});
