// Browser benchmark of editing: the bulk editor, the image record and the large viewer, each
// measure beside a baseline from the same run. Chromium (/usr/bin/chromium) through
// zavo-local-proxy against zavo-vaultsim (binaries from ZAVO_BIN_DIR, default build/release/bin).
//
//   node bench/editor_bench.mjs [records] [rounds] [parts]   defaults: 20000 3 bulk,record,viewer
//
// 1. Bulk edit: 500 selected assets, Title ticked in the editor; press "Apply to 500 assets" →
//    "Saved metadata for 500 assets." drawn, with the POST's time in the page and the server's own
//    time (its Server-Timing). Baseline: the same POST (the same 500 assets at their versions, a
//    title) sent by fetch from the same page, alone.
// 2. Image record: press "Describe / tag this image" → the record drawn and the page free for its
//    next task, with the sample library's vocabulary and with 10,000 terms. Baseline: the record's
//    two requests (the asset and the vocabulary) fetched and read as JSON by the same page.
// 3. Large viewer: frame times while zooming 1 → 4 → 1 in steps of 0.1 (one step a frame) and
//    while panning across the picture at zoom 4, the picture 4096 pixels wide. Baseline: the same
//    picture in a plain page, a pane of the same size whose stage is scaled by a CSS transform,
//    driven the same way in the same browser.
// The machine's load average is printed with the figures: on a shared machine only the ratios
// against the same run's baselines mean much.

import { startStack, launchBrowser, openLibrary, loadCards } from '../tests/e2e/ui/harness.js';
import { log, loadAverage, median, round1, frameSummary } from './measure.mjs';

const records = Number(process.argv[2] || 20000);
const rounds = Number(process.argv[3] || 3);
const parts = new Set((process.argv[4] || 'bulk,record,viewer').split(','));
const BULK = 500;
const LARGE_VOCABULARY = 10000;
const PICTURE = { width: 4096, height: 3072 };
const viewport = { width: 1440, height: 900 };
const json = { 'Content-Type': 'application/json' };

/** The vault server's answers for these assets, read beside the page, a few at once. */
async function assetsOf(stack, ids) {
  const answers = new Array(ids.length);
  let next = 0;
  await Promise.all(Array.from({ length: 8 }, async () => {
    while (next < ids.length) {
      const at = next++;
      answers[at] = await (await fetch(`${stack.vaultUrl}/api/assets/${ids[at]}`)).json();
    }
  }));
  return answers;
}

/** In the page: the duration and server time of each request since `since` whose path matches. */
const requestTiming = (entries, pattern, since) => {
  const found = entries.filter((e) => pattern.test(new URL(e.name).pathname) && e.startTime >= since);
  return found.map((e) => ({ ms: e.responseEnd - e.startTime, end: e.responseEnd,
    serverMs: e.serverTiming?.find((t) => t.name === 'app')?.duration ?? null }));
};

/** Gives the page `window.benchTiming` (evaluated through the devtools protocol, so no eval in the page). */
const withTiming = (page) => page.evaluate(`window.benchTiming = ${requestTiming}`);

/** One bulk edit of the first 500 cards through the editor, then the same POST alone. */
async function bulkRound(browser, stack, round) {
  const { context, page } = await openLibrary(browser, stack.url, viewport);
  await loadCards(page, BULK);
  await page.locator('#select-loaded').click();
  // The grid keeps only the cards near the view in the document: the selection is trimmed to the
  // first BULK loaded assets in the store.
  await page.evaluate(async (count) => {
    const { store } = (await import('/js/main.js')).services;
    store.set({ selection: store.state.assets.slice(0, count).map((a) => a.id) });
  }, BULK);
  await page.locator('#edit-selected').click();
  const dialog = page.locator('dialog[data-dialog="edit"]');
  await dialog.getByLabel('Change Title').check();
  await dialog.getByLabel('Title', { exact: true }).fill(`Bench title ${round}`);
  await withTiming(page);
  const editor = await page.evaluate((count) => new Promise((resolve) => {
    const timingOf = window.benchTiming;
    const wanted = `Saved metadata for ${count} assets.`;
    const toast = /** @type {HTMLElement} */ (document.querySelector('#toast'));
    const button = [...document.querySelectorAll('dialog[data-dialog="edit"] button')].find((b) => b.textContent === `Apply to ${count} assets`);
    performance.clearResourceTimings();
    const observer = new MutationObserver(() => {
      if (toast.hidden || toast.querySelector('.toast-text')?.textContent !== wanted) return;
      observer.disconnect();
      requestAnimationFrame(() => {
        const ms = performance.now() - started;
        const [post] = timingOf(performance.getEntriesByType('resource'), /^\/api\/bulk$/, started);
        resolve({ ms, requestMs: post?.ms ?? null, serverMs: post?.serverMs ?? null });
      });
    });
    observer.observe(toast, { subtree: true, childList: true, characterData: true, attributes: true });
    const started = performance.now();
    button.click();
  }), BULK);

  // The same change alone: the assets at the versions they have now, a new title.
  const now = await assetsOf(stack, ids.slice(0, BULK));
  const body = JSON.stringify({ items: now.map((a) => ({ id: a.id, version: a.version })), patch: { title: `Bench direct ${round}` }, listMode: 'add' });
  const direct = await page.evaluate(async (text) => {
    const timingOf = window.benchTiming;
    performance.clearResourceTimings();
    const started = performance.now();
    const response = await fetch('/api/bulk', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: text });
    const answer = await response.json();
    const ms = performance.now() - started;
    if (!response.ok) throw new Error(`the baseline POST failed: ${JSON.stringify(answer)}`);
    const [post] = timingOf(performance.getEntriesByType('resource'), /^\/api\/bulk$/, started);
    return { ms, requestMs: post?.ms ?? null, serverMs: post?.serverMs ?? null };
  }, body);
  await context.close();
  return { editor, direct };
}

/** Press "Describe / tag this image" → the record drawn and the next task run; its requests' share. */
async function openRecordTimed(page) {
  await withTiming(page);
  return page.evaluate(() => new Promise((resolve) => {
    const timingOf = window.benchTiming;
    const button = [...document.querySelectorAll('#inspector button')].find((b) => b.textContent === 'Describe / tag this image');
    performance.clearResourceTimings();
    const observer = new MutationObserver(() => {
      const dialog = document.querySelector('dialog[data-dialog="record"][open]');
      if (!dialog?.querySelector('.record-section')) return;
      observer.disconnect();
      const drawn = performance.now() - started;
      requestAnimationFrame(() => setTimeout(() => {
        const ms = performance.now() - started;
        const requests = timingOf(performance.getEntriesByType('resource'), /^\/api\/(assets\/[^/]+|taxonomy)$/, started);
        const requestEnd = Math.max(...requests.map((r) => r.end)) - started;
        resolve({ ms, drawnMs: drawn, requestMs: requestEnd, serverMs: requests.map((r) => r.serverMs),
          checkboxes: dialog.querySelectorAll('input[type="checkbox"]').length });
      }));
    });
    observer.observe(document.documentElement, { subtree: true, childList: true, attributes: true, attributeFilter: ['open'] });
    const started = performance.now();
    button.click();
  }));
}

/** The record's two requests alone, fetched and read by the page. */
function recordRequestsTimed(page, id) {
  return page.evaluate(async (asset) => {
    const started = performance.now();
    await Promise.all([fetch(`/api/assets/${encodeURIComponent(asset)}`).then((r) => r.json()), fetch('/api/taxonomy').then((r) => r.json())]);
    return performance.now() - started;
  }, id);
}

/** Opens and closes the first card's record `rounds` times, alternating with its requests alone. */
async function recordRounds(browser, stack) {
  const { context, page } = await openLibrary(browser, stack.url, viewport);
  const card = page.locator('#results .card').first();
  const id = await card.getAttribute('data-id');
  await card.locator('.card-open').click();
  await page.locator('#inspector').getByRole('button', { name: 'Describe / tag this image' }).waitFor();
  const opens = [];
  const baseline = [];
  for (let i = 0; i < rounds + 1; i++) {
    // Each measure starts from a page at rest.
    await page.waitForTimeout(500);
    const alone = await recordRequestsTimed(page, id);
    await page.waitForTimeout(500);
    const open = await openRecordTimed(page);
    await page.locator('dialog[data-dialog="record"] .dialog-close').click();
    await page.locator('dialog[data-dialog="record"]').waitFor({ state: 'detached' });
    // The first open also loads the record's code paths for the first time; it is kept apart.
    if (i === 0) log(`record, first open: ${JSON.stringify(open)}`);
    else {
      opens.push(open);
      baseline.push(alone);
    }
  }
  await context.close();
  const ms = median(opens.map((o) => o.ms));
  const requestMs = median(opens.map((o) => o.requestMs));
  return {
    checkboxes: opens[0].checkboxes, pressToInteractiveMs: round1(ms), drawnMs: round1(median(opens.map((o) => o.drawnMs))),
    requestsInPageMs: round1(requestMs), serverMs: opens.map((o) => o.serverMs.map((s) => (s === null ? null : round1(s)))),
    pageOwnMs: round1(median(opens.map((o) => o.ms - o.requestMs))), requestsAloneMs: round1(median(baseline)),
    overRequestsAloneMs: round1(ms - median(baseline)), aimOwnMs: 150, met: median(opens.map((o) => o.ms - o.requestMs)) <= 150,
    runs: opens.map((o) => round1(o.ms)),
  };
}

/** A detailed JPEG 4096 pixels wide, drawn by the browser itself. */
async function largePicture(browser) {
  const page = await browser.newPage();
  const base64 = await page.evaluate(async ({ width, height }) => {
    const canvas = new OffscreenCanvas(width, height);
    const ctx = /** @type {OffscreenCanvasRenderingContext2D} */ (canvas.getContext('2d'));
    const sky = ctx.createLinearGradient(0, 0, width, height);
    sky.addColorStop(0, '#203040');
    sky.addColorStop(1, '#c08040');
    ctx.fillStyle = sky;
    ctx.fillRect(0, 0, width, height);
    let seed = 7;
    const random = () => (seed = (seed * 16807) % 2147483647) / 2147483647;
    for (let i = 0; i < 6000; i++) {
      ctx.fillStyle = `hsl(${Math.floor(random() * 360)} 60% ${Math.floor(25 + random() * 50)}%)`;
      ctx.beginPath();
      ctx.arc(random() * width, random() * height, 3 + random() * 60, 0, 2 * Math.PI);
      ctx.fill();
    }
    const bytes = new Uint8Array(await (await canvas.convertToBlob({ type: 'image/jpeg', quality: 0.9 })).arrayBuffer());
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(text);
  }, PICTURE);
  await page.close();
  return Buffer.from(base64, 'base64');
}

/**
 * In the page: frame times while zooming 1 → 4 → 1 twice, one step of 0.1 a frame, then while
 * panning the pane at zoom 4 to its far corner and back. With `input` the zoom goes through the
 * page's own zoom slider, else straight onto the stage's transform.
 */
function zoomAndPan(page, { pane, input, stage }) {
  return page.evaluate(({ paneSelector, inputSelector, stageSelector }) => new Promise((resolve) => {
    const box = /** @type {HTMLElement} */ (document.querySelector(paneSelector));
    const slider = inputSelector ? /** @type {HTMLInputElement} */ (document.querySelector(inputSelector)) : null;
    const scaled = /** @type {HTMLElement} */ (document.querySelector(stageSelector));
    const setZoom = (/** @type {number} */ z) => {
      if (slider) {
        slider.value = String(z);
        slider.dispatchEvent(new Event('input', { bubbles: true }));
      } else scaled.style.transform = `scale(${z})`;
    };
    const zooms = [];
    for (let pass = 0; pass < 2; pass++) {
      for (let i = 10; i <= 40; i++) zooms.push(i / 10);
      for (let i = 39; i >= 10; i--) zooms.push(i / 10);
    }
    /** Runs one step a frame; gives the frame times. @param {(() => boolean)} step true when done */
    const run = (step) => new Promise((done) => {
      const frames = [];
      let last = 0;
      const tick = (/** @type {number} */ now) => {
        if (last) frames.push(now - last);
        last = now;
        if (step()) done(frames);
        else requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
    });
    let at = 0;
    run(() => {
      if (at >= zooms.length) return true;
      setZoom(zooms[at++]);
      return false;
    }).then(async (zoomFrames) => {
      setZoom(4);
      box.scrollTo(0, 0);
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      const maxX = box.scrollWidth - box.clientWidth;
      const maxY = box.scrollHeight - box.clientHeight;
      const steps = Math.max(1, Math.ceil(Math.max(maxX, maxY) / 40));
      let n = 0;
      const panFrames = await run(() => {
        if (n > 2 * steps) return true;
        const f = n <= steps ? n / steps : (2 * steps - n) / steps;
        box.scrollLeft = f * maxX;
        box.scrollTop = f * maxY;
        n++;
        return false;
      });
      setZoom(1);
      resolve({ zoomFrames, panFrames, pane: [box.clientWidth, box.clientHeight], panRange: [maxX, maxY] });
    });
  }), { paneSelector: pane, inputSelector: input, stageSelector: stage });
}

/** The large viewer on a 4096-pixel picture against the same picture in a plain transformed pane. */
async function viewerRounds(browser, stack) {
  const picture = await largePicture(browser);
  // The first card that shows a picture (not a video) in the viewer gets the large picture as its
  // full detail, from the page's first request for it on (the grid fetches it ahead).
  const first = await openLibrary(browser, stack.url, viewport);
  const ids = await first.page.locator('#results .card').evaluateAll((cards) => cards.slice(0, 20).map((c) => c.dataset.id));
  await first.context.close();
  const asset = (await assetsOf(stack, ids)).find((a) => a.media?.preview && !a.media?.video);
  if (!asset) throw new Error('no card of the first 20 has a picture preview');
  const previewPath = new URL(asset.media.preview, stack.url).pathname;
  const context = await browser.newContext({ viewport, serviceWorkers: 'block' });
  await context.route((url) => url.pathname === previewPath || url.pathname === '/bench-4096.jpg',
    (route) => route.fulfill({ status: 200, contentType: 'image/jpeg', body: picture }));
  const page = await context.newPage();
  await page.goto(stack.url);
  await page.waitForSelector('body:not(.loading) #results .card');
  await page.locator(`#results .card[data-id="${asset.id}"] .card-open`).click();
  await page.locator('#inspector .large-preview').click();
  const dialog = page.locator('dialog[data-dialog="viewer"]');
  await dialog.waitFor();
  await page.waitForFunction((width) => {
    const img = /** @type {HTMLImageElement | null} */ (document.querySelector('dialog[data-dialog="viewer"] .zoom-stage img'));
    return img?.complete && img.naturalWidth === width;
  }, PICTURE.width, { timeout: 60000 });
  const [width, height] = await dialog.locator('.zoom-pane').evaluate((el) => [el.clientWidth, el.clientHeight]);

  const plain = await context.newPage();
  await plain.setViewportSize(viewport);
  await plain.route('**/bench-viewer.html', (route) => route.fulfill({ contentType: 'text/html', body: `<!doctype html>
<html><body style="margin:0">
<div id="pane" style="width:${width}px;height:${height}px;overflow:auto;position:relative">
<div id="stage" style="width:100%;height:100%;transform-origin:0 0;transform:scale(1)">
<img src="/bench-4096.jpg" alt="" style="display:block;width:100%;height:100%;object-fit:contain"></div></div>
</body></html>` }));
  await plain.goto(`${stack.url}bench-viewer.html`);
  await plain.waitForFunction((w) => document.querySelector('img')?.complete && document.querySelector('img')?.naturalWidth === w, PICTURE.width);

  const viewerRuns = [];
  const plainRuns = [];
  for (let i = 0; i < rounds; i++) {
    await page.bringToFront();
    viewerRuns.push(await zoomAndPan(page, { pane: 'dialog[data-dialog="viewer"] .zoom-pane', input: '#viewer-zoom', stage: 'dialog[data-dialog="viewer"] .zoom-stage' }));
    await plain.bringToFront();
    plainRuns.push(await zoomAndPan(plain, { pane: '#pane', input: null, stage: '#stage' }));
    log(`viewer round ${i + 1}: zoom p95 ${frameSummary(viewerRuns[i].zoomFrames).p95} / ${frameSummary(plainRuns[i].zoomFrames).p95} ms, `
      + `pan p95 ${frameSummary(viewerRuns[i].panFrames).p95} / ${frameSummary(plainRuns[i].panFrames).p95} ms`);
  }
  await context.close();
  const summary = (runs, key) => {
    const all = runs.map((r) => frameSummary(r[key]));
    return { p95: median(all.map((s) => s.p95)), median: median(all.map((s) => s.median)), frames: all.map((s) => s.frames) };
  };
  const zoom = { viewer: summary(viewerRuns, 'zoomFrames'), plain: summary(plainRuns, 'zoomFrames') };
  const pan = { viewer: summary(viewerRuns, 'panFrames'), plain: summary(plainRuns, 'panFrames') };
  return {
    picture: { ...PICTURE, bytes: picture.length }, pane: [width, height], panRange: viewerRuns[0].panRange,
    zoom: { ...zoom, ratio: +(zoom.viewer.p95 / zoom.plain.p95).toFixed(2) },
    pan: { ...pan, ratio: +(pan.viewer.p95 / pan.plain.p95).toFixed(2) },
  };
}

log(`seeding ${records} records`);
const stack = await startStack({ records, waitMs: 600000 });
log('stack ready');
const browser = await launchBrowser();
const result = { records, rounds, loadAverageAtStart: await loadAverage() };
try {
  // 1. Bulk edit of 500 assets.
  if (parts.has('bulk')) {
    const bulk = [];
    for (let i = 0; i < rounds; i++) {
      bulk.push(await bulkRound(browser, stack, i + 1));
      log(`bulk round ${i + 1}: ${JSON.stringify(bulk[i])}`);
    }
    const pick = (side, key) => round1(median(bulk.map((b) => b[side][key])));
    result.bulkEdit = {
      assets: BULK,
      pressToSavedMs: pick('editor', 'ms'), postInPageMs: pick('editor', 'requestMs'), postServerMs: pick('editor', 'serverMs'),
      baselinePostMs: pick('direct', 'ms'), baselinePostServerMs: pick('direct', 'serverMs'),
      aimMs: 1000, met: pick('editor', 'ms') < 1000, runs: bulk,
    };
  }

  // 2. The image record with the sample vocabulary, then with 10,000 terms.
  if (parts.has('record')) {
    const sample = (await (await fetch(`${stack.vaultUrl}/api/taxonomy`)).json()).terms.length;
    result.record = { sampleVocabulary: { terms: sample, ...(await recordRounds(browser, stack)) } };
    log(`record, sample vocabulary: ${JSON.stringify(result.record.sampleVocabulary)}`);
    const grown = await stack.control('vocabulary', { count: LARGE_VOCABULARY - sample });
    result.record.largeVocabulary = { terms: grown.terms, ...(await recordRounds(browser, stack)) };
    log(`record, ${grown.terms} terms: ${JSON.stringify(result.record.largeVocabulary)}`);
  }

  // 3. The large viewer's zoom and pan.
  if (parts.has('viewer')) result.viewer = await viewerRounds(browser, stack);
} finally {
  result.loadAverageAtEnd = await loadAverage();
  await browser.close();
  await stack.stop();
}
console.log(JSON.stringify(result, null, 2));
