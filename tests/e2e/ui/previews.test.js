import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { useStack, openLibrary, countPreviewFetches, loadCards } from './harness.js';

describe('preview loading', () => {
  const { stack, browser } = useStack({ records: 400 });

  test('look-ahead: thumbnails of cards just below the fold are fetched once the visible ones are done', { timeout: 60000 }, async () => {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, serviceWorkers: 'block' });
    const page = await context.newPage();
    const prefetched = new Set();
    page.on('request', (request) => {
      if (request.headers()['x-rader-preview-priority'] === 'prefetch') prefetched.add(new URL(request.url()).pathname);
    });
    await page.goto(`${stack.url}?visual=true&preview=all&sort=title`);
    await page.waitForSelector('body:not(.loading) #results .card');
    // Cards below the fold, within three card heights of it, that the page loads itself.
    const below = await page.evaluate(() => {
      const fold = document.querySelector('#main').getBoundingClientRect().bottom;
      const cards = [...document.querySelectorAll('#results .card')];
      const horizon = Math.min(3 * cards[0].getBoundingClientRect().height, 1800);
      return cards.filter((card) => {
        const top = card.getBoundingClientRect().top;
        const img = card.querySelector('img[data-preview-src]');
        return img && img.dataset.previewNative !== 'true' && top >= fold && top < fold + horizon;
      }).map((card) => new URL(card.querySelector('img').dataset.previewSrc, location.href).pathname);
    });
    assert.ok(below.length > 0, 'the first page reaches below the fold');
    const deadline = Date.now() + 20000;
    while (!below.some((p) => prefetched.has(p)) && Date.now() < deadline) await page.waitForTimeout(100);
    assert.ok(below.some((p) => prefetched.has(p)), `a look-ahead fetch for one of ${below.length} cards below the fold`);
    await context.close();
  });

  test('a picture scrolled out of view and evicted from the cache comes back without a new request while its card stays near',
    { timeout: 90000 }, async () => {
      const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, serviceWorkers: 'block' });
      const page = await context.newPage();
      const requests = new Map();
      page.on('request', (request) => {
        const url = new URL(request.url());
        if (url.pathname.startsWith('/api/quick-preview/')) requests.set(url.pathname, (requests.get(url.pathname) || 0) + 1);
      });
      await page.goto(`${stack.url}?visual=true&preview=all&sort=completion`);
      await page.waitForSelector('body:not(.loading) #results .card');
      // Small cards, so that many pictures pass while the first card stays within the grid's margin.
      await page.locator('#card-size').evaluate((input) => {
        input.value = '120';
        input.dispatchEvent(new Event('input', { bubbles: true }));
      });
      assert.equal(await loadCards(page, 240), 240);
      const main = page.locator('#main');
      await main.evaluate((el) => { el.scrollTop = 0; });
      const first = page.locator('#results .card').first().locator('img');
      // The first card shows its full detail once the visible thumbnails are done.
      await page.waitForFunction(() => document.querySelector('#results .card img')?.dataset.previewDetail === 'ready');
      const card = await page.locator('#results .card').first().elementHandle();
      const picture = await first.getAttribute('src');
      const urls = [await first.getAttribute('data-preview-src'), await first.getAttribute('data-preview-full')]
        .map((url) => new URL(url, stack.url).pathname);
      const before = urls.map((url) => requests.get(url));
      // Down, letting each screenful load, so that far more than 36 pictures pass through the cache.
      for (let top = 0; top <= 1800; top += 300) {
        await main.evaluate((el, y) => { el.scrollTop = y; }, top);
        await page.waitForFunction(() => [...document.querySelectorAll('#results img[data-preview-in-view="true"]')]
          .every((img) => img.getAttribute('src')), undefined, { timeout: 15000 });
      }
      const held = await page.evaluate(async () => (await import('/js/main.js')).services.surface.stats());
      assert.ok(held.mounted > 0, 'pictures still shown were evicted from the loader and kept');
      assert.equal(await card.evaluate((el) => el.isConnected), true, 'the first card stayed in the document');
      await main.evaluate((el) => { el.scrollTop = 0; });
      await page.waitForTimeout(500);
      assert.equal(await first.getAttribute('src'), picture, 'the first card still shows its picture');
      assert.deepEqual(urls.map((url) => requests.get(url)), before, 'nothing of it was fetched again');
      await context.close();
    });

  test('a thumbnail failing with 503 reconnects by itself three times, then offers "Retry preview"', { timeout: 60000 }, async () => {
    const first = await (await fetch(`${stack.vaultUrl}/api/catalog?visual=true&preview=all&sort=newest&limit=1`)).json();
    const thumbnail = new URL(first.assets[0].media.thumbnail, stack.vaultUrl).pathname;
    await stack.control('fail', { count: 100, status: 503, path: thumbnail });
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, serviceWorkers: 'block' });
    const page = await context.newPage();
    const attempts = [];
    page.on('request', (request) => {
      if (new URL(request.url()).pathname === thumbnail) attempts.push(request);
    });
    await page.goto(stack.url);
    const card = page.locator(`#results .card[data-id="${first.assets[0].id}"]`);
    await card.locator('.preview-failure', { hasText: 'Reconnecting preview…' }).waitFor();
    const retry = card.getByRole('button', { name: 'Retry preview' });
    await retry.waitFor({ timeout: 20000 });
    assert.equal(await card.locator('.preview-failure-message').textContent(), 'Preview temporarily unavailable.');
    assert.equal(attempts.length, 4, 'the first request and three retries');

    await stack.control('fail', { count: 0 });
    await retry.click();
    await card.locator('img[src^="blob:"]').waitFor();
    assert.equal(await card.locator('.preview-failure').count(), 0);
    await context.close();
  });

  test('scrolling fast never has more than four preview fetches in flight', { timeout: 60000 }, async () => {
    await stack.control('latency', { path: '/api/quick-preview/', ms: 250 });
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, serviceWorkers: 'block' });
    await context.addInitScript(countPreviewFetches);
    const page = await context.newPage();
    await page.goto(stack.url);
    await page.waitForSelector('body:not(.loading) #results .card');
    assert.equal(await loadCards(page, 240), 240);
    const main = page.locator('#main');
    const height = await main.evaluate((el) => el.scrollHeight);
    for (let top = 0; top < height; top += 500) {
      await main.evaluate((el, y) => { el.scrollTop = y; }, top);
      await page.waitForTimeout(30);
    }
    await page.waitForTimeout(1500);
    const max = await page.evaluate(() => /** @type {any} */ (window).previewFetchMax);
    assert.ok(max >= 1 && max <= 4, `at most 4 in flight, saw ${max}`);
    // Once the scrolling stops, every picture in view gets its thumbnail.
    await page.waitForFunction(() => [...document.querySelectorAll('#results img[data-preview-in-view="true"]')]
      .every((img) => img.getAttribute('src')), undefined, { timeout: 15000 });
    await stack.control('latency', { path: '/api/quick-preview/', ms: 0 });
    await context.close();
  });
});

// Pictures the server has ready are loaded by the web view itself, wherever they are: this one
// needs a library whose thumbnails the page still fetches, so it has its own.
describe('preview loading under a modal dialog', () => {
  const { stack, browser } = useStack({ records: 150 });

  test('with a modal dialog open only its pictures count as in view: the grid behind it fetches nothing until it closes', { timeout: 60000 }, async () => {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, serviceWorkers: 'block' });
    const page = await context.newPage();
    const requested = new Set();
    page.on('request', (request) => {
      const url = new URL(request.url());
      if (url.pathname.startsWith('/api/quick-preview/')) requested.add(url.pathname);
    });
    await page.goto(`${stack.url}?visual=true&preview=all&sort=title`);
    await page.waitForSelector('body:not(.loading) #results .card');
    const inViewLoaded = (scope) => page.waitForFunction((selector) => {
      const shown = [...document.querySelectorAll(`${selector} img[data-preview-in-view="true"]`)];
      return shown.length > 0 && shown.every((img) => img.getAttribute('src'));
    }, scope, { timeout: 20000 });
    await inViewLoaded('#results');

    // Compare two cards: a modal dialog showing their pictures.
    const checks = page.locator('#results .card .card-check');
    await checks.nth(0).check();
    await checks.nth(1).check();
    await page.locator('#compare-selected').click();
    const dialog = page.locator('dialog[data-dialog="compare"]');
    await dialog.waitFor();
    assert.equal(await dialog.evaluate((d) => d.matches(':modal')), true);
    await inViewLoaded('dialog[data-dialog="compare"]');

    // Cards come into view behind the dialog: the surface sees them and leaves them out.
    const before = new Set(requested);
    await page.locator('#main').evaluate((main) => { main.scrollTop = main.scrollHeight; });
    /** Waits until every picture of the cards in the window is flagged so, and gives their paths. */
    const cardsInWindow = async (flag) => (await page.waitForFunction((want) => {
      const shown = [...document.querySelectorAll('#results img[data-preview-src]')].filter((img) => {
        const box = img.closest('.card').getBoundingClientRect();
        return img.dataset.previewNative !== 'true' && box.top >= 0 && box.bottom <= innerHeight;
      });
      return shown.length > 0 && shown.every((img) => img.dataset.previewInView === want)
        && shown.map((img) => new URL(img.dataset.previewSrc, location.href).pathname);
    }, flag, { timeout: 20000 })).jsonValue();
    const hidden = (await cardsInWindow('false')).filter((path) => !before.has(path));
    assert.ok(hidden.length > 0, 'cards behind the dialog that had not been fetched before');
    assert.deepEqual(hidden.filter((path) => requested.has(path)), [], 'nothing behind the modal dialog is fetched');

    // Closed, the same cards count as in view and get their thumbnails.
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    // Focus going back may move the grid; the cards behind the dialog are brought back into view.
    await page.locator('#main').evaluate((main) => { main.scrollTop = main.scrollHeight; });
    await cardsInWindow('true');
    await inViewLoaded('#results');
    assert.deepEqual(hidden.filter((path) => !requested.has(path)), []);
    await context.close();
  });
});
