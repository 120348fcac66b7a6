// SPDX-License-Identifier: MIT
// The page: the input (pasted text, or the bytes of a file chosen or dropped), the options as
// the command has them, and the output, sorted in a worker started from ZUMEDO_WORKER_SOURCE
// (zumedo-worker.js). <body data-state> is loading, ready, sorting, done or error.
'use strict';

const TEXTS = {
  eo: {
    tagline: 'Ordigu liniojn laŭ la esperanta alfabeto: ĉ post c, ĝ post g, ŭ post u.',
    input: 'Enigo', output: 'Eligo', choose: 'Elekti dosieron',
    placeholder: 'Algluu la liniojn ĉi tien aŭ demetu dosieron.',
    notation: 'Skribmaniero', utf8: 'UTF-8 (-e)', caret: 'ĉapeloj c^ (-s)', x: 'x-sistemo cx (-x)',
    fox: 'FOX (-f)', latin3: 'Latin-3 (-l)', bytes: 'bajtoj (-a)',
    mode: 'Eligo', all: 'ĉiuj linioj', count: 'po unu, kun nombro (-k)', unique: 'po unu (-v)',
    uniqueFirst: 'po unu laŭ ŝlosilo (-u)', column: 'Kolumno (-nn)', delimiter: 'Apartigilo (-dc)',
    reverse: 'inversa ordo (-i)', sort: 'Ordigi', copy: 'Kopii', download: 'Elŝuti',
    separator: 'Kampoj apartigitaj per', keys: 'Ŝlosiloj (--key)', ignoreCase: 'ne distingi usklecon',
    ignoreAccents: 'ne distingi diakritajn signojn', ignorePunctuation: 'ne distingi interpunkcion',
    numeric: 'nombroj laŭ valoro',
    footer: 'La ordo estas tiu de la programo zumedo, kompilita al WebAssembly; nenio forlasas vian komputilon.',
    language: 'English',
    lines: (n) => `${n.toLocaleString('eo')} ${n === 1 ? 'linio' : 'linioj'}`,
    file: (name, size) => `Dosiero: ${name} (${size})`,
    sorting: 'Ordigado…', copied: 'Kopiita.',
    done: (lines, ms) => `${lines}, en ${ms} ms`,
    loading: 'Ŝargado…',
  },
  en: {
    tagline: 'Sort lines in Esperanto alphabetical order: ĉ after c, ĝ after g, ŭ after u.',
    input: 'Input', output: 'Output', choose: 'Choose a file',
    placeholder: 'Paste the lines here or drop a file.',
    notation: 'Notation', utf8: 'UTF-8 (-e)', caret: 'caret c^ (-s)', x: 'x-convention cx (-x)',
    fox: 'FOX (-f)', latin3: 'Latin-3 (-l)', bytes: 'bytes (-a)',
    mode: 'Output', all: 'every line', count: 'each once, with its count (-k)', unique: 'each once (-v)',
    uniqueFirst: 'each key once (-u)', column: 'Column (-nn)', delimiter: 'Delimiter (-dc)',
    reverse: 'reverse order (-i)', sort: 'Sort', copy: 'Copy', download: 'Download',
    separator: 'Fields separated by', keys: 'Keys (--key)', ignoreCase: 'ignore case',
    ignoreAccents: 'ignore accents', ignorePunctuation: 'ignore punctuation',
    numeric: 'numbers by value',
    footer: 'The order is that of the zumedo program, compiled to WebAssembly; nothing leaves your computer.',
    language: 'Esperanto',
    lines: (n) => `${n.toLocaleString('en')} ${n === 1 ? 'line' : 'lines'}`,
    file: (name, size) => `File: ${name} (${size})`,
    sorting: 'Sorting…', copied: 'Copied.',
    done: (lines, ms) => `${lines}, in ${ms} ms`,
    loading: 'Loading…',
  },
};

const $ = (id) => document.getElementById(id);
const page = {
  language: 'eo',
  file: null, // {name, bytes} of a file chosen or dropped, until the text is edited
  output: null, // {bytes, notation}
  progressSeen: [], // the progress values shown, for the page's tests
};
window.zumedoPage = page;

function say(key, ...args) {
  const text = TEXTS[page.language][key];
  return typeof text === 'function' ? text(...args) : text;
}

function setLanguage(language) {
  page.language = language;
  document.documentElement.lang = language;
  for (const element of document.querySelectorAll('[data-text]')) {
    element.textContent = say(element.dataset.text);
  }
  $('input').placeholder = say('placeholder');
  $('language').textContent = say('language');
  showInputCount();
}

function sizeText(bytes) {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1 << 20) return `${(bytes / 1024).toFixed(1)} KiB`;
  return `${(bytes / (1 << 20)).toFixed(1)} MiB`;
}

function countLines(text) {
  if (text === '') return 0;
  let count = 0;
  for (let i = text.indexOf('\n'); i >= 0; i = text.indexOf('\n', i + 1)) ++count;
  return text.endsWith('\n') ? count : count + 1;
}

function showInputCount() {
  if (page.file) {
    $('file-note').hidden = false;
    $('file-note').textContent = say('file', page.file.name, sizeText(page.file.bytes.byteLength));
    $('input-count').textContent = '';
  } else {
    $('file-note').hidden = true;
    $('input-count').textContent = say('lines', countLines($('input').value));
  }
}

async function takeFile(file) {
  page.file = { name: file.name, bytes: await file.arrayBuffer() };
  $('input').value = '';
  showInputCount();
}

function options() {
  const chosen = { notation: $('notation').value, mode: $('mode').value, reverse: $('reverse').checked };
  const column = $('column').value.trim();
  if (column !== '') chosen.column = Number(column);
  const delimiter = $('delimiter').value;
  if (delimiter !== '') chosen.delimiter = delimiter;
  for (const name of ['ignoreCase', 'ignoreAccents', 'ignorePunctuation', 'numeric']) {
    if ($(name).checked) chosen[name] = true;
  }
  // A table: the separator as typed ("tab", or one character) and the keys as the command
  // takes them, apart by commas or spaces; a key of digits alone is its field number.
  const separator = $('separator').value;
  if (separator !== '') chosen.separator = separator === '\\t' ? 'tab' : separator;
  const keys = $('keys').value.split(/[\s,]+/).filter((key) => key !== '');
  if (keys.length > 0) chosen.keys = keys.map((key) => (/^[0-9]+$/.test(key) ? Number(key) : key));
  return chosen;
}

let worker;

function startWorker() {
  const source = new Blob([ZUMEDO_WORKER_SOURCE], { type: 'text/javascript' });
  worker = new Worker(URL.createObjectURL(source));
  worker.onmessage = (event) => received(event.data);
  worker.onerror = (event) => failed(event.message || 'worker', 'ZUMEDO_ERROR_INTERNAL');
}

function received(message) {
  switch (message.type) {
    case 'ready':
      $('version').textContent = `zumedo ${message.version}`;
      $('sort').disabled = false;
      $('status').textContent = '';
      document.body.dataset.state = 'ready';
      break;
    case 'progress': {
      const value = message.total > 0 ? message.done / message.total : 1;
      $('progress').value = value;
      page.progressSeen.push(value);
      break;
    }
    case 'done': {
      page.output = { bytes: new Uint8Array(message.bytes), notation: page.sorting.notation };
      $('output').value = message.text;
      $('progress').value = 1;
      $('progress').hidden = true;
      const ms = Math.round(message.milliseconds);
      $('status').textContent = say('done', say('lines', message.lines), ms);
      $('status').dataset.milliseconds = String(message.milliseconds);
      $('status').dataset.lines = String(message.lines);
      $('copy').disabled = false;
      $('download').disabled = false;
      $('sort').disabled = false;
      document.body.dataset.state = 'done';
      break;
    }
    case 'error':
      failed(message.message, message.code);
      break;
  }
}

function failed(text, code) {
  $('error').textContent = text;
  $('error').dataset.code = code;
  $('progress').hidden = true;
  $('status').textContent = '';
  $('sort').disabled = false;
  document.body.dataset.state = 'error';
}

function sort() {
  const chosen = options();
  $('error').textContent = '';
  $('output').value = '';
  $('copy').disabled = true;
  $('download').disabled = true;
  $('sort').disabled = true;
  $('progress').value = 0;
  $('progress').hidden = false;
  $('status').textContent = say('sorting');
  page.progressSeen = [];
  page.sorting = chosen;
  document.body.dataset.state = 'sorting';
  if (page.file) {
    // A copy goes to the worker, so that the file can be sorted again another way.
    const bytes = page.file.bytes.slice(0);
    worker.postMessage({ type: 'sort', input: bytes, options: chosen }, [bytes]);
  } else {
    worker.postMessage({ type: 'sort', input: $('input').value, options: chosen });
  }
}

function download() {
  const name = page.file ? `ordigita-${page.file.name}` : 'ordigita.txt';
  const blob = new Blob([page.output.bytes], { type: 'application/octet-stream' });
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}

async function copy() {
  try {
    await navigator.clipboard.writeText($('output').value);
  } catch {
    $('output').select();
    document.execCommand('copy');
  }
  $('status').textContent = say('copied');
}

$('input').addEventListener('input', () => {
  page.file = null;
  showInputCount();
});
$('file').addEventListener('change', () => {
  if ($('file').files.length > 0) takeFile($('file').files[0]);
});
const drop = $('drop');
drop.addEventListener('dragover', (event) => {
  event.preventDefault();
  drop.classList.add('over');
});
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', (event) => {
  event.preventDefault();
  drop.classList.remove('over');
  if (event.dataTransfer.files.length > 0) takeFile(event.dataTransfer.files[0]);
});
$('sort').addEventListener('click', sort);
$('copy').addEventListener('click', copy);
$('download').addEventListener('click', download);
$('language').addEventListener('click', () => setLanguage(page.language === 'eo' ? 'en' : 'eo'));

$('status').textContent = say('loading');
showInputCount();
startWorker();
