import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startStack, launchBrowser, openLibrary, countPreviewFetches } from './harness.js';

describe('preview loading', () => {
  let stack;
  let browser;
  before(async () => {
    stack = await startStack({ records: 400 });
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await stack?.stop();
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
    for (let n = 120; n <= 240; n += 60) {
      await page.locator('#load-more').click();
      await page.waitForFunction((count) => document.querySelectorAll('#results .card').length === count, n);
    }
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
