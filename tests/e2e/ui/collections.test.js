// The Collections workspace as its own place: none of Find's search controls above it, one
// heading, and each tile with its picture and how many images it holds.

import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { useStack, openLibrary, settled, storeLayout } from './harness.js';

describe('collections workspace', () => {
  const { stack, browser } = useStack({ records: 40 });

  test('Collections hides Find\'s sort, views, toolbar and chips, is headed once, and counts each team pick', { timeout: 45000 }, async () => {
    const { context, page, errors } = await openLibrary(browser, stack.url);
    await settled(page);
    for (const id of ['#search-options', '#toolbar']) assert.equal(await page.locator(id).isVisible(), true, id);
    await page.locator('[data-workspace="collections"]').click();
    const workspace = page.locator('#collections-workspace');
    await workspace.getByRole('heading', { name: 'Team picks' }).waitFor();
    for (const id of ['#search-options', '#toolbar', '#active-chips', '#favorites-strip', '#results']) {
      assert.equal(await page.locator(id).isVisible(), false, `${id} is hidden`);
    }
    const headings = await page.getByRole('heading', { name: 'Collections', exact: true }).evaluateAll(
      (all) => all.filter((h) => h.getClientRects().length > 0).length);
    assert.equal(headings, 1);

    const lists = (await (await fetch(`${stack.vaultUrl}/api/favorites`)).json()).lists.filter((l) => l.group === 'Team picks');
    assert.ok(lists.length > 0);
    for (const list of lists) {
      const card = workspace.locator('.selection-card', { has: page.getByRole('button', { name: `★ ${list.name}`, exact: true }) });
      await card.locator('.muted').filter({ hasText: `${list.count.toLocaleString('en-US')} image${list.count === 1 ? '' : 's'}` }).waitFor();
    }
    await page.locator('[data-workspace="find"]').click();
    await storeLayout(stack.vaultUrl, { workspace: 'find' });
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('each tile shows its first picture through the preview layer and its count; a saved search reads "Counting…" until one small search answers',
    { timeout: 60000 }, async () => {
      const catalog = async (query) => (await fetch(`${stack.vaultUrl}/api/catalog?${query}`)).json();
      const { facets } = await catalog('visual=true&preview=all&limit=0');
      const [species] = Object.entries(facets.species).find(([, n]) => n > 1);
      const query = new URLSearchParams({ visual: 'true', preview: 'all', species });
      const { matched, assets: [first] } = await catalog(`${query}&limit=1`);
      const name = `Tile ${Date.now()}`;
      const post = (path, body) => fetch(`${stack.vaultUrl}${path}`, {
        method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body),
      });
      assert.equal((await post('/api/collections', { name, filters: Object.fromEntries(query) })).status, 200);
      const { assets: [picked] } = await catalog('visual=true&preview=all&limit=1&sort=title');
      assert.equal((await post('/api/selections/save', { name: `${name} picks`, ids: [picked.id] })).status, 200);

      const { context, page, errors } = await openLibrary(browser, stack.url);
      await settled(page);
      const searches = [];
      page.on('request', (request) => {
        const url = new URL(request.url());
        if (url.pathname === '/api/catalog' && url.searchParams.get('limit') !== '0') searches.push(url.searchParams.get('limit'));
      });
      let release;
      const held = new Promise((resolve) => { release = resolve; });
      await page.route((url) => url.pathname === '/api/catalog' && url.searchParams.get('species') === species, async (route) => {
        await held;
        await route.continue().catch(() => {});
      });
      await page.locator('[data-workspace="collections"]').click();
      const workspace = page.locator('#collections-workspace');
      const tile = workspace.locator('.collection-tile', { has: page.getByRole('button', { name, exact: true }) });
      await tile.locator('.collection-count').getByText('Counting…', { exact: true }).waitFor();
      release();
      await tile.locator('.collection-count').getByText(`${matched.toLocaleString('en-US')} images`, { exact: true }).waitFor();

      // Pictures come through the preview layer (never a plain address of the tile's own) and load.
      const shown = async (card, asset) => {
        const img = card.locator('.collection-thumb img');
        await img.waitFor({ state: 'attached' });
        assert.equal(await img.getAttribute('data-preview-src'), asset.media.thumbnail);
        await page.waitForFunction((node) => node.complete && node.naturalWidth > 0, await img.elementHandle());
      };
      await shown(tile, first);
      await shown(workspace.locator('[data-selection]', { hasText: `${name} picks` }), picked);
      const picks = workspace.locator('.collection-tile', { has: page.getByRole('button', { name: /^★ / }) });
      assert.ok(await picks.count() > 0);
      for (const count of await picks.locator('.collection-count').allTextContents()) assert.match(count, /^(Counting…|[\d,]+ images?)$/);

      // One small search per list, never a page of results.
      assert.ok(searches.length > 0);
      assert.deepEqual([...new Set(searches)], ['1']);
      await page.locator('[data-workspace="find"]').click();
      await storeLayout(stack.vaultUrl, { workspace: 'find' });
      assert.deepEqual(errors, []);
      await context.close();
    });
});
