// Benchmark of the working layout and the folder browser, each measure beside a baseline from
// the same run. Chromium (/usr/bin/chromium) through zavo-local-proxy against zavo-vaultsim
// (binaries from ZAVO_BIN_DIR, default build/release/bin).
//
//   node bench/layout_bench.mjs [cards] [files]        defaults: 5000 5000
//
// 1. Mosaic: with 60 cards loaded, then with `cards` cards, the grid's width changes 20 times and
//    the card size 20 times; each change is timed from the change to the end of the frame after
//    the one the justified rows are laid out on. Baseline: the same changes with 60 cards (the
//    grid keeps only the cards near the view in the document, so the two should cost the same);
//    also the width changes in the List view. And the row maths alone in Node.
// 2. Folder of `files` files: the server's own time for the listing (Server-Timing) against
//    reading the same folder with Node (readdir and stat of every entry); the page's time from a
//    click on the folder to the drawn listing against drawing the same number of plain rows.

import { mkdtemp, mkdir, writeFile, readdir, stat, rm, readFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startStack, launchBrowser, openLibrary, loadCards, settled } from '../tests/e2e/ui/harness.js';
import { mosaicPositions, rowHeight } from '../ui/js/search/grid_layout.js';

const cardCount = Number(process.argv[2] || 5000);
const fileCount = Number(process.argv[3] || 5000);
const log = (text) => process.stderr.write(`${new Date().toISOString().slice(11, 19)} ${text}\n`);
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const round2 = (n) => Math.round(n * 100) / 100;
const loadAverage = async () => (await readFile('/proc/loadavg', 'utf8')).split(' ').slice(0, 3).map(Number);

/**
 * Times `rounds` changes of the grid's width ('width') or of the card-size control ('size') in the
 * current view, each to the end of the frame after the one the layout script answers on.
 */
function timeChanges(page, kind, rounds) {
  return page.evaluate(async ([what, n]) => {
    const grid = document.querySelector('#results');
    const input = document.querySelector('#card-size');
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
    const change = (i) => {
      if (what === 'width') {
        grid.style.width = `${900 + (i % 2) * 137 + i}px`;
      } else {
        input.value = String(200 + (i % 2) * 120 + i);
        input.dispatchEvent(new Event('input', { bubbles: true }));
      }
    };
    const times = [];
    for (let i = 0; i < n; i += 1) {
      await frame();
      const start = performance.now();
      change(i);
      await frame();  // the layout script's frame
      await frame();  // and the frame its positions are laid out and painted in
      void grid.offsetHeight;
      times.push(performance.now() - start);
    }
    grid.style.width = '';
    input.value = '260';
    input.dispatchEvent(new Event('input', { bubbles: true }));
    return times;
  }, [kind, rounds]);
}

async function mosaic(browser, stack) {
  const { context, page } = await openLibrary(browser, stack.url, { width: 1440, height: 900 });
  await settled(page);
  const view = (name) => page.locator('#gallery-views').getByRole('button', { name }).click();
  /** Width and card-size changes in the mosaic, alternating, two rounds of ten each. */
  const measure = async () => {
    const width = [];
    const size = [];
    for (let round = 0; round < 2; round += 1) {
      width.push(...await timeChanges(page, 'width', 10));
      size.push(...await timeChanges(page, 'size', 10));
    }
    return { width, size };
  };
  const few = { cards: await loadCards(page, 60), ...await measure() };
  log(`${few.cards} cards measured`);
  const loaded = await loadCards(page, cardCount);
  await settled(page);
  log(`${loaded} cards loaded`);
  const many = { cards: loaded, ...await measure() };
  await view('List');
  const listMs = await timeChanges(page, 'width', 20);
  await view('Mosaic');
  await context.close();

  const aspects = Float64Array.from({ length: cardCount }, (_, i) => [0.66, 1, 4 / 3, 1.5, 1.78, 2.4][i % 6]);
  const pure = [];
  for (let i = 0; i < 200; i += 1) {
    const start = performance.now();
    mosaicPositions(aspects, 900 + i, rowHeight(260), 16, 150);
    pure.push(performance.now() - start);
  }
  return { few, many, listMs, pureMs: median(pure) };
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
// Artwork is about two thirds of the sample records, and the page starts with artwork only.
const stack = await startStack({ records: Math.max(Math.ceil(cardCount * 1.6), 300), waitMs: 120000 });
try {
  log('mosaic');
  const m = await mosaic(browser, stack);
  log('folder listing');
  const f = await folder(browser);
  const figures = {
    load: await loadAverage(),
    mosaic: {
      cards: m.many.cards, baselineCards: m.few.cards,
      widthChangeMedianMs: round2(median(m.many.width)), widthChangeMaxMs: round2(Math.max(...m.many.width)),
      widthBaselineMedianMs: round2(median(m.few.width)), widthRatio: round2(median(m.many.width) / median(m.few.width)),
      cardSizeChangeMedianMs: round2(median(m.many.size)), cardSizeChangeMaxMs: round2(Math.max(...m.many.size)),
      cardSizeBaselineMedianMs: round2(median(m.few.size)), cardSizeRatio: round2(median(m.many.size) / median(m.few.size)),
      aim: 1.2,
      listWidthChangeMedianMs: round2(median(m.listMs)),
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
