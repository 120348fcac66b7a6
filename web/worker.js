// SPDX-License-Identifier: MIT
// The page's worker: it loads zumedo's WebAssembly and sorts what the page sends, reporting
// the progress as it goes, so that the page stays responsive. Its script is made by
// js/tools/bundle-worker.mjs, which puts the package's calls (makeApi) and the WebAssembly
// (ZUMEDO_WASM_BASE64) before this.
//
// Messages from the page: {type: 'sort', input: string | ArrayBuffer, options}.
// Messages to the page: {type: 'ready', version}, {type: 'progress', done, total},
// {type: 'done', text, bytes, lines, milliseconds} and {type: 'error', message, code}.

function wasmBytes() {
  const text = atob(ZUMEDO_WASM_BASE64);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
  return bytes;
}

const zumedoReady = createZumedoCore({
  instantiateWasm(imports, receive) {
    WebAssembly.instantiate(wasmBytes(), imports).then((made) => receive(made.instance));
    return {};
  },
}).then((core) => {
  const api = makeApi(core);
  self.postMessage({ type: 'ready', version: api.version() });
  return api;
});

// The lines of the output: its newlines.
function lineCount(bytes) {
  let count = 0;
  for (let i = bytes.indexOf(10); i >= 0; i = bytes.indexOf(10, i + 1)) ++count;
  return count;
}

self.onmessage = async (event) => {
  const { type, input, options } = event.data;
  if (type !== 'sort') return;
  const api = await zumedoReady;
  const started = performance.now();
  try {
    const given = typeof input === 'string' ? input : new Uint8Array(input);
    // One report a part of the input: at most some sixty of them.
    const onProgress = ({ done, total }) => self.postMessage({ type: 'progress', done, total });
    const sorted = api.sortLines(given, options, { onProgress });
    const milliseconds = performance.now() - started;
    // The output as bytes in its notation (for the download) and as text (to show).
    const notation = options.notation;
    const oneByteSet = notation === 'fox' || notation === 'latin3';
    let text;
    let bytes;
    if (typeof sorted === 'string') {
      text = sorted;
      bytes = oneByteSet ? encodeCharset(notation, sorted) : new TextEncoder().encode(sorted);
    } else {
      bytes = sorted;
      text = oneByteSet ? decodeCharset(notation, sorted) : new TextDecoder().decode(sorted);
    }
    self.postMessage(
      { type: 'done', text, bytes: bytes.buffer, lines: lineCount(bytes), milliseconds },
      [bytes.buffer],
    );
  } catch (error) {
    self.postMessage({ type: 'error', message: error.message, code: error.code ?? 'ZUMEDO_ERROR_INTERNAL' });
  }
};
