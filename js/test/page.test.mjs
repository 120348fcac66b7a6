// SPDX-License-Identifier: MIT
// The web page in a real browser, Debian's chromium headless driven by puppeteer-core: served
// from loopback and opened from disk, a pasted list and a dropped file of 10 MB sorted as the
// program sorts them, with the progress moving and the page answering while it sorts.
//
// ZUMEDO_WEB is the made page (the web/ of a WebAssembly tree), ZUMEDO_CHROMIUM the browser
// (else chromium on the PATH), ZUMEDO_PROGRAM the program; ZUMEDO_SCREENSHOT, when set, is
// where a picture of the page with a sorted list goes.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, test } from 'node:test';

import puppeteer from 'puppeteer-core';

import { decodeCharset, encodeCharset } from '../lib/charsets.js';

const web = process.env.ZUMEDO_WEB;
const program = process.env.ZUMEDO_PROGRAM;
const skip = !web || !program ? 'ZUMEDO_WEB and ZUMEDO_PROGRAM name the page and the program' : false;
const chromium = process.env.ZUMEDO_CHROMIUM ?? 'chromium';

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };
let server;
let origin;
let browser;
let profile;

before(async () => {
  if (skip) return;
  assert.ok(existsSync(join(web, 'index.html')), `no page at ${web}`);
  server = createServer((request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname));
    const file = join(web, path === '/' ? 'index.html' : path);
    if (!file.startsWith(web) || !existsSync(file)) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' });
    response.end(readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
  profile = mkdtempSync(join(tmpdir(), 'zumedo-chromium-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    `--user-data-dir=${profile}`];
  // Chromium starts as root only without its sandbox.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  browser = await puppeteer.launch({ executablePath: chromium, headless: true, args, ignoreDefaultArgs: ['--headless=new'] });
});

after(async () => {
  await browser?.close();
  server?.close();
  if (profile) rmSync(profile, { recursive: true, force: true });
});

function programOutput(input, args) {
  return execFileSync(program, [...args, '--parallel=1'], { input, maxBuffer: 1 << 30 });
}

async function openPage(url, viewport = { width: 1280, height: 720 }) {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.setViewport(viewport);
  await page.goto(url);
  await page.waitForFunction(() => document.body.dataset.state === 'ready', { timeout: 30000 });
  assert.deepEqual(errors, []);
  return page;
}

async function choose(page, { notation = 'utf8', mode = 'all', reverse = false, ignoreCase = false,
  numeric = false, separator = '', keys = '' } = {}) {
  await page.select('#notation', notation);
  await page.select('#mode', mode);
  for (const [id, on] of [['reverse', reverse], ['ignoreCase', ignoreCase], ['numeric', numeric]]) {
    if ((await page.$eval(`#${id}`, (box) => box.checked)) !== on) await page.click(`#${id}`);
  }
  for (const [id, value] of [['separator', separator], ['keys', keys]]) {
    await page.$eval(`#${id}`, (input, text) => { input.value = text; }, value);
  }
}

async function sortAndRead(page, timeout = 60000) {
  await page.click('#sort');
  await page.waitForFunction(() => ['done', 'error'].includes(document.body.dataset.state), { timeout });
  const state = await page.evaluate(() => document.body.dataset.state);
  assert.equal(state, 'done', await page.$eval('#error', (e) => e.textContent));
  return page.$eval('#output', (output) => output.value);
}

const words = 'aŭskulti\naŭto\ncikonio\nĉambro\nĉu\ngardi\nĜardeno\nĝis\nhorloĝo\nĥoro\njuna\nĵurnalo\nsabato\nŝafo\nŝipo\nurbo\nzorgi\n';

test('a pasted list is sorted as the program sorts it, served and from disk', { skip }, async () => {
  // The word list of the examples with a few more lines: case, accents, a decomposed letter.
  const lines = `${words.trim().split('\n').reverse().join('\n')}\nĈu\nélan\nElan\ns\u0302ipo\nkato\nkato\n`;
  for (const url of [`${origin}/`, pathToFileURL(join(web, 'index.html')).href]) {
    const page = await openPage(url);
    await page.$eval('#input', (input, text) => {
      input.value = text;
      input.dispatchEvent(new Event('input'));
    }, lines);
    for (const [options, args] of [
      [{ notation: 'utf8' }, ['-e']],
      [{ notation: 'utf8', mode: 'count' }, ['-e', '-k']],
      [{ notation: 'utf8', reverse: true, mode: 'unique' }, ['-e', '-i', '-v']],
    ]) {
      await choose(page, options);
      const shown = await sortAndRead(page);
      assert.equal(shown, programOutput(lines, args).toString('utf8'), `${url} ${args.join(' ')}`);
    }
    const status = await page.$eval('#status', (s) => s.textContent);
    assert.match(status, /linioj, en \d+ ms/);
    await page.close();
  }
});

test('a pasted table is sorted by its keys with the comparison options, as the program does', { skip }, async () => {
  const table = '3\tKato\tcat\n5\tkato\tkitten\n10\thundo\tdog\n9\tĉevalo\n2\tHundo\n';
  const page = await openPage(`${origin}/`);
  await page.$eval('#input', (input, text) => {
    input.value = text;
    input.dispatchEvent(new Event('input'));
  }, table);
  for (const [options, args] of [
    [{ separator: '\\t', keys: '2', ignoreCase: true, mode: 'count' },
      ['-e', '-k', '--field-separator=tab', '--key=2', '--ignore-case']],
    [{ separator: 'tab', keys: '3:i, 1', numeric: true }, ['-e', '--field-separator=tab', '--key=3:i', '--key=1', '--numeric']],
    [{ keys: '1', numeric: true, reverse: true }, ['-e', '-i', '--key=1', '--numeric']],
  ]) {
    await choose(page, { notation: 'utf8', ...options });
    const shown = await sortAndRead(page);
    assert.equal(shown, programOutput(table, args).toString('utf8'), args.join(' '));
  }
  await choose(page);
  await page.close();
});

test('a pasted list in the x-convention and in Latin-3 is sorted in its notation', { skip }, async () => {
  const page = await openPage(`${origin}/`);
  const cases = [
    ['CXAMBRO\ncikonio\nc^u\nsxipo\nSabato\n', 'x', ['-x']],
    ['ŝipo\nĉambro\ncikonio\nĦaro\nzorgi\n', 'latin3', ['-l']],
  ];
  for (const [text, notation, args] of cases) {
    await page.$eval('#input', (input, value) => {
      input.value = value;
      input.dispatchEvent(new Event('input'));
    }, text);
    await choose(page, { notation });
    const shown = await sortAndRead(page);
    const expected = notation === 'latin3'
      ? decodeCharset('latin3', programOutput(encodeCharset('latin3', text), args))
      : programOutput(text, args).toString('utf8');
    assert.equal(shown, expected, notation);
  }
  await page.close();
});

test('a dropped file of 10 MB is sorted with the progress moving', { skip }, async (t) => {
  // Ten megabytes of the word list's words and numbered copies of them, in a scrambled order.
  const base = words.trim().split('\n');
  const lines = [];
  let state = 7;
  for (let size = 0; size < 10 << 20; ) {
    state = (state * 1103515245 + 12345) % 2147483648;
    const line = `${base[state % base.length]}${(state >> 8) % 100000}`;
    lines.push(line);
    size += Buffer.byteLength(line) + 1;
  }
  const bytes = Buffer.from(lines.join('\n') + '\n');
  const page = await openPage(`${origin}/`);
  // The file reaches the page as a drop on the input, as one dragged from the desktop does.
  await page.evaluate(async (base64) => {
    const data = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const transfer = new DataTransfer();
    transfer.items.add(new File([data], 'vortoj-10mb.txt'));
    document.getElementById('drop').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true }));
  }, bytes.toString('base64'));
  await page.waitForFunction(() => document.getElementById('file-note').hidden === false);
  assert.match(await page.$eval('#file-note', (n) => n.textContent), /vortoj-10mb\.txt \(10\.0 MiB\)/);
  await choose(page, { notation: 'utf8', mode: 'count' });
  // The page's own timer goes on ticking while the worker sorts.
  await page.evaluate(() => {
    window.ticks = 0;
    window.ticker = setInterval(() => ++window.ticks, 10);
  });
  const shown = await sortAndRead(page, 120000);
  const { ticks, seen, ms } = await page.evaluate(() => {
    clearInterval(window.ticker);
    return {
      ticks: window.ticks,
      seen: window.zumedoPage.progressSeen,
      ms: Number(document.getElementById('status').dataset.milliseconds),
    };
  });
  assert.equal(shown, programOutput(bytes, ['-e', '-k']).toString('utf8'));
  const between = seen.filter((v) => v > 0 && v < 1);
  assert.ok(new Set(between).size >= 3, `progress values shown: ${seen.join(' ')}`);
  assert.ok(ticks >= Math.min(5, ms / 40), `${ticks} ticks of the page's timer in ${ms} ms of sorting`);
  t.diagnostic(`10 MB: ${lines.length} lines sorted in ${Math.round(ms)} ms, ${between.length} progress reports, ${ticks} ticks`);
  await page.close();
});

test('a bad input shows the error and the page sorts on', { skip }, async () => {
  const page = await openPage(`${origin}/`);
  await page.$eval('#input', (input) => {
    input.value = '日本\nabc\n';
    input.dispatchEvent(new Event('input'));
  });
  await choose(page, { notation: 'latin3' });
  await page.click('#sort');
  await page.waitForFunction(() => document.body.dataset.state === 'error');
  assert.match(await page.$eval('#error', (e) => e.textContent), /has no byte in Latin-3/);
  await choose(page, { notation: 'utf8' });
  assert.equal(await sortAndRead(page), 'abc\n日本\n');
  await page.close();
});

test('the page in English, and a picture of it with a sorted list', { skip }, async () => {
  const page = await openPage(`${origin}/`);
  await page.click('#language');
  assert.equal(await page.$eval('#sort', (b) => b.textContent), 'Sort');
  await page.click('#language');
  assert.equal(await page.$eval('#sort', (b) => b.textContent), 'Ordigi');
  const list = 'zorgi\nŝipo\nĉambro\naŭto\ncikonio\nĝis\nĜardeno\ngardi\nhorloĝo\nĥoro\nĵurnalo\njuna\nsabato\nŝafo\nurbo\naŭskulti\nĉu\nkato\nkato\n';
  await page.$eval('#input', (input, value) => {
    input.value = value;
    input.dispatchEvent(new Event('input'));
  }, list);
  await choose(page, { notation: 'utf8', mode: 'count' });
  const shown = await sortAndRead(page);
  assert.equal(shown, programOutput(list, ['-e', '-k']).toString('utf8'));
  if (process.env.ZUMEDO_SCREENSHOT) {
    writeFileSync(process.env.ZUMEDO_SCREENSHOT, await page.screenshot({ fullPage: true }));
  }
  // On a phone's width the panels stand one above the other.
  await page.setViewport({ width: 390, height: 844 });
  const [input, options] = await page.evaluate(() =>
    ['input-panel', 'options'].map((id) => document.getElementById(id).getBoundingClientRect().top));
  assert.ok(options > input, 'the options below the input on a narrow screen');
  await page.close();
});
