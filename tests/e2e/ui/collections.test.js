// The Collections workspace as its own place: none of Find's search controls above it, one
// heading, and each team pick with how many images it holds.

import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startStack, launchBrowser, openLibrary, settled, storeLayout } from './harness.js';

describe('collections workspace', () => {
  let stack;
  let browser;
  before(async () => {
    stack = await startStack({ records: 40 });
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await stack?.stop();
  });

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
});
