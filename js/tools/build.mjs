// SPDX-License-Identifier: MIT
// npm run build: configures the repository's CMake project with the WebAssembly toolchain in
// build/ and builds the core into dist/ (zumedo-core.wasm and its loader) and the web page into
// build/web/.
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';

const here = (path) => fileURLToPath(new URL(path, import.meta.url));
const root = here('../..');
const tree = here('../build');
const run = (...args) => execFileSync('cmake', args, { stdio: 'inherit' });
run('-S', root, '-B', tree, `-DCMAKE_TOOLCHAIN_FILE=${root}/cmake/wasm-toolchain.cmake`,
  '-DCMAKE_BUILD_TYPE=Release', `-DZUMEDO_JS_DIST=${here('../dist')}`);
run('--build', tree, '--parallel');
