// SPDX-License-Identifier: MIT
// The one-byte character sets of the notations fox and latin3: a JavaScript string is written
// in the set's bytes, and such bytes are read back into a string. A character that the set
// lacks is an error, never a replacement byte.

import { ZumedoError } from './errors.js';

// ISO-8859-3 from 0xA0 on (below it, each byte is the code point of the same number); U+FFFD
// at the seven bytes that it leaves unassigned.
const LATIN3_HIGH = '\u00a0\u0126\u02d8\u00a3\u00a4\ufffd\u0124\u00a7\u00a8\u0130\u015e\u011e\u0134\u00ad\ufffd\u017b\u00b0\u0127\u00b2\u00b3\u00b4\u00b5\u0125\u00b7\u00b8\u0131\u015f\u011f\u0135\u00bd\ufffd\u017c\u00c0\u00c1\u00c2\ufffd\u00c4\u010a\u0108\u00c7\u00c8\u00c9\u00ca\u00cb\u00cc\u00cd\u00ce\u00cf\ufffd\u00d1\u00d2\u00d3\u00d4\u0120\u00d6\u00d7\u011c\u00d9\u00da\u00db\u00dc\u016c\u015c\u00df\u00e0\u00e1\u00e2\ufffd\u00e4\u010b\u0109\u00e7\u00e8\u00e9\u00ea\u00eb\u00ec\u00ed\u00ee\u00ef\ufffd\u00f1\u00f2\u00f3\u00f4\u0121\u00f6\u00f7\u011d\u00f9\u00fa\u00fb\u00fc\u016d\u015d\u02d9';

// FOX: the supersigned letters at one byte each, ASCII elsewhere.
const FOX_LETTERS = [
  [0xac, 'Ĉ'], [0xd4, 'ĉ'], [0xad, 'Ĝ'], [0xd5, 'ĝ'], [0xa2, 'Ĥ'], [0xdf, 'ĥ'],
  [0xa1, 'Ĵ'], [0xd9, 'ĵ'], [0xae, 'Ŝ'], [0xd6, 'ŝ'], [0xa6, 'Ŭ'], [0xdc, 'ŭ'],
];

function tables(name) {
  const decode = new Array(256).fill('\ufffd');
  for (let b = 0; b < 0x80; ++b) decode[b] = String.fromCharCode(b);
  if (name === 'latin3') {
    for (let b = 0x80; b < 0xa0; ++b) decode[b] = String.fromCharCode(b);
    for (let b = 0xa0; b < 0x100; ++b) decode[b] = LATIN3_HIGH[b - 0xa0];
  } else {
    for (const [b, c] of FOX_LETTERS) decode[b] = c;
  }
  const encode = new Map();
  decode.forEach((c, b) => {
    if (c !== '\ufffd') encode.set(c.charCodeAt(0), b);
  });
  return { decode, encode };
}

const CHARSETS = { latin3: tables('latin3'), fox: tables('fox') };
const CHARSET_NAMES = { latin3: 'Latin-3 (ISO-8859-3)', fox: 'FOX' };

function codePointName(text, i) {
  const code = text.codePointAt(i);
  return `"${String.fromCodePoint(code)}" (U+${code.toString(16).toUpperCase().padStart(4, '0')})`;
}

/** The bytes of `text` in the character set `name` ('latin3' or 'fox'). */
export function encodeCharset(name, text) {
  const { encode } = CHARSETS[name];
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; ++i) {
    const unit = text.charCodeAt(i);
    const byte = unit < 0x80 ? unit : encode.get(unit);
    if (byte === undefined) {
      throw new ZumedoError(
        'ZUMEDO_ERROR_ARGUMENT',
        `the character ${codePointName(text, i)} at index ${i} has no byte in ${CHARSET_NAMES[name]}`,
      );
    }
    bytes[i] = byte;
  }
  return bytes;
}

/** The string of `bytes` in the character set `name`. */
export function decodeCharset(name, bytes) {
  const { decode } = CHARSETS[name];
  const parts = [];
  // Pieces of 8 Ki characters keep each string built by += short.
  for (let start = 0; start < bytes.length; start += 8192) {
    let piece = '';
    const end = Math.min(bytes.length, start + 8192);
    for (let i = start; i < end; ++i) piece += decode[bytes[i]];
    parts.push(piece);
  }
  return parts.join('');
}
