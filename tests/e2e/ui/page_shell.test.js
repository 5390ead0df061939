// The page's keys and menus around the results: which control an Escape or an arrow key belongs
// to, Space on a card, and the arrows stepping the inspector.

import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { useStack, openLibrary, openLibraryAs, settled, storePersonal } from './harness.js';

describe('page keys and menus', () => {
  const { stack, browser } = useStack({ records: 40 });

  const inspectedTitle = (page) => page.locator('#inspector-title').textContent();
  const loadedTitles = (page) => page.evaluate(() => [...document.querySelectorAll('#results .card')]
    .sort((a, b) => Number(a.dataset.index) - Number(b.dataset.index))
    .map((card) => card.querySelector('.card-title').textContent));

  /** Opens the page with the first card inspected. */
  async function inspecting() {
    const opened = await openLibrary(browser, stack.url);
    const { page } = opened;
    await settled(page);
    const titles = await loadedTitles(page);
    await page.locator('#results .card .card-open').first().click();
    await page.waitForFunction((t) => document.querySelector('#inspector-title')?.textContent === t
      && document.querySelector('#inspector').getAttribute('aria-busy') !== 'true', titles[0]);
    return { ...opened, titles };
  }

  for (const menu of ['Windows', 'Account']) {
    test(`Escape closes the ${menu} menu and leaves the inspector open`, { timeout: 45000 }, async () => {
      const { context, page, errors, titles } = await inspecting();
      const button = menu === 'Windows' ? page.getByRole('button', { name: 'Windows' }) : page.locator('#account-button');
      await button.click();
      const list = page.locator(menu === 'Windows' ? '#windows-menu' : '#account-menu');
      await list.waitFor();
      await page.keyboard.press('Escape');
      await list.waitFor({ state: 'hidden' });
      assert.equal(await page.locator('#inspector').isVisible(), true);
      assert.equal(await inspectedTitle(page), titles[0]);
      assert.match(page.url(), /[?&]asset=/);
      // A second Escape, with no menu open, is the inspector's.
      await page.keyboard.press('Escape');
      await page.locator('#inspector').waitFor({ state: 'hidden' });
      assert.deepEqual(errors, []);
      await context.close();
    });
  }

  test('arrow keys on the card-size slider move the slider, not the inspected asset', { timeout: 45000 }, async () => {
    const { context, page, errors, titles } = await inspecting();
    const slider = page.locator('#card-size');
    await slider.focus();
    const before = Number(await slider.inputValue());
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowRight');
    assert.equal(Number(await slider.inputValue()), before + 20);
    await page.keyboard.press('ArrowLeft');
    assert.equal(Number(await slider.inputValue()), before + 10);
    assert.equal(await inspectedTitle(page), titles[0]);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('← and → step the inspector through the loaded assets', { timeout: 45000 }, async () => {
    const { context, page, errors, titles } = await inspecting();
    await page.locator('#inspector-title').click();
    await page.keyboard.press('ArrowRight');
    await page.waitForFunction((t) => document.querySelector('#inspector-title')?.textContent === t, titles[1]);
    await page.keyboard.press('ArrowRight');
    await page.waitForFunction((t) => document.querySelector('#inspector-title')?.textContent === t, titles[2]);
    await page.keyboard.press('ArrowLeft');
    await page.waitForFunction((t) => document.querySelector('#inspector-title')?.textContent === t, titles[1]);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('Space on a focused card inspects it and opens the large viewer', { timeout: 45000 }, async () => {
    const { context, page, errors } = await openLibrary(browser, stack.url);
    await settled(page);
    const titles = await loadedTitles(page);
    await page.locator('#results .card .card-open').first().focus();
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('Space');
    const viewer = page.locator('[data-dialog="viewer"]');
    await viewer.waitFor();
    await page.waitForFunction((t) => document.querySelector('#inspector-title')?.textContent === t, titles[1]);
    assert.equal(await viewer.locator('.dialog-title').textContent(), titles[1]);
    assert.deepEqual(errors, []);
    await context.close();
  });

  const workspaces = [
    { name: 'Clean up', workspace: 'clean', dialog: 'duplicates', reads: '/api/duplicates/exact' },
    { name: 'Deliver', workspace: 'deliver', dialog: 'basket', reads: '/api/selections' },
  ];

  for (const { name, workspace, dialog, reads } of workspaces) {
    test(`"${name}" opens its panel once per press, and its ✕ brings the page back to Find`, { timeout: 45000 }, async () => {
      const { context, page, errors } = await openLibrary(browser, stack.url);
      await settled(page);
      const requests = [];
      page.on('request', (r) => {
        if (r.method() === 'GET' && new URL(r.url()).pathname === reads) requests.push(r.url());
      });
      const asked = page.waitForRequest((r) => r.method() === 'GET' && new URL(r.url()).pathname === reads);
      const button = page.locator(`#workspace-rail [data-workspace="${workspace}"]`);
      await button.click();
      const panel = page.locator(`dialog[data-dialog="${dialog}"]`);
      await panel.waitFor();
      // The panel may show before it asks; once it has, a doubled handler's second question would
      // have gone out too, and a round trip lets its event in.
      await asked;
      await page.evaluate(() => fetch('/healthz'));
      assert.equal(requests.length, 1, requests.join('\n'));
      assert.equal(await button.getAttribute('aria-pressed'), 'true');

      await panel.locator('.dialog-close').click();
      await panel.waitFor({ state: 'detached' });
      await page.waitForFunction(() => document.body.dataset.workspace === 'find');
      assert.equal(await button.getAttribute('aria-pressed'), 'false');
      assert.equal(await page.locator('#workspace-rail [data-workspace="find"]').getAttribute('aria-pressed'), 'true');
      assert.equal(await page.locator('#results').isVisible(), true);
      assert.deepEqual(errors, []);
      await context.close();
    });
  }

  test('the vocabulary tool is named "Vocabulary & aliases" in the sidebar and the Windows menu', { timeout: 45000 }, async () => {
    const { context, page, errors } = await openLibrary(browser, stack.url);
    await settled(page);
    const entry = page.locator('#studio-tools').getByRole('button', { name: 'Vocabulary & aliases', exact: true });
    await entry.waitFor();
    await page.getByRole('button', { name: 'Windows' }).click();
    const item = page.getByRole('menuitem', { name: 'Vocabulary & aliases', exact: true });
    await item.click();
    await page.locator('dialog[data-dialog="vocabulary"] .dialog-title').getByText('Vocabulary & aliases', { exact: true }).waitFor();
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('the Windows menu\'s status line opens Studio status, as the sidebar\'s does', { timeout: 45000 }, async () => {
    const { context, page, errors } = await openLibraryAs(browser, stack.url, 'u-tomasz');
    await page.locator('#status-line').getByText(/Studio service connected/).waitFor();
    await page.getByRole('button', { name: 'Windows' }).click();
    const item = page.getByRole('menuitem', { name: /Studio service connected/ });
    await item.click();
    await page.locator('dialog[data-dialog="studio"]').waitFor();
    assert.equal(await page.locator('#windows-menu').isVisible(), false);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('"All assets" and the heading count the library in its scope, whether a favourites view opens or closes', { timeout: 60000 }, async () => {
    const { context, page, errors } = await openLibrary(browser, stack.url);
    await settled(page);
    const totalIn = async (visual) => (await (await fetch(`${stack.vaultUrl}/api/catalog?visual=${visual}&preview=all&limit=0`)).json()).total;
    const [artwork, allFiles] = [await totalIn('true'), await totalIn('false')];
    // The favourites view looks over all files, which holds more records than the artwork scope.
    assert.ok(allFiles > artwork, `${allFiles} > ${artwork}`);
    const counts = () => page.evaluate(() => ({
      all: document.querySelector('#library-nav [data-count="total"]').textContent,
      heading: document.querySelector('#workspace-subtitle').textContent,
    }));
    const expected = { all: artwork.toLocaleString('en-US'), heading: `${artwork.toLocaleString('en-US')} catalog records · originals stay in place` };
    const scopeOf = () => page.evaluate(() => new URL(location.href).searchParams.get('visual'));
    assert.deepEqual(await counts(), expected);

    // Each way into a favourites view and back out of it.
    const ways = [
      ['sidebar', () => page.locator('#library-nav [data-view="favorites"]').click(), () => page.locator('#library-nav [data-view="all"]').click()],
      ['favourites strip', () => page.locator('#favorites-toggle').click(), () => page.locator('#favorites-toggle').click()],
    ];
    for (const [way, into, out] of ways) {
      await into();
      await page.waitForFunction(() => new URL(location.href).searchParams.get('favoriteList') === 'me');
      await settled(page);
      assert.deepEqual(await counts(), expected, `inside favourites (${way})`);
      await out();
      await page.waitForFunction(() => !new URL(location.href).searchParams.has('favoriteList'));
      await settled(page);
      assert.deepEqual(await counts(), expected, `after favourites (${way})`);
      assert.equal(await scopeOf(), 'true', `back in the artwork scope (${way})`);
      assert.equal(await page.locator('#result-label').textContent(), `${Math.min(60, artwork)} loaded · ${artwork} matching assets`);
    }

    // A page that starts inside a favourites view counts the library all the same.
    const inside = await context.newPage();
    inside.on('pageerror', (err) => errors.push(err.message));
    await inside.goto(`${stack.url}?visual=false&preview=all&favoriteList=me`);
    await inside.waitForFunction((want) => document.querySelector('#library-nav [data-count="total"]').textContent === want.all
      && document.querySelector('#workspace-subtitle').textContent === want.heading, expected);
    assert.deepEqual(errors, []);
    await context.close();
  });

  for (const [n, heading] of [[1, 'Selection check · 1 record needs review'], [2, 'Selection check · 2 records need review']]) {
    test(`a basket of ${n} record${n === 1 ? '' : 's'} awaiting review reads "${heading}"`, { timeout: 45000 }, async () => {
      const { assets } = await (await fetch(`${stack.vaultUrl}/api/catalog?visual=true&preview=all&status=In+review&limit=${n}`)).json();
      assert.equal(assets.length, n);
      await storePersonal(stack.vaultUrl, { basket: assets.map((a) => a.id) });
      try {
        const { context, page, errors } = await openLibrary(browser, stack.url);
        await page.locator('[data-workspace="deliver"]').click();
        await page.locator('dialog[data-dialog="basket"] .basket-check h3').getByText(heading, { exact: true }).waitFor();
        assert.deepEqual(errors, []);
        await context.close();
      } finally {
        await storePersonal(stack.vaultUrl, { basket: [], layout: { workspace: 'find' } });
      }
    });
  }
});
