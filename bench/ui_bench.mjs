// Browser benchmark of the library page: Chromium through zavo-local-proxy against
// zavo-vaultsim with a sample library of 20,000 records and a fixed server latency per preview.
//
//   node bench/ui_bench.mjs [records] [previewLatencyMs]
//
// Measures (one fresh library per run; binaries from ZAVO_BIN_DIR, default build/release/bin):
// - navigation → first screenful of thumbnails shown, against the physical bound
//   (catalog time + previewLatency × rounds of 4 fetches for the visible pictures);
// - the largest number of the page's preview fetches in flight (and the server's count);
// - frame times while scrolling through 1,000 loaded cards (95th percentile);
// - decoded pictures held after scrolling 2,000 cards, against 36 plus those on screen.
// The baseline of the scroll measure is the same page scrolled with previews switched off
// (no preview attributes), in the same run.

import { startStack, launchBrowser, countPreviewFetches, loadCards } from '../tests/e2e/ui/harness.js';

const records = Number(process.argv[2] || 20000);
const latency = Number(process.argv[3] || 150);
const viewport = { width: 1440, height: 900 };

/** Scrolls the results by `step` pixels per animation frame to the end; gives the frame times. */
function scrollFrames(page, step) {
  return page.evaluate((px) => new Promise((resolve) => {
    const main = document.querySelector('#main');
    const frames = [];
    let last = performance.now();
    main.scrollTop = 0;
    const tick = (now) => {
      frames.push(now - last);
      last = now;
      if (main.scrollTop + main.clientHeight >= main.scrollHeight - 2) return resolve(frames.slice(1));
      main.scrollTop += px;
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  }), step);
}

const percentile = (list, p) => {
  const sorted = [...list].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
};

const log = (text) => process.stderr.write(`${new Date().toISOString().slice(11, 19)} ${text}\n`);
const stack = await startStack({ records });
log('stack ready');
const browser = await launchBrowser();
try {
  await stack.control('latency', { path: '/api/quick-preview/', ms: latency });
  const context = await browser.newContext({ viewport, serviceWorkers: 'block' });
  await context.addInitScript(countPreviewFetches);
  const page = await context.newPage();

  // 1. First screenful: every card picture in view shows its thumbnail.
  const catalogTimes = [];
  page.on('requestfinished', (request) => {
    if (request.url().includes('/api/catalog?') && catalogTimes.length === 0) {
      const t = request.timing();
      catalogTimes.push(t.responseEnd);
    }
  });
  await page.goto(stack.url);
  await page.waitForSelector('body:not(.loading) #results .card');
  const first = await page.evaluate(() => new Promise((resolve) => {
    const check = () => {
      const inView = [...document.querySelectorAll('#results img[data-preview-in-view="true"]')];
      // A picture counts once shown, or once its failure box replaced it.
      const done = (img) => (img.complete && img.naturalWidth > 0 && img.getAttribute('src')) || img.hidden;
      if (inView.length && inView.every(done)) {
        resolve({ at: performance.now(), visible: inView.length });
      } else requestAnimationFrame(check);
    };
    check();
  }));
  log(`first screenful ${Math.round(first.at)} ms`);
  const catalogMs = catalogTimes[0] ?? 0;
  const rounds = Math.ceil(first.visible / 4);
  const bound = catalogMs + rounds * latency;

  // 2–3. Scroll smoothness through 1,000 loaded cards.
  const loaded = await loadCards(page, 1000);
  await page.waitForTimeout(500);
  const frames = await scrollFrames(page, 80);
  log(`scrolled ${loaded} cards`);

  // 4. Decoded pictures held after scrolling 2,000 cards.
  const loaded2 = await loadCards(page, 2000);
  await scrollFrames(page, 120);
  await page.waitForTimeout(1500);
  log(`scrolled ${loaded2} cards`);
  const held = await page.evaluate(async () => {
    const { services } = await import('/js/main.js');
    const stats = services.surface.stats();
    const inView = document.querySelectorAll('#results img[data-preview-in-view="true"]').length;
    const blobImages = [...document.images].filter((img) => img.getAttribute('src')?.startsWith('blob:')).length;
    return { ...stats, inView, blobImages };
  });
  const maxInFlight = await page.evaluate(() => /** @type {any} */ (window).previewFetchMax);
  const counters = await stack.control('counters');
  await context.close();

  // Baseline: the same grid scrolled with previews off (cards without preview attributes).
  const baseContext = await browser.newContext({ viewport, serviceWorkers: 'block' });
  await baseContext.route('**/api/catalog?*', async (route) => {
    const response = await route.fetch();
    const body = await response.json();
    for (const asset of body.assets || []) asset.media = { ...asset.media, thumbnail: null, preview: null };
    await route.fulfill({ response, json: body });
  });
  const basePage = await baseContext.newPage();
  await basePage.goto(stack.url);
  await basePage.waitForSelector('body:not(.loading) #results .card');
  await loadCards(basePage, 1000);
  await basePage.waitForTimeout(500);
  const baseFrames = await scrollFrames(basePage, 80);
  await baseContext.close();

  const p95 = percentile(frames, 95);
  const baseP95 = percentile(baseFrames, 95);
  const result = {
    records, previewLatencyMs: latency,
    firstScreenful: { ms: Math.round(first.at), visiblePictures: first.visible, catalogMs: Math.round(catalogMs),
      physicalBoundMs: Math.round(bound), aimMs: Math.round(bound + 300), met: first.at <= bound + 300 },
    inFlight: { pageMax: maxInFlight, serverMax: counters.maxPreviewInFlight, previewRequests: counters.previewRequests,
      prefetchRequests: counters.prefetchRequests, promotions: counters.promotionCount },
    scroll: { cards: loaded, frames: frames.length, p95Ms: +p95.toFixed(1), medianMs: +percentile(frames, 50).toFixed(1),
      baselineP95Ms: +baseP95.toFixed(1), ratio: +(p95 / baseP95).toFixed(2), met: p95 < 16.7 },
    memory: { cardsScrolled: loaded2, cachedReady: held.ready, mounted: held.mounted, inView: held.inView,
      blobImages: held.blobImages, bound: 36 + held.inView, met: held.ready <= 36 && held.ready + held.mounted <= 36 + held.inView },
  };
  console.log(JSON.stringify(result, null, 2));
} finally {
  await browser.close();
  await stack.stop();
}
