// SPDX-License-Identifier: MIT
// The package's calls: what each gives back for each kind of input, the orders of the
// notations, and the errors of bad input, which are thrown and leave the module working.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import * as zumedo from '../index.js';

const utf8 = (text) => new TextEncoder().encode(text);

test('sortLines gives back the kind it was given', () => {
  const options = { notation: 'utf8' };
  assert.equal(zumedo.sortLines('zorgi\nĉu\ncikonio\n', options), 'cikonio\nĉu\nzorgi\n');
  assert.deepEqual(zumedo.sortLines(['zorgi', 'ĉu', 'cikonio'], options), ['cikonio', 'ĉu', 'zorgi']);
  assert.deepEqual(zumedo.sortLines(utf8('zorgi\nĉu\ncikonio'), options), utf8('cikonio\nĉu\nzorgi\n'));
  assert.equal(zumedo.sortLines('', options), '');
  assert.deepEqual(zumedo.sortLines([], options), []);
});

test('sortLines in each notation and mode', () => {
  const cases = [
    // [input, options, output]
    ['zorgi\nc^u\ncikonio\n', {}, 'cikonio\nc^u\nzorgi\n'],
    ['zorgi\nc^u\ncikonio\n', { notation: 'caret', reverse: true }, 'zorgi\nc^u\ncikonio\n'],
    ['CXAMBRO\ncikonio\nc^u\n', { notation: 'x' }, 'cikonio\nCXAMBRO\ncxu\n'],
    ['ŝipo\nĉambro\ncikonio\nzorgi\n', { notation: 'latin3' }, 'cikonio\nĉambro\nŝipo\nzorgi\n'],
    ['ŝipo\nĉambro\ncikonio\nzorgi\n', { notation: 'fox' }, 'cikonio\nĉambro\nŝipo\nzorgi\n'],
    ['celo\nZamenhof\nc^iu\n', { notation: 'bytes' }, 'Zamenhof\nc^iu\ncelo\n'],
    ['s\u0302ipo\nsabato\n', { notation: 'utf8' }, 'sabato\nŝipo\n'],
    ['kato\nbovo\nkato\n', { mode: 'count' }, '    1 bovo\n    2 kato\n'],
    ['kato\nbovo\nkato\n', { mode: 'unique' }, 'bovo\nkato\n'],
    ['kato: cat\nbovo: ox\nkato: feline\n', { notation: 'bytes', mode: 'uniqueFirst', delimiter: ':' },
      'bovo: ox\nkato: cat\n'],
    ['b a\na b\n', { column: 3 }, 'b a\na b\n'],
    ['x:b\ny:a\n', { delimiter: 58, column: 3, notation: 'bytes' }, 'y:a\nx:b\n'],
  ];
  for (const [input, options, output] of cases) {
    assert.equal(zumedo.sortLines(input, options), output, `${JSON.stringify(input)} ${JSON.stringify(options)}`);
  }
});

test('the one-byte sets are read and written in their bytes', () => {
  // ŝ and ĉ as Latin-3 and as FOX bytes.
  const latin3 = new Uint8Array([0xfe, 0x69, 0x0a, 0xe6, 0x75, 0x0a, 0x63, 0x6f, 0x0a]);
  assert.deepEqual([...zumedo.sortLines(latin3, { notation: 'latin3' })],
    [0x63, 0x6f, 0x0a, 0xe6, 0x75, 0x0a, 0xfe, 0x69, 0x0a]);
  const fox = new Uint8Array([0xd6, 0x69, 0x0a, 0xd4, 0x75, 0x0a, 0x63, 0x6f, 0x0a]);
  assert.deepEqual([...zumedo.sortLines(fox, { notation: 'fox' })],
    [0x63, 0x6f, 0x0a, 0xd4, 0x75, 0x0a, 0xd6, 0x69, 0x0a]);
  // Latin-3 letters beyond Esperanto's come through a string as well.
  assert.equal(zumedo.sortLines('Ħaro\nĝis\nélan\n', { notation: 'latin3' }), 'élan\nĝis\nĦaro\n');
});

test('compare, sortKey and a collator agree with sortLines', () => {
  const words = ['ŝipo', 'sabato', 'ĉu', 'cikonio', 'Ĉu', 'cz', 'ĉa', 'élan', 'Elan', 'elan', 'zoo'];
  const sorted = zumedo.sortLines(words, { notation: 'utf8' });
  const collator = zumedo.collator({ notation: 'utf8' });
  assert.deepEqual([...words].sort(collator.compare), sorted);
  const byKey = [...words].sort((a, b) => {
    const x = collator.sortKey(a);
    const y = collator.sortKey(b);
    for (let i = 0; i < Math.min(x.length, y.length); ++i) if (x[i] !== y[i]) return x[i] - y[i];
    return x.length - y.length;
  });
  assert.deepEqual(byKey, sorted);
  for (let i = 0; i + 1 < sorted.length; ++i) {
    assert.equal(zumedo.compare(sorted[i], sorted[i + 1], { notation: 'utf8' }), -1);
    assert.equal(zumedo.compare(sorted[i + 1], sorted[i], { notation: 'utf8' }), 1);
  }
  assert.equal(zumedo.compare('kato', 'kato'), 0);
  assert.equal(zumedo.compare('cz', 'c^a'), -1);
  assert.equal(zumedo.compare('a', 'b', { reverse: true }), 1);
  assert.deepEqual(zumedo.sortKey('ĉa', { notation: 'utf8' }), collator.sortKey(utf8('ĉa')));
  assert.ok(zumedo.sortKey('c^a').length > 0);
  collator.free();
  assert.throws(() => collator.compare('a', 'b'), { code: 'ZUMEDO_ERROR_ARGUMENT' });
});

test('the notation conversions', () => {
  const cases = [
    // [text, notation, caret form]
    ['ĉu ŝipo Ĝardeno', 'utf8', 'c^u s^ipo G^ardeno'],
    ['cxu SXipo ux', 'x', 'c^u S^ipo u^'],
    ['ĉu ŭ', 'latin3', 'c^u u^'],
    ['ĉu ŭ', 'fox', 'c^u u^'],
    ['c^u', 'caret', 'c^u'],
    ['c^u', 'bytes', 'c^u'],
  ];
  for (const [text, notation, caret] of cases) {
    assert.equal(zumedo.toCaret(text, notation), caret, `${text} ${notation}`);
  }
  assert.equal(zumedo.fromCaret('c^u s^ipo', 'utf8'), 'ĉu ŝipo');
  assert.equal(zumedo.fromCaret('c^u s^ipo', 'x'), 'cxu sxipo');
  assert.deepEqual([...zumedo.fromCaret(utf8('c^u'), 'latin3')], [0xe6, 0x75]);
  assert.deepEqual([...zumedo.toCaret(new Uint8Array([0xd4, 0x75]), 'fox')], [0x63, 0x5e, 0x75]);
});

test('bad options are errors that name them', () => {
  const cases = [
    // [options, code, words of the message]
    [{ notaton: 'utf8' }, 'ZUMEDO_ERROR_ARGUMENT', /unknown option "notaton"/],
    [{ notation: 'utf-8' }, 'ZUMEDO_ERROR_MODE', /notation must be one of/],
    [{ notation: 5 }, 'ZUMEDO_ERROR_MODE', /notation must be one of/],
    [{ mode: 'counted' }, 'ZUMEDO_ERROR_MODE', /mode must be one of/],
    [{ reverse: 'yes' }, 'ZUMEDO_ERROR_ARGUMENT', /reverse must be true or false/],
    [{ column: 2.5 }, 'ZUMEDO_ERROR_ARGUMENT', /column must be a whole number/],
    [{ column: '3' }, 'ZUMEDO_ERROR_ARGUMENT', /column must be a whole number/],
    [{ delimiter: '::' }, 'ZUMEDO_ERROR_ARGUMENT', /delimiter must be one character/],
    [{ delimiter: 'ĉ', notation: 'utf8' }, 'ZUMEDO_ERROR_ARGUMENT', /delimiter must be one character/],
    [{ delimiter: 256 }, 'ZUMEDO_ERROR_ARGUMENT', /delimiter must be one character/],
    [{ ignoreCase: 1 }, 'ZUMEDO_ERROR_ARGUMENT', /ignoreCase must be true or false/],
    [{ numeric: 'yes' }, 'ZUMEDO_ERROR_ARGUMENT', /numeric must be true or false/],
    [{ keys: 0 }, 'ZUMEDO_ERROR_ARGUMENT', /a key must be a field number/],
    [{ keys: '3-2' }, 'ZUMEDO_ERROR_ARGUMENT', /a key must be a field number/],
    [{ keys: ['1', 'x'] }, 'ZUMEDO_ERROR_ARGUMENT', /a key must be a field number/],
    [{ keys: 1.5 }, 'ZUMEDO_ERROR_ARGUMENT', /a key must be a field number/],
    [{ keys: new Array(17).fill(1) }, 'ZUMEDO_ERROR_ARGUMENT', /at most 16 keys/],
    [{ keys: 1, separator: 'ab' }, 'ZUMEDO_ERROR_ARGUMENT', /separator must be 'tab' or one character/],
    [{ keys: 1, separator: 'ĉ', notation: 'caret' }, 'ZUMEDO_ERROR_ARGUMENT', /separator must be/],
    [{ keys: 1, column: 3 }, 'ZUMEDO_ERROR_ARGUMENT', /./],
    [{ keys: 1, delimiter: ':' }, 'ZUMEDO_ERROR_ARGUMENT', /./],
    ['utf8', 'ZUMEDO_ERROR_ARGUMENT', /options must be an object/],
    [['utf8'], 'ZUMEDO_ERROR_ARGUMENT', /options must be an object/],
  ];
  for (const [options, code, message] of cases) {
    for (const call of [() => zumedo.sortLines('a\n', options), () => zumedo.compare('a', 'b', options),
      () => zumedo.sortKey('a', options), () => zumedo.collator(options)]) {
      assert.throws(call, (error) => error instanceof zumedo.ZumedoError && error instanceof Error &&
        error.code === code && message.test(error.message), JSON.stringify(options));
    }
  }
  // A FOX delimiter is the byte of its letter.
  const lines = 'aĉz\naĉy\nab\n';
  assert.deepEqual(zumedo.sortLines(lines, { notation: 'fox', delimiter: 'ĉ', mode: 'uniqueFirst' }),
    zumedo.sortLines(lines, { notation: 'fox', delimiter: 0xd4, mode: 'uniqueFirst' }));
});

test('tables and the comparison options order by what they say', () => {
  const rows = ['3\tKato\tcat', '5\tkato\tkitten', '1\thundo\tdog', '2\tĉevalo'];
  const options = { notation: 'utf8', separator: 'tab', keys: 2 };
  assert.deepEqual(zumedo.sortLines(rows, options),
    ['2\tĉevalo', '1\thundo\tdog', '5\tkato\tkitten', '3\tKato\tcat']);
  assert.deepEqual(zumedo.sortLines(rows, { ...options, ignoreCase: true, mode: 'count' }),
    ['    1 2\tĉevalo', '    1 1\thundo\tdog', '    2 3\tKato\tcat']);
  assert.deepEqual(zumedo.sortLines(rows, { ...options, keys: ['3:i', 1] }),
    ['5\tkato\tkitten', '1\thundo\tdog', '3\tKato\tcat', '2\tĉevalo']);
  assert.equal(zumedo.compare('3\tKato', '9\tkato', { ...options, ignoreCase: true }), 0);
  const collator = zumedo.collator({ ...options, numeric: true, keys: 1 });
  assert.deepEqual(['10\ta', '9\tb'].sort(collator.compare), ['9\tb', '10\ta']);
  assert.deepEqual(collator.sortKey('07\tx'), zumedo.sortKey('07', { notation: 'utf8', numeric: true }));
  collator.free();
  // Blanks separate fields by default; a separator of one UTF-8 character in utf8.
  assert.deepEqual(zumedo.sortLines('x  b\ny a\n', { keys: 2 }), 'y a\nx  b\n');
  assert.deepEqual(zumedo.sortLines('1·b\n2·a\n', { notation: 'utf8', separator: '·', keys: 2 }),
    '2·a\n1·b\n');
});

test('bad input is an error, and the module works on', () => {
  const cases = [
    // [call, code, words of the message]
    [() => zumedo.sortLines(42), 'ZUMEDO_ERROR_ARGUMENT', /must be a string, an array of strings or a Uint8Array/],
    [() => zumedo.sortLines(['a', 7]), 'ZUMEDO_ERROR_ARGUMENT', /line 1 of the array is number 7/],
    [() => zumedo.sortLines(['a\nb']), 'ZUMEDO_ERROR_ARGUMENT', /holds a newline/],
    [() => zumedo.sortLines('ab\ud800c\n'), 'ZUMEDO_ERROR_ARGUMENT', /lone surrogate \(U\+D800\) at index 2/],
    [() => zumedo.sortLines(['x', '\udfff']), 'ZUMEDO_ERROR_ARGUMENT', /lone surrogate/],
    [() => zumedo.compare('a', '\ud83d'), 'ZUMEDO_ERROR_ARGUMENT', /lone surrogate/],
    [() => zumedo.sortLines(new Uint8Array([0x61, 0x0a, 0x62, 0xc4, 0x0a]), { notation: 'utf8' }),
      'ZUMEDO_ERROR_ARGUMENT', /not UTF-8: byte 3 \(0xc4\), on line 2/],
    [() => zumedo.sortLines(new Uint8Array([0xed, 0xa0, 0x80]), { notation: 'utf8' }),
      'ZUMEDO_ERROR_ARGUMENT', /not UTF-8: byte 0/],
    [() => zumedo.sortLines('日本\n', { notation: 'latin3' }), 'ZUMEDO_ERROR_ARGUMENT', /"日" \(U\+65E5\) at index 0 has no byte in Latin-3/],
    [() => zumedo.sortLines('é\n', { notation: 'fox' }), 'ZUMEDO_ERROR_ARGUMENT', /no byte in FOX/],
    [() => zumedo.sortLines('a', {}, { onProgress: 1 }), 'ZUMEDO_ERROR_ARGUMENT', /onProgress must be a function/],
    [() => zumedo.sortKey(null), 'ZUMEDO_ERROR_ARGUMENT', /must be a string or a Uint8Array/],
  ];
  for (const [call, code, message] of cases) {
    assert.throws(call, (error) => error instanceof zumedo.ZumedoError && error.code === code &&
      message.test(error.message), String(call));
  }
  // A pair of surrogates is one character, and the same bytes in the caret notation are bytes.
  assert.deepEqual(zumedo.sortLines(['日', '😀', 'a'], { notation: 'utf8' }).sort(), ['a', '日', '😀']);
  assert.deepEqual([...zumedo.sortLines(new Uint8Array([0xff, 0x0a, 0x61, 0x0a]), { notation: 'bytes' })],
    [0x61, 0x0a, 0xff, 0x0a]);
  assert.equal(zumedo.sortLines('b\na\n'), 'a\nb\n');
});

test('a 100 MB string is sorted, and the module works on', () => {
  const line = 'kato bovo ĉevalo hundo '.repeat(4);
  const count = Math.ceil((100 << 20) / (line.length + 2));
  const lines = new Array(count);
  for (let i = 0; i < count; ++i) lines[i] = `${(count - i) % 1000} ${line}`;
  const text = lines.join('\n') + '\n';
  assert.ok(text.length >= 100 << 20);
  let output;
  try {
    output = zumedo.sortLines(text, { notation: 'utf8', mode: 'count' });
  } catch (error) {
    // Where memory runs out the call fails as the library does, never with a trap.
    assert.equal(error.code, 'ZUMEDO_ERROR_MEMORY');
  }
  if (output !== undefined) {
    const groups = output.split('\n');
    assert.equal(groups.length, 1001);
    assert.match(groups[0], new RegExp(`^ +${Math.floor(count / 1000)} 0 kato`));
  }
  assert.equal(zumedo.sortLines('b\na\n'), 'a\nb\n');
});

test('progress moves through the parts and the output is the same', () => {
  const words = [];
  for (let i = 0; i < 300000; ++i) words.push(`vorto${(i * 7919) % 300000}ĉ`);
  const text = words.join('\n') + '\n';
  const seen = [];
  const options = { notation: 'utf8', mode: 'count' };
  const output = zumedo.sortLines(text, options, { onProgress: (p) => seen.push(p) });
  assert.equal(output, zumedo.sortLines(text, options));
  assert.ok(seen.length >= 3, `${seen.length} reports`);
  for (let i = 1; i < seen.length; ++i) assert.ok(seen[i].done >= seen[i - 1].done);
  assert.deepEqual(seen.at(-1), { phase: 'written', done: utf8(text).length, total: utf8(text).length });
});

test('the version is the library\'s', () => {
  assert.match(zumedo.version(), /^\d+\.\d+/);
});
