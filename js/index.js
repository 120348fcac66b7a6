// SPDX-License-Identifier: MIT
// zumedo: Esperanto alphabetical order, the C library of the zumedo program compiled to
// WebAssembly. The module loads the WebAssembly when it is imported (from the file beside it in
// Node, by fetch elsewhere), so that every call after the import is synchronous.

import createZumedoCore from './dist/zumedo-core.mjs';
import { makeApi } from './lib/api.js';

export { ZumedoError } from './lib/errors.js';

const wasmUrl = new URL('./dist/zumedo-core.wasm', import.meta.url);

const inNode = typeof process === 'object' && Boolean(process.versions?.node);

async function wasmBytes() {
  if (wasmUrl.protocol === 'file:' && inNode) {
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

// Node checks UTF-8 far faster than a TextDecoder does (isUtf8, from Node 18.14 on).
const platform = inNode ? { isUtf8: (await import('node:buffer')).isUtf8 } : {};

export const { version, sortLines, sortKey, compare, collator, toCaret, fromCaret, Collator } =
  makeApi(core, platform);
