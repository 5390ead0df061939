// The personal star: a toggle on the card, in the inspector and by key, saved on the server,
// with the favourites view and the lists' counts following.

import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { useStack, openLibrary, settled } from './harness.js';

describe('favourite star', () => {
  const { stack, browser } = useStack({ records: 40 });

  /** The star as the server keeps it for the page's default user. */
  const starredOnServer = async (id) => (await (await fetch(`${stack.vaultUrl}/api/assets/${encodeURIComponent(id)}`)).json()).starred === true;
  const setStar = (id, starred) => fetch(`${stack.vaultUrl}/api/assets/${encodeURIComponent(id)}/star`, {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ starred }),
  });

  /** The first card of the results and its asset's id. */
  async function firstCard(page) {
    const card = page.locator('#results .card[data-index="0"]');
    return { card, id: await card.getAttribute('data-id') };
  }

  const ways = [
    { way: 'a click on the card\'s star', press: async (page, card) => card.locator('.card-star').click() },
    {
      way: 'F on the focused card',
      press: async (page, card) => {
        await card.locator('.card-open').focus();
        await page.keyboard.press('f');
      },
    },
    {
      way: 'the inspector\'s star',
      press: async (page, card) => {
        if (await page.locator('#inspector').isHidden()) {
          await card.locator('.card-open').click();
          await page.locator('#inspector .inspector-star').waitFor();
        }
        await page.locator('#inspector .inspector-star').click();
      },
    },
  ];

  for (const { way, press } of ways) {
    test(`${way} stars and unstars the asset on the server, and every star shown follows`, { timeout: 45000 }, async () => {
      const { context, page, errors } = await openLibrary(browser, stack.url);
      await settled(page);
      const { card, id } = await firstCard(page);
      await setStar(id, false);
      await page.reload();
      await settled(page);
      const star = card.locator('.card-star');
      assert.equal(await star.getAttribute('aria-pressed'), 'false');
      const inspectorOpen = await page.locator('#inspector').isVisible();

      await press(page, card);
      await page.waitForFunction((i) => document.querySelector(`#results .card[data-id="${i}"] .card-star`)?.getAttribute('aria-pressed') === 'true', id);
      assert.equal(await starredOnServer(id), true);
      assert.equal(await star.textContent(), '★');
      // A press on the card's star is not a press on the card.
      if (way !== 'the inspector\'s star') assert.equal(await page.locator('#inspector').isVisible(), inspectorOpen);
      else assert.equal(await page.locator('#inspector .inspector-star').getAttribute('aria-pressed'), 'true');

      await press(page, card);
      await page.waitForFunction((i) => document.querySelector(`#results .card[data-id="${i}"] .card-star`)?.getAttribute('aria-pressed') === 'false', id);
      assert.equal(await starredOnServer(id), false);
      assert.deepEqual(errors, []);
      await context.close();
    });
  }

  test('the favourites view and its list count follow a star saved on and off', { timeout: 60000 }, async () => {
    const { context, page, errors } = await openLibrary(browser, stack.url);
    await settled(page);
    const { card, id } = await firstCard(page);
    await setStar(id, false);
    const title = await card.locator('.card-title').textContent();
    await card.locator('.card-star').click();
    await page.waitForFunction(() => document.querySelector('#results .card[data-index="0"] .card-star')?.getAttribute('aria-pressed') === 'true');

    await page.locator('#favorites-mine').click();
    await page.locator('#favorites-show').waitFor();
    await settled(page);
    const titles = () => page.evaluate(() => [...document.querySelectorAll('#results .card .card-title')].map((t) => t.textContent));
    assert.ok((await titles()).includes(title));
    const mine = page.locator('#favorites-list option[value="me"]');
    await page.waitForFunction(() => document.querySelector('#favorites-list option[value="me"]'));
    const countOf = async () => Number((await mine.textContent()).split(' · ').pop());
    const before = await countOf();

    // Unstarred from the inspector, the asset leaves the view and the count drops by one.
    await page.locator(`#results .card[data-id="${id}"] .card-open`).click();
    await page.locator('#inspector .inspector-star[aria-pressed="true"]').click();
    await page.waitForFunction((t) => ![...document.querySelectorAll('#results .card .card-title')].some((e) => e.textContent === t)
      && document.querySelector('#results').getAttribute('aria-busy') === 'false', title);
    await page.waitForFunction((n) => Number(document.querySelector('#favorites-list option[value="me"]')?.textContent.split(' · ').pop()) === n,
      before - 1);
    assert.equal(await starredOnServer(id), false);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('a search inside "★ My favorites" says it looks only there, and the viewer says when the last result is reached',
    { timeout: 60000 }, async () => {
      const { context, page, errors } = await openLibrary(browser, stack.url);
      await settled(page);
      const { card, id } = await firstCard(page);
      await setStar(id, true);
      const title = await card.locator('.card-title').textContent();
      await page.locator('#favorites-mine').click();
      await page.locator('#favorites-show').waitFor();
      await settled(page);
      const label = page.locator('#result-label');
      assert.match(await label.textContent(), /^\d+ loaded · \d+ matching assets$/, 'the favourites view itself needs no note');

      await page.locator('#search-input').fill(title);
      await page.locator('#search-input').press('Enter');
      await page.waitForFunction((t) => new URL(location.href).searchParams.get('q') === t
        && new URL(location.href).searchParams.get('favoriteList') === 'me', title);
      await settled(page);
      assert.match(await label.textContent(), /^(\d+) loaded · \1 matching assets in your favorites only$/);
      const loaded = await page.evaluate(() => Number(document.querySelector('#results').dataset.loaded));
      assert.equal(await page.locator('#load-more').isHidden(), true);

      // Past the last of these results the viewer says it is the last; before the first, the usual line.
      await page.locator(`#results .card[data-index="${loaded - 1}"] .card-open`).click();
      await page.locator('#inspector .large-preview').click();
      await page.locator('dialog[data-dialog="viewer"]').waitFor();
      await page.keyboard.press('ArrowRight');
      await page.locator('#toast .toast-text').getByText(`Last of ${loaded} result${loaded === 1 ? '' : 's'}`, { exact: true }).waitFor();
      assert.deepEqual(errors, []);
      await context.close();
      await setStar(id, false);
    });
});
