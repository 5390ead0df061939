// Benchmark of the working layout and the folder browser, each measure beside a baseline from
// the same run. Chromium (/usr/bin/chromium) through zavo-local-proxy against zavo-vaultsim
// (binaries from ZAVO_BIN_DIR, default build/release/bin).
//
//   node bench/layout_bench.mjs [cards] [files]        defaults: 2000 5000
//
// 1. Mosaic: `cards` cards loaded; the grid's width changes 20 times; each change is timed from
//    the change to the end of the next frame's layout (the justified rows are laid out on that
//    frame). Baseline: the same width changes with the same cards in the List view, whose rows
//    the browser lays out alone (no script). Also the row maths alone in Node.
// 2. Folder of `files` files: the server's own time for the listing (Server-Timing) against
//    reading the same folder with Node (readdir and stat of every entry); the page's time from a
//    click on the folder to the drawn listing against drawing the same number of plain rows.

import { mkdtemp, mkdir, writeFile, readdir, stat, rm, readFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startStack, launchBrowser, openLibrary, loadCards, settled } from '../tests/e2e/ui/harness.js';
import { justifyRows, rowHeight } from '../ui/js/search/grid_layout.js';

const cardCount = Number(process.argv[2] || 2000);
const fileCount = Number(process.argv[3] || 5000);
const log = (text) => process.stderr.write(`${new Date().toISOString().slice(11, 19)} ${text}\n`);
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const round2 = (n) => Math.round(n * 100) / 100;
const loadAverage = async () => (await readFile('/proc/loadavg', 'utf8')).split(' ').slice(0, 3).map(Number);

/** Times `rounds` width changes of the grid in the current view, to the end of the next frame. */
function timeWidthChanges(page, rounds) {
  return page.evaluate(async (n) => {
    const grid = document.querySelector('#results');
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
    const times = [];
    for (let i = 0; i < n; i += 1) {
      await frame();
      const start = performance.now();
      grid.style.width = `${900 + (i % 2) * 137 + i}px`;
      await frame();  // the layout script's frame
      await frame();  // and the frame its widths are laid out and painted in
      void grid.offsetHeight;
      times.push(performance.now() - start);
    }
    grid.style.width = '';
    return times;
  }, rounds);
}

async function mosaic(browser, stack) {
  const { context, page } = await openLibrary(browser, stack.url, { width: 1440, height: 900 });
  const loaded = await loadCards(page, cardCount);
  await settled(page);
  log(`${loaded} cards loaded`);
  const view = (name) => page.locator('#gallery-views').getByRole('button', { name }).click();
  const result = { cards: loaded, mosaicMs: [], listMs: [] };
  for (let round = 0; round < 2; round += 1) {
    await view('Mosaic');
    result.mosaicMs.push(...await timeWidthChanges(page, 10));
    await view('List');
    result.listMs.push(...await timeWidthChanges(page, 10));
  }
  await view('Mosaic');
  await context.close();

  const aspects = Float64Array.from({ length: cardCount }, (_, i) => [0.66, 1, 4 / 3, 1.5, 1.78, 2.4][i % 6]);
  const pure = [];
  for (let i = 0; i < 200; i += 1) {
    const start = performance.now();
    justifyRows(aspects, 900 + i, rowHeight(260), 16);
    pure.push(performance.now() - start);
  }
  return { ...result, pureMs: median(pure) };
}

async function folder(browser) {
  const tree = await mkdtemp(path.join(tmpdir(), 'zavo-layout-bench-'));
  const big = path.join(tree, 'big');
  await mkdir(big);
  for (let i = 0; i < fileCount; i += 1) await writeFile(path.join(big, `file-${String(i).padStart(5, '0')}.txt`), `${i}`);
  const stack = await startStack({ records: 40, env: { ZAVO_BROWSE_ROOTS: tree } });
  try {
    const serverMs = [];
    const nodeMs = [];
    for (let i = 0; i < 7; i += 1) {
      const response = await fetch(`${stack.vaultUrl}/api/fs/list?path=${encodeURIComponent(big)}`);
      await response.json();
      serverMs.push(Number(/dur=([\d.]+)/.exec(response.headers.get('server-timing') || '')?.[1]));
      const start = performance.now();
      const names = await readdir(big);
      await Promise.all(names.map((name) => stat(path.join(big, name))));
      nodeMs.push(performance.now() - start);
    }

    const drawMs = [];
    const plainMs = [];
    for (let i = 0; i < 3; i += 1) {
      const { context, page } = await openLibrary(browser, stack.url, { width: 1440, height: 900 });
      await page.locator('#workspace-rail [data-workspace="folders"]').click();
      const tile = page.locator('.folders-tile', { hasText: 'big' });
      await tile.waitFor();
      drawMs.push(await page.evaluate(() => new Promise((resolve) => {
        const start = performance.now();
        const body = document.querySelector('.folders-body');
        const done = new MutationObserver(() => {
          if (!body.querySelector('.folders-tile.is-file')) return;
          done.disconnect();
          requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now() - start)));
        });
        done.observe(body, { childList: true, subtree: true });
        document.querySelector('.folders-tile.is-folder .folders-open').click();
      })));
      plainMs.push(await page.evaluate((n) => new Promise((resolve) => {
        const start = performance.now();
        const box = document.createElement('div');
        for (let k = 0; k < n; k += 1) {
          const row = document.createElement('div');
          row.textContent = `file-${k}.txt`;
          box.append(row);
        }
        document.querySelector('.folders-body').replaceChildren(box);
        requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now() - start)));
      }), fileCount));
      await context.close();
    }
    return {
      files: fileCount,
      serverMs: median(serverMs), nodeReadMs: median(nodeMs),
      drawMs: median(drawMs), plainDrawMs: median(plainMs),
    };
  } finally {
    await stack.stop();
    await rm(tree, { recursive: true, force: true });
  }
}

const browser = await launchBrowser();
const stack = await startStack({ records: Math.max(cardCount + 100, 300) });
try {
  log('mosaic');
  const m = await mosaic(browser, stack);
  log('folder listing');
  const f = await folder(browser);
  const figures = {
    load: await loadAverage(),
    mosaic: {
      cards: m.cards,
      widthChangeMedianMs: round2(median(m.mosaicMs)), widthChangeMaxMs: round2(Math.max(...m.mosaicMs)),
      listBaselineMedianMs: round2(median(m.listMs)), listBaselineMaxMs: round2(Math.max(...m.listMs)),
      ratio: round2(median(m.mosaicMs) / median(m.listMs)),
      rowMathsMs: round2(m.pureMs),
    },
    folder: {
      files: f.files, serverMs: round2(f.serverMs), nodeReadMs: round2(f.nodeReadMs),
      serverRatio: round2(f.serverMs / f.nodeReadMs),
      drawMs: round2(f.drawMs), plainDrawMs: round2(f.plainDrawMs), drawRatio: round2(f.drawMs / f.plainDrawMs),
    },
  };
  console.log(JSON.stringify(figures, null, 2));
} finally {
  await browser.close();
  await stack.stop();
}
