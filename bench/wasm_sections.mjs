// SPDX-License-Identifier: MIT
// The sizes of a WebAssembly module's code and data sections, raw and gzipped, for bench/js.sh:
// the data section is the core's constant tables, most of them Unicode's.
//
//   node bench/wasm_sections.mjs FILE   prints: code BYTES GZIPPED data BYTES GZIPPED
import { readFileSync } from 'node:fs';
import { gzipSync } from 'node:zlib';

const bytes = readFileSync(process.argv[2]);
const sections = {};
let at = 8; // the magic number and the version
const leb = () => {
  let value = 0;
  for (let shift = 0; ; shift += 7) {
    const byte = bytes[at++];
    value += (byte & 0x7f) * 2 ** shift;
    if (byte < 0x80) return value;
  }
};
while (at < bytes.length) {
  const id = bytes[at++];
  const size = leb();
  sections[id] = bytes.subarray(at, at + size);
  at += size;
}
const report = (name, id) => {
  const section = sections[id] ?? new Uint8Array(0);
  return `${name} ${section.length} ${gzipSync(section, { level: 9 }).length}`;
};
console.log(`${report('code', 10)} ${report('data', 11)}`);
