// The library's state across history steps: where the grid was, and which asset the address names.

import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { useStack, openLibrary, settled, loadCards, loadedCards } from './harness.js';

describe('library state', () => {
  const { stack, browser } = useStack({ records: 80 });

  const scrollTop = (page) => page.evaluate(() => document.querySelector('#main').scrollTop);
  const inspectedAsset = (page) => new URL(page.url()).searchParams.get('asset');
  const inspectorShows = (page, id) => page.waitForFunction((i) => new URL(location.href).searchParams.get('asset') === i
    && !document.querySelector('#inspector').hidden && document.querySelector('#inspector').getAttribute('aria-busy') !== 'true', id);

  /** The first card whose picture is fully in view, with its id. */
  async function cardInView(page, except = '') {
    return page.evaluate((skip) => {
      const main = document.querySelector('#main').getBoundingClientRect();
      const card = [...document.querySelectorAll('#results .card')].find((c) => {
        const r = c.querySelector('.card-open').getBoundingClientRect();
        return c.dataset.id !== skip && r.top >= main.top && r.bottom <= main.bottom && r.height > 0;
      });
      return card.dataset.id;
    }, except);
  }

  test('inspecting and closing the inspector keep the grid where it was, through Back as well', { timeout: 60000 }, async () => {
    const { context, page, errors } = await openLibrary(browser, stack.url);
    await settled(page);
    await page.evaluate(() => { document.querySelector('#main').scrollTop = 700; });
    await page.waitForFunction(() => document.querySelector('#main').scrollTop === 700);
    const id = await cardInView(page);
    await page.locator(`#results .card[data-id="${id}"] .card-open`).click();
    await inspectorShows(page, id);
    const inspecting = await scrollTop(page);
    assert.ok(inspecting > 300, `the grid stayed down (${inspecting})`);
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !new URL(location.href).searchParams.has('asset'));

    // Back to the inspection, then back to before it: the grid does not jump to the top.
    await page.evaluate(() => history.back());
    await inspectorShows(page, id);
    await settled(page);
    assert.ok(await scrollTop(page) > 300, `back to the inspection: ${await scrollTop(page)}`);
    await page.evaluate(() => history.back());
    await page.waitForFunction(() => !new URL(location.href).searchParams.has('asset') && document.querySelector('#inspector').hidden);
    assert.ok(await scrollTop(page) > 300, `back to before it: ${await scrollTop(page)}`);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('an inspection still on its way when the person goes back does not take the address from the entry gone back to',
    { timeout: 60000 }, async () => {
      const { context, page, errors } = await openLibrary(browser, stack.url);
      await settled(page);
      try {
        const first = await cardInView(page);
        await page.locator(`#results .card[data-id="${first}"] .card-open`).click();
        await inspectorShows(page, first);
        await page.locator('#library-nav [data-view="approved"]').click();
        await page.waitForFunction(() => new URL(location.href).searchParams.get('status') === 'Approved');
        await settled(page);

        // The next inspection answers after one second; the results of the step back after three.
        await stack.control('latency', { path: '/api/assets/', ms: 1000 });
        await stack.control('latency', { path: '/api/catalog', ms: 3000 });
        const other = await cardInView(page, first);
        await page.locator(`#results .card[data-id="${other}"] .card-open`).click();
        await page.waitForFunction(() => document.querySelector('#inspector').getAttribute('aria-busy') === 'true');
        await page.evaluate(() => history.back());
        await page.waitForFunction(() => !new URL(location.href).searchParams.has('status'));
        await page.waitForFunction(() => document.querySelector('#results').getAttribute('aria-busy') === 'true');
        await settled(page);
        await inspectorShows(page, first);
        assert.equal(inspectedAsset(page), first);
        assert.equal(new URL(page.url()).searchParams.has('status'), false);
      } finally {
        await stack.control('latency', { path: '/api/assets/', ms: 0 });
        await stack.control('latency', { path: '/api/catalog', ms: 0 });
      }
      assert.deepEqual(errors, []);
      await context.close();
    });

  test('a record saved for an asset beyond the first page reloads the results where they were, inspection and pages kept',
    { timeout: 90000 }, async () => {
      const { context, page, errors } = await openLibrary(browser, stack.url);
      await settled(page);
      const loaded = await loadCards(page, 61);
      assert.ok(loaded > 60, `${loaded} loaded`);
      await page.evaluate(() => { const main = document.querySelector('#main'); main.scrollTop = main.scrollHeight; });
      await page.waitForFunction(() => [...document.querySelectorAll('#results .card')].some((c) => Number(c.dataset.index) >= 60));
      const id = await page.evaluate(() => {
        const main = document.querySelector('#main').getBoundingClientRect();
        return [...document.querySelectorAll('#results .card')].find((c) => {
          const r = c.querySelector('.card-open').getBoundingClientRect();
          return Number(c.dataset.index) >= 60 && r.top >= main.top && r.bottom <= main.bottom;
        }).dataset.id;
      });
      await page.locator(`#results .card[data-id="${id}"] .card-open`).click();
      await inspectorShows(page, id);
      const place = await scrollTop(page);

      await page.locator('#inspector').getByRole('button', { name: 'Describe / tag this image' }).click();
      const dialog = page.locator('dialog[data-dialog="record"]');
      await dialog.locator('.record-section').first().waitFor();
      await dialog.locator('#record-summary').fill(`Checked on the second page ${Date.now()}`);
      const reloaded = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/catalog');
      await dialog.getByRole('button', { name: 'Save image record' }).click();
      await reloaded;
      await settled(page);
      if (await dialog.isVisible()) await dialog.locator('.dialog-close').click();
      await dialog.waitFor({ state: 'detached' });

      assert.equal(await loadedCards(page), loaded);
      await inspectorShows(page, id);
      assert.ok(Math.abs(await scrollTop(page) - place) < 5, `at ${await scrollTop(page)}, was ${place}`);
      assert.deepEqual(errors, []);
      await context.close();
    });

  test('hiding the page lets go of the prepared next page, and showing it prepares the page again', { timeout: 45000 }, async () => {
    const { context, page, errors } = await openLibrary(browser, stack.url);
    await settled(page);
    await page.waitForFunction(() => performance.getEntriesByType('resource')
      .some((e) => new URL(e.name).pathname === '/api/catalog' && new URL(e.name).searchParams.get('offset') === '60'));
    const setHidden = (hidden) => page.evaluate((h) => {
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (h ? 'hidden' : 'visible') });
      document.dispatchEvent(new Event('visibilitychange'));
    }, hidden);
    await setHidden(true);
    await setHidden(false);
    // The page prepared before was let go, so it is asked for again.
    await page.waitForFunction(() => performance.getEntriesByType('resource')
      .filter((e) => new URL(e.name).pathname === '/api/catalog' && new URL(e.name).searchParams.get('offset') === '60').length === 2);
    await page.locator('#load-more').click();
    await page.waitForFunction(() => Number(document.querySelector('#results').dataset.loaded) > 60);
    assert.deepEqual(errors, []);
    await context.close();
  });
});
