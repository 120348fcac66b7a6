// SPDX-License-Identifier: MIT
// Makes the web page's worker script: the WebAssembly loader, the package's calls and
// web/worker.js in one classic script, with the WebAssembly in it as base64, given to the page
// as the string ZUMEDO_WORKER_SOURCE. The page starts its worker from that string, so that it
// also works opened from disk, where a browser fetches no other file.
//
//   node js/tools/bundle-worker.mjs DIST OUTPUT
import { readFileSync, writeFileSync, mkdirSync } from 'node:fs';
import { dirname } from 'node:path';

const [dist, output] = process.argv.slice(2);
if (!dist || !output) {
  console.error('usage: node bundle-worker.mjs DIST OUTPUT');
  process.exit(2);
}
const here = (path) => new URL(path, import.meta.url);
const read = (path) => readFileSync(path, 'utf8');

// The modules as plain declarations of one script: their imports and exports taken off.
function declarations(source, name) {
  const plain = source
    .replace(/^import [^;]*;\n/gm, '')
    .replace(/^export \{[^}]*\} from [^;]*;\n/gm, '')
    .replace(/^export (class|function|const) /gm, '$1 ');
  if (/^\s*(import|export)\b/m.test(plain)) throw new Error(`${name}: an import or export is left`);
  return plain;
}

// The loader resolves the .wasm file's address against its own; a worker made from a string has
// none that resolves (blob:), and takes the module from instantiateWasm, never from that file.
const loader = read(`${dist}/zumedo-core.mjs`)
  .replaceAll('import.meta.url', '"file:///zumedo-worker.js"')
  .replace(/^export default createZumedoCore;\s*$/m, '');
const wasm = readFileSync(`${dist}/zumedo-core.wasm`).toString('base64');
const worker = [
  '"use strict";',
  loader,
  declarations(read(here('../lib/errors.js')), 'errors.js'),
  declarations(read(here('../lib/charsets.js')), 'charsets.js'),
  declarations(read(here('../lib/api.js')), 'api.js'),
  `const ZUMEDO_WASM_BASE64 = ${JSON.stringify(wasm)};`,
  declarations(read(here('../../web/worker.js')), 'worker.js'),
].join('\n');
mkdirSync(dirname(output), { recursive: true });
writeFileSync(
  output,
  `// Made by js/tools/bundle-worker.mjs: the page's worker, with zumedo's WebAssembly.\n` +
    `var ZUMEDO_WORKER_SOURCE = ${JSON.stringify(worker)};\n`,
);
