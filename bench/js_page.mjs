// SPDX-License-Identifier: MIT
// The web page sorting a file in headless Chromium, for bench/js.sh: the page opened from
// disk, the file chosen, sorted TIMES times; prints the median of the times the page shows
// (the worker's sort), in milliseconds, and how many progress values it showed.
//
//   node bench/js_page.mjs PACKAGE_DIR WEB_DIR CHROMIUM FILE NOTATION TIMES
import { mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const [packageDir, web, chromium, file, notation, times] = process.argv.slice(2);
// puppeteer-core as the package's npm ci installed it.
const puppeteer = createRequire(join(packageDir, 'package.json'))('puppeteer-core');
const profile = mkdtempSync(join(tmpdir(), 'zumedo-bench-'));
const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  `--user-data-dir=${profile}`];
if (process.getuid?.() === 0) args.push('--no-sandbox');
const browser = await puppeteer.launch({ executablePath: chromium, headless: true, args });
try {
  const page = await browser.newPage();
  await page.goto(pathToFileURL(join(web, 'index.html')).href);
  await page.waitForFunction(() => document.body.dataset.state === 'ready', { timeout: 30000 });
  await (await page.$('#file')).uploadFile(file);
  await page.waitForFunction(() => document.getElementById('file-note').hidden === false);
  await page.select('#notation', notation);
  const spent = [];
  let shown = 0;
  for (let i = 0; i < Number(times); ++i) {
    await page.click('#sort');
    await page.waitForFunction(() => ['done', 'error'].includes(document.body.dataset.state),
      { timeout: 120000, polling: 50 });
    const result = await page.evaluate(() => ({
      state: document.body.dataset.state,
      ms: Number(document.getElementById('status').dataset.milliseconds),
      progress: window.zumedoPage.progressSeen.length,
      error: document.getElementById('error').textContent,
    }));
    if (result.state !== 'done') throw new Error(result.error);
    spent.push(result.ms);
    shown = result.progress;
  }
  spent.sort((a, b) => a - b);
  console.log(`${spent[Math.floor(spent.length / 2)].toFixed(1)} ${shown}`);
} finally {
  await browser.close();
  rmSync(profile, { recursive: true, force: true });
}
