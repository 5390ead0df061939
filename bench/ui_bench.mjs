// Browser benchmark of the library page: what the page itself costs, each measure beside its
// baseline from the same run. Chromium (/usr/bin/chromium) through zavo-local-proxy against
// zavo-vaultsim (binaries from ZAVO_BIN_DIR, default build/release/bin).
//
//   node bench/ui_bench.mjs [records] [scaleCards]        defaults: 100000 20000
//
// 1. First screenful: thumbnails already rendered at the server (its cache warmed first), a fixed
//    150 ms latency on every preview; navigation → every picture in view shown, against the bound
//    catalog answer + ⌈visible ÷ 4⌉ × 150 ms. Median of three fresh visits.
// 2. Scrolling: 95th-percentile frame time scrolling through 1,000 loaded cards, against a static
//    copy of the same page (same markup and styles, pictures as plain images, no scripts: the
//    cards the grid keeps near the view) scrolled the same way in the same browser. Two rounds
//    each, alternating. With ZAVO_BENCH_BASELINE_UI naming another copy of the UI files (an older
//    version, say), a static copy of that page with the same cards loaded is scrolled as well.
// 3. Scale: every record matches (all files); "Load more" up to `scaleCards` cards: time of one
//    "Load more", JS heap, DOM nodes and pictures held at 1,000, 5,000 and `scaleCards` cards,
//    and the p95 frame time of the same scroll distance at each size, each also as a ratio to the
//    first size's figure.
// The machine's load average is printed with the figures: on a shared machine only the ratios
// against the same run's baselines mean much.

import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startStack, launchBrowser, startProgram, freePort } from '../tests/e2e/ui/harness.js';
import { log, loadAverage, median, percentile, round1 } from './measure.mjs';

const records = Number(process.argv[2] || 100000);
const scaleCards = Number(process.argv[3] || 20000);
const baselineUi = process.env.ZAVO_BENCH_BASELINE_UI || '';
const binDir = process.env.ZAVO_BIN_DIR || path.join(path.dirname(fileURLToPath(import.meta.url)), '../build/release/bin');
const LATENCY_MS = 150;
const SCROLL_STEP = 240;
const viewport = { width: 1440, height: 900 };
const ALL_FILES = 'visual=false';

/** Fetches URLs with a few at once. */
async function fetchAll(urls, parallel = 4) {
  let next = 0;
  await Promise.all(Array.from({ length: parallel }, async () => {
    while (next < urls.length) {
      const url = urls[next++];
      const response = await fetch(url);
      await response.arrayBuffer();
    }
  }));
}

/** Renders at the server the thumbnails of the first `count` records, newest first, in a scope. */
async function warmThumbnails(stack, count, scope = 'visual=true') {
  const urls = [];
  for (let offset = 0; offset < count; offset += 500) {
    const limit = Math.min(500, count - offset);
    const answer = await (await fetch(`${stack.vaultUrl}/api/catalog?${scope}&preview=all&sort=newest&offset=${offset}&limit=${limit}`)).json();
    for (const asset of answer.assets) if (asset.media?.thumbnail) urls.push(new URL(asset.media.thumbnail, stack.vaultUrl).href);
  }
  await fetchAll(urls);
  return urls.length;
}

/** The cards loaded: the grid's count, or (a page whose grid keeps every card) the cards in it. */
const loaded = () => Number(document.querySelector('#results').dataset.loaded ?? document.querySelectorAll('#results .card').length);

/** Clicks "Load more" until at least `count` cards are loaded; gives the time of each click. */
async function loadTimed(page, count) {
  const times = [];
  for (;;) {
    const n = await page.evaluate(loaded);
    if (n >= count || await page.locator('#load-more').isHidden()) return { cards: n, times };
    const started = Date.now();
    await page.locator('#load-more').click();
    try {
      await page.waitForFunction(`(${loaded})() > ${n}`, undefined, { timeout: 120000 });
    } catch (err) {
      const state = await page.evaluate(() => ({
        label: document.querySelector('#result-label')?.textContent, message: document.querySelector('#toast .toast-text')?.textContent,
        button: document.querySelector('#load-more')?.textContent,
      }));
      throw new Error(`"Load more" after ${n} cards did not add any: ${JSON.stringify(state)}`, { cause: err });
    }
    times.push(Date.now() - started);
    if (Math.floor((n + 1) / 500) !== Math.floor(n / 500) || times.length % 10 === 0) log(`${n} cards, "Load more" ${times.at(-1)} ms`);
  }
}

/** Scrolls `#main` from `from` by SCROLL_STEP pixels a frame for `distance` pixels (or to the end); gives frame times. */
function scrollFrames(page, from = 0, distance = Infinity) {
  return page.evaluate(([start, length, step]) => new Promise((resolve) => {
    const main = document.querySelector('#main');
    const frames = [];
    main.scrollTop = start;
    const end = start + length;
    let last = 0;
    let before = -1;
    const tick = (now) => {
      if (last) frames.push(now - last);
      last = now;
      // Done at the distance, or at the bottom: cards that skip layout until near the viewport
      // change the scroll height as they come, so the bottom is where scrolling stops moving.
      if (main.scrollTop >= end - 1 || main.scrollTop === before) return resolve(frames);
      before = main.scrollTop;
      main.scrollTop = Math.min(end, main.scrollTop + step);
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  }), [from, distance === Infinity ? 1e9 : distance, SCROLL_STEP]);
}

/** The page's JS heap, DOM nodes and the pictures it holds. */
async function footprint(page, cdp) {
  await cdp.send('HeapProfiler.collectGarbage');
  const { metrics } = await cdp.send('Performance.getMetrics');
  const metric = (name) => metrics.find((m) => m.name === name)?.value ?? 0;
  const pictures = await page.evaluate(async () => {
    const { services } = await import('/js/main.js');
    const held = [...document.images].filter((img) => img.getAttribute('src')?.startsWith('blob:'));
    // Each held picture's bytes: the size of the answer it was made from.
    const sizes = new Map(performance.getEntriesByType('resource').map((e) => [new URL(e.name).pathname + new URL(e.name).search, e.encodedBodySize]));
    const bytes = held.reduce((sum, img) => sum + (sizes.get(img.dataset.previewDetail === 'ready' ? img.dataset.previewFull : img.dataset.previewSrc) || 0), 0);
    return { held: held.length, bytes, ...services.surface.stats() };
  });
  return {
    heapMB: round1(metric('JSHeapUsedSize') / 2 ** 20), domNodes: metric('Nodes'),
    picturesHeld: pictures.held, pictureMB: round1(pictures.bytes / 2 ** 20), loaderEntries: pictures.entries, keptForShown: pictures.mounted,
  };
}

/** The page as it stands, without scripts and with every picture a plain image of its thumbnail. */
function staticCopy(page) {
  return page.evaluate(() => {
    const copy = /** @type {HTMLElement} */ (document.documentElement.cloneNode(true));
    for (const script of copy.querySelectorAll('script')) script.remove();
    for (const img of copy.querySelectorAll('img[data-preview-src]')) {
      img.setAttribute('src', img.dataset.previewSrc);
      img.setAttribute('loading', 'lazy');
    }
    for (const box of copy.querySelectorAll('.preview-failure')) box.remove();
    return `<!doctype html>\n${copy.outerHTML}`;
  });
}

log(`seeding ${records} records`);
const stack = await startStack({ records, waitMs: 600000 });
log('stack ready');
const browser = await launchBrowser();
const result = { records, loadAverageAtStart: await loadAverage() };
try {
  // 1. First screenful with warm thumbnails.
  const warmed = await warmThumbnails(stack, 120);
  log(`warmed ${warmed} thumbnails`);
  await stack.control('latency', { path: '/api/quick-preview/', ms: LATENCY_MS });
  const visits = [];
  for (let i = 0; i < 3; i++) {
    const context = await browser.newContext({ viewport, serviceWorkers: 'block' });
    const page = await context.newPage();
    await page.goto(stack.url);
    const visit = await page.evaluate(() => new Promise((resolve) => {
      // The pictures of the cards whose box meets the results' scroll container, by geometry, so
      // that the figure does not depend on the page's own idea of what is visible.
      const inViewNow = () => {
        const main = document.querySelector('#main').getBoundingClientRect();
        const bottom = Math.min(main.bottom, innerHeight);
        return [...document.querySelectorAll('#results .card')].filter((card) => {
          const box = card.getBoundingClientRect();
          return box.bottom > main.top && box.top < bottom && box.right > main.left && box.left < main.right;
        }).map((card) => card.querySelector('img')).filter(Boolean);
      };
      const check = () => {
        const inView = inViewNow();
        const done = (img) => (img.complete && img.naturalWidth > 0 && img.getAttribute('src')) || img.hidden;
        if (document.querySelector('#results .card') && inView.length && inView.every(done)) {
          const entries = performance.getEntriesByType('resource');
          // The results' answer, not the tag strip's counts (limit=0).
          const catalog = entries.find((e) => e.name.includes('/api/catalog?') && new URL(e.name).searchParams.get('limit') !== '0');
          // Where the rest goes: the visible pictures' requests, from the first sent to the last answered.
          const urls = new Set(inView.map((img) => new URL(img.dataset.previewSrc, location.href).href));
          const pictures = entries.filter((e) => urls.has(e.name));
          resolve({ ms: performance.now(), visible: inView.length, warm: inView.filter((img) => img.dataset.previewCached === 'true').length,
            catalogMs: catalog ? catalog.responseEnd : 0,
            picturesFromMs: pictures.length ? Math.min(...pictures.map((e) => e.startTime)) : null,
            picturesToMs: pictures.length ? Math.max(...pictures.map((e) => e.responseEnd)) : null });
        } else requestAnimationFrame(check);
      };
      check();
    }));
    visits.push({ ...visit, boundMs: visit.catalogMs + Math.ceil(visit.visible / 4) * LATENCY_MS });
    await context.close();
  }
  const firstVisit = visits.map((v) => ({ ms: Math.round(v.ms), boundMs: Math.round(v.boundMs), over: Math.round(v.ms - v.boundMs), visible: v.visible, warm: v.warm, catalogMs: Math.round(v.catalogMs),
    picturesFromMs: v.picturesFromMs === null ? null : Math.round(v.picturesFromMs), picturesToMs: v.picturesToMs === null ? null : Math.round(v.picturesToMs) }));
  const over = median(firstVisit.map((v) => v.over));
  result.firstScreenful = { latencyMs: LATENCY_MS, visits: firstVisit, medianOverBoundMs: over, aimMs: 300, met: over <= 300 };
  log(`first screenful: ${JSON.stringify(firstVisit)}`);
  await stack.control('latency', { path: '/api/quick-preview/', ms: 0 });

  // 2. Scrolling 1,000 cards against the static copy of the same page.
  // All files, so that every record matches (artwork alone is about two thirds of them).
  log(`warmed ${await warmThumbnails(stack, 1020, ALL_FILES)} thumbnails for scrolling`);
  const context = await browser.newContext({ viewport, serviceWorkers: 'block' });
  const page = await context.newPage();
  page.on('crash', () => log('the page crashed'));
  page.on('close', () => log('the page closed'));
  browser.on('disconnected', () => log('the browser went away'));
  // Room for every request's timing: the pictures' sizes are read from them.
  await context.addInitScript(() => performance.setResourceTimingBufferSize(1000000));
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  await page.goto(`${stack.url}?${ALL_FILES}`);
  await page.waitForSelector('body:not(.loading) #results .card');
  result.matching = await page.locator('#result-label').textContent();
  log(`results: ${result.matching}`);
  const first = await loadTimed(page, 1000);
  // The copy is taken at the top, where each scroll starts.
  await page.locator('#main').evaluate((el) => { el.scrollTop = 0; });
  await page.waitForTimeout(500);
  const html = await staticCopy(page);
  const staticContext = await browser.newContext({ viewport, serviceWorkers: 'block' });
  const staticPage = await staticContext.newPage();
  await staticPage.route('**/bench-static.html', (route) => route.fulfill({ contentType: 'text/html', body: html }));
  await staticPage.goto(`${stack.url}bench-static.html`);
  await staticPage.waitForSelector('#results .card', { state: 'attached' });
  // The static page has no scripts of its own; the measuring loop is the same on both.
  const staticScroll = () => scrollFrames(staticPage);
  // The same cards in the baseline UI's page, as a static copy too.
  let baseline = null;
  if (baselineUi) {
    const port = await freePort();
    const proxy = await startProgram(path.join(binDir, 'zavo-local-proxy'), [], {
      ZAVO_SERVER_URL: stack.vaultUrl, ZAVO_UI_DIR: baselineUi, ZAVO_LOCAL_PROXY_PORT: String(port),
    }, /local proxy on (http:\/\/\S+)/);
    const oldContext = await browser.newContext({ viewport, serviceWorkers: 'block' });
    const oldPage = await oldContext.newPage();
    await oldPage.goto(`${proxy.url.replace(/\/?$/, '/')}?${ALL_FILES}`);
    await oldPage.waitForSelector('body:not(.loading) #results .card');
    const old = await loadTimed(oldPage, first.cards);
    await oldPage.waitForTimeout(500);
    const oldHtml = await staticCopy(oldPage);
    await oldContext.close();
    proxy.child.stopping = true;
    proxy.child.kill('SIGTERM');
    const baselineContext = await browser.newContext({ viewport, serviceWorkers: 'block' });
    const baselinePage = await baselineContext.newPage();
    await baselinePage.route('**/bench-baseline.html', (route) => route.fulfill({ contentType: 'text/html', body: oldHtml }));
    await baselinePage.goto(`${stack.url}bench-baseline.html`);
    await baselinePage.waitForSelector('#results .card', { state: 'attached' });
    baseline = { cards: old.cards, context: baselineContext, page: baselinePage };
  }
  const rounds = [];
  for (let i = 0; i < 2; i++) {
    const live = await scrollFrames(page);
    const still = await staticScroll();
    const round = { pageP95: round1(percentile(live, 95)), staticP95: round1(percentile(still, 95)), frames: live.length, staticFrames: still.length };
    if (baseline) round.baselineStaticP95 = round1(percentile(await scrollFrames(baseline.page), 95));
    rounds.push(round);
    log(`scroll round ${i + 1}: ${JSON.stringify(rounds[i])}`);
  }
  await staticContext.close();
  await baseline?.context.close();
  const pageP95 = median(rounds.map((r) => r.pageP95));
  const staticP95 = median(rounds.map((r) => r.staticP95));
  result.scroll = { cards: first.cards, rounds, pageP95Ms: pageP95, staticP95Ms: staticP95, ratio: +(pageP95 / staticP95).toFixed(2), aim: 1.05, met: pageP95 / staticP95 <= 1.05 };
  if (baseline) {
    const baselineP95 = median(rounds.map((r) => r.baselineStaticP95));
    Object.assign(result.scroll, { baselineCards: baseline.cards, baselineStaticP95Ms: baselineP95, ratioToBaseline: +(pageP95 / baselineP95).toFixed(2), baselineAim: 1.0 });
  }

  // 3. Scale: the same page, on to `scaleCards` cards.
  const stops = [...new Set([1000, 5000, scaleCards])].sort((a, b) => a - b);
  const scale = [];
  const loadMoreMs = [...first.times];
  for (const stop of stops) {
    const reached = await loadTimed(page, stop);
    loadMoreMs.push(...reached.times);
    // The same distance each time, from the middle of the loaded cards.
    const height = await page.locator('#main').evaluate((el) => el.scrollHeight);
    const frames = await scrollFrames(page, Math.max(0, height / 2 - 20000), 40000);
    await page.waitForTimeout(1000);
    const size = await footprint(page, cdp);
    const recent = reached.times.length ? reached.times : loadMoreMs.slice(-5);
    scale.push({ cards: reached.cards, ...size, scrollP95Ms: round1(percentile(frames, 95)), loadMoreMedianMs: median(recent) });
    log(`scale ${JSON.stringify(scale.at(-1))}`);
  }
  // Each size against the first: the aim is at most 1.2 for every figure.
  const base = scale[0];
  for (const stop of scale) {
    stop.vsFirst = Object.fromEntries(['domNodes', 'heapMB', 'loadMoreMedianMs', 'scrollP95Ms']
      .map((key) => [key, +(stop[key] / base[key]).toFixed(2)]));
  }
  result.scale = { stops: scale, loadMoreAllMedianMs: median(loadMoreMs), loadMoreLastMs: loadMoreMs.at(-1), aim: 1.2 };
  await context.close();
} finally {
  result.loadAverageAtEnd = await loadAverage();
  await browser.close();
  await stack.stop();
}
console.log(JSON.stringify(result, null, 2));
