// SPDX-License-Identifier: MIT
// One sort of a word list in Node, for bench/js.sh: with zumedo's package, or with the
// obvious JavaScript alternative, Array.prototype.sort with Intl.Collator('eo').compare.
// The sorted lines go to standard output. With --times=N it sorts N times instead, writes
// nothing, and prints the median of the sorts alone (the file read and the module loaded
// before), in milliseconds; --times=first prints the time of the process's one sort, the first
// call of the module's code.
//
//   node bench/js_sort.mjs PACKAGE_DIR zumedo|zumedo-progress|intl NOTATION FILE [--times=N|first]
import { readFileSync, writeSync } from 'node:fs';
import { pathToFileURL } from 'node:url';

const [packageDir, way, notation, file, timesArgument] = process.argv.slice(2);
const timesValue = timesArgument?.replace('--times=', '');
const times = timesValue === 'first' ? 1 : Number(timesValue ?? 0);
const zumedo = await import(pathToFileURL(`${packageDir}/index.js`).href);
const bytes = readFileSync(file);

const sorts = {
  // The bytes as the program reads them, and the program's output.
  zumedo: () => zumedo.sortLines(bytes, { notation }),
  // The same with the progress followed, as the web page sorts.
  'zumedo-progress': () => zumedo.sortLines(bytes, { notation }, { onProgress: () => {} }),
  // The lines as a JavaScript program has them: strings, sorted and joined again.
  intl: () => {
    const lines = bytes.toString('utf8').split('\n');
    if (lines.at(-1) === '') lines.pop();
    return lines.sort(new Intl.Collator('eo').compare).join('\n') + '\n';
  },
};
const sort = sorts[way];
if (!sort) throw new Error(`no way ${way}`);

if (times > 0) {
  const spent = [];
  for (let i = 0; i < times; ++i) {
    const start = performance.now();
    sort();
    spent.push(performance.now() - start);
  }
  spent.sort((a, b) => a - b);
  console.log(spent[Math.floor(spent.length / 2)].toFixed(1));
} else {
  const out = sort();
  writeSync(1, typeof out === 'string' ? out : out);
}
