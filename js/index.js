// SPDX-License-Identifier: MIT
// zumedo: Esperanto alphabetical order, the C library of the zumedo program compiled to
// WebAssembly. The module loads the WebAssembly when it is imported (from the file beside it in
// Node, by fetch elsewhere), so that every call after the import is synchronous.

import createZumedoCore from './dist/zumedo-core.mjs';
import { makeApi } from './lib/api.js';

export { ZumedoError } from './lib/errors.js';

const wasmUrl = new URL('./dist/zumedo-core.wasm', import.meta.url);

async function wasmBytes() {
  if (wasmUrl.protocol === 'file:' && typeof process === 'object' && process.versions?.node) {
    const { readFile } = await import('node:fs/promises');
    return readFile(wasmUrl);
  }
  const response = await fetch(wasmUrl);
  if (!response.ok) throw new Error(`zumedo: cannot load ${wasmUrl}: ${response.status}`);
  return response.arrayBuffer();
}

const bytes = await wasmBytes();
const core = await createZumedoCore({
  instantiateWasm(imports, receive) {
    WebAssembly.instantiate(bytes, imports).then((made) => receive(made.instance));
    return {};
  },
});

export const { version, sortLines, sortKey, compare, collator, toCaret, fromCaret, Collator } =
  makeApi(core);
