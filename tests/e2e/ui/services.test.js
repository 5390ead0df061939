import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { useStack, openLibrary, settled, storePersonal } from './harness.js';

/** Requests of the page to one path and method, with their JSON bodies, as they are sent. */
function watch(page, pathname, method = 'POST') {
  const seen = [];
  page.on('request', (request) => {
    if (new URL(request.url()).pathname === pathname && request.method() === method) {
      seen.push(method === 'POST' ? JSON.parse(request.postData() || 'null') : null);
    }
  });
  return seen;
}

describe('page services', () => {
  const { stack, browser } = useStack({ records: 200 });

  /** The stored layout of the page's default user, changed directly on the vault server. */
  const storeLayout = (layout) => storePersonal(stack.vaultUrl, { layout });

  test('a failed first load shows the boot failure and "Retry loading" loads again', { timeout: 45000 }, async () => {
    const context = await browser.newContext({ serviceWorkers: 'block' });
    const page = await context.newPage();
    const failing = (url) => url.pathname === '/api/catalog' && url.searchParams.get('limit') !== '0';
    await page.route(failing, (route) => route.fulfill({
      status: 503, contentType: 'application/json', body: JSON.stringify({ error: 'Catalog is restarting.' }),
    }));
    await page.goto(stack.url);
    const status = page.locator('#boot .boot-status');
    await page.waitForFunction(() => document.querySelector('#boot .boot-status').textContent.startsWith('The library could not'));
    assert.equal(await status.textContent(), 'The library could not load. Check the studio service, then retry.');
    assert.equal(await page.locator('#toast .toast-text').textContent(), 'Catalog is restarting.');
    // What failed, in words; a plain browser has no window settings to offer.
    await page.waitForFunction(() => !document.querySelector('#boot .boot-detail').hidden);
    assert.equal(await page.locator('#boot .boot-detail').textContent(), 'The vault server answered with an error: Catalog is restarting.');
    assert.equal(await page.locator('#boot .boot-settings').isVisible(), false);
    const retry = page.getByRole('button', { name: 'Retry loading' });
    assert.ok(await retry.isVisible());
    await page.unroute(failing);
    await retry.click();
    await page.waitForSelector('body:not(.loading) #results .card');
    assert.equal(await page.locator('#boot').count(), 0);
    await context.close();
  });

  test('personal preferences are restored at start and saved one after another, each naming the version it read', { timeout: 45000 }, async () => {
    await storeLayout({ cardSize: 300, inspectorWidth: 420, filterStripOpen: true });
    const { context, page } = await openLibrary(browser, stack.url);
    await page.waitForFunction(() => document.querySelector('#card-size').value === '300');
    assert.equal(await page.evaluate(() => document.documentElement.style.getPropertyValue('--inspector-width')), '420px');
    assert.equal(await page.locator('#refine-toggle').getAttribute('aria-expanded'), 'true');

    const saves = watch(page, '/api/personal');
    await page.locator('#card-size').evaluate((input) => {
      input.value = '340';
      input.dispatchEvent(new Event('change', { bubbles: true }));
    });
    await page.locator('#refine-toggle').click();
    await page.waitForFunction(() => document.querySelector('#refine').hidden);
    const deadline = Date.now() + 10000;
    while (saves.length < 2 && Date.now() < deadline) await page.waitForTimeout(50);
    assert.deepEqual(saves.map((s) => s.layout), [{ cardSize: 340 }, { filterStripOpen: false }]);
    assert.equal(saves[1].version, saves[0].version + 1, 'the second save read the version the first one made');
    await storeLayout({ cardSize: 260, inspectorWidth: 380, filterStripOpen: false });
    await context.close();
  });

  test('a search is saved as recent once; each results load asks the server to prepare its thumbnails, "Load more" does not', { timeout: 45000 }, async () => {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, serviceWorkers: 'block' });
    const page = await context.newPage();
    const prepares = watch(page, '/api/previews/prepare');
    const saves = watch(page, '/api/personal');
    await page.goto(stack.url);
    await page.waitForSelector('body:not(.loading) #results .card');
    await page.waitForFunction(() => document.querySelector('#results').dataset.loaded === '60');
    const thumbnails = await page.evaluate(async () => (await import('/js/main.js')).services.store.state.assets
      .map((asset) => /\/api\/quick-preview\/([^/]+)\/thumbnail/.exec(asset.media.thumbnail)?.[1])
      .filter(Boolean).map(decodeURIComponent));
    await page.waitForTimeout(300);
    assert.equal(prepares.length, 1, 'one preparation after the first load');
    assert.deepEqual(prepares[0].fileIds, thumbnails);

    await page.locator('#load-more').click();
    await page.waitForFunction(() => document.querySelector('#results').dataset.loaded === '120');
    await page.locator('#search-input').fill('owl');
    await page.locator('#search-input').press('Enter');
    await page.waitForFunction(() => new URL(location.href).searchParams.get('q') === 'owl');
    await settled(page);
    await page.waitForTimeout(2000);
    const recents = saves.filter((s) => s.recents);
    assert.equal(recents.length, 1, 'Enter and the drawn results save the search once');
    assert.equal(recents[0].recents[0], 'owl');
    assert.equal(prepares.length, 2, 'the owl search was prepared; "Load more" was not');
    await context.close();
  });

  test('a failed Undo is reported and forgotten: the line does not offer it again', { timeout: 45000 }, async () => {
    const { context, page } = await openLibrary(browser, stack.url);
    await page.route('**/api/undo', (route) => route.fulfill({
      status: 409, contentType: 'application/json', body: JSON.stringify({ error: 'The record changed since; reload it first.' }),
    }));
    const result = await page.evaluate(async () => {
      const { services } = await import('/js/main.js');
      const [asset] = services.store.state.assets;
      const fresh = await services.api(`/api/assets/${encodeURIComponent(asset.id)}`);
      await services.api('/api/bulk', { items: [{ id: fresh.id, version: fresh.version }], patch: { notes: 'undo failure test' }, listMode: 'replace' });
      services.toast('Saved metadata for 1 asset.');
      const undo = document.querySelector('#toast .toast-undo');
      undo.click();
      await new Promise((resolve) => {
        const check = () => (document.querySelector('#toast').classList.contains('error') ? resolve() : setTimeout(check, 20));
        check();
      });
      const message = document.querySelector('#toast .toast-text').textContent;
      services.toast('Saved metadata for 1 asset.');
      return { message, offeredAgain: !undo.hidden, undoable: services.store.state.undoable };
    });
    assert.equal(result.message, 'The record changed since; reload it first.');
    assert.equal(result.undoable, null);
    assert.equal(result.offeredAgain, false);
    await context.close();
  });

  test('the tag picker says when its tags or counts cannot load', { timeout: 45000 }, async () => {
    const { context, page } = await openLibrary(browser, stack.url);
    await page.route('**/api/taxonomy', (route) => route.fulfill({
      status: 500, contentType: 'application/json', body: JSON.stringify({ error: 'Vocabulary store locked.' }),
    }));
    await page.route((url) => url.pathname === '/api/catalog' && url.searchParams.get('limit') === '0', (route) => route.fulfill({
      status: 502, contentType: 'application/json', body: JSON.stringify({ error: 'Counts unavailable.' }),
    }));
    await page.locator('#refine-toggle').click();
    const errors = page.locator('#tag-picker .tag-picker-error');
    await page.waitForFunction(() => document.querySelectorAll('#tag-picker .tag-picker-error').length === 2);
    assert.deepEqual((await errors.allTextContents()).sort(),
      ['Tag counts could not load: Counts unavailable.', 'Tags could not load: Vocabulary store locked.']);
    await page.locator('#refine-toggle').click();
    await context.close();
  });

  test('suggestions: matching terms while typing, choosing one filters by it; a failure says text search still works', { timeout: 45000 }, async () => {
    const { context, page } = await openLibrary(browser, stack.url);
    const input = page.locator('#search-input');
    await input.fill('dra');
    await page.locator('#search-assist .assist-title', { hasText: 'Use a matching term:' }).waitFor();
    const choice = page.locator('#search-assist .chip').first();
    const label = await choice.textContent();
    const [field, value] = label.replace(/ · suggested$/, '').split(': ');
    await choice.click();
    await page.waitForFunction(() => !new URL(location.href).searchParams.has('q') && location.search.length > 0
      && document.querySelector('#active-chips .chip'));
    await settled(page);
    assert.equal(await input.inputValue(), '', 'the matched words left the text');
    assert.deepEqual(await page.locator('#active-chips .chip').allTextContents(), [`${field}:${value}×`]);

    await page.route('**/api/search/assist**', (route) => route.fulfill({
      status: 500, contentType: 'application/json', body: JSON.stringify({ error: 'Assist down.' }),
    }));
    await input.fill('forest');
    await page.locator('#search-assist', { hasText: 'Search suggestions unavailable. Text search still works.' }).waitFor();
    await context.close();
  });
});
