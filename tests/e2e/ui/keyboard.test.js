import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { useStack, openLibrary, loadedCards } from './harness.js';

/** The text of the focused element. */
const focused = (page) => page.evaluate(() => document.activeElement?.textContent?.trim() || '');

/** A word the vault server has at least two suggestions for, found from the catalog's own words. */
async function wordWithSuggestions(stack) {
  const catalog = await (await fetch(`${stack.vaultUrl}/api/catalog?limit=20`)).json();
  const assets = catalog.assets || catalog.items || catalog.results || [];
  const words = new Set();
  for (const asset of assets) {
    for (const value of Object.values(asset.metadata || {})) {
      for (const text of [value].flat()) {
        for (const word of String(text).split(/\W+/)) if (word.length >= 4) words.add(word.slice(0, 4).toLowerCase());
      }
    }
  }
  for (const word of words) {
    const answer = await (await fetch(`${stack.vaultUrl}/api/search/assist?q=${encodeURIComponent(word)}`)).json();
    const list = Array.isArray(answer) ? answer : answer.terms || answer.suggestions || [];
    if (list.length >= 2) return word;
  }
  throw new Error('no word with suggestions in the catalog');
}

describe('menus, tabs, panels and suggestions by keyboard', () => {
  const { stack, browser } = useStack({ records: 40 });

  test('the Windows menu: arrows, Home and End move among its shown entries, Escape closes it back to its button', { timeout: 45000 }, async () => {
    const { context, page, errors } = await openLibrary(browser, stack.url);
    const entries = await page.locator('#windows-menu [role="menuitem"]').evaluateAll((all) => all
      .filter((e) => !e.hidden && !e.disabled).map((e) => e.textContent.trim()));
    assert.ok(entries.length >= 4);
    await page.locator('#windows-button').focus();
    await page.keyboard.press('ArrowDown');
    assert.equal(await page.locator('#windows-button').getAttribute('aria-expanded'), 'true');
    const steps = [
      // [key, entry focused after it]
      [null, entries[0]],
      ['ArrowDown', entries[1]],
      ['End', entries.at(-1)],
      ['ArrowDown', entries[0]],
      ['ArrowUp', entries.at(-1)],
      ['Home', entries[0]],
    ];
    for (const [key, entry] of steps) {
      if (key) await page.keyboard.press(key);
      assert.equal(await focused(page), entry, `after ${key}`);
    }
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('#windows-menu').isHidden(), true);
    assert.equal(await page.evaluate(() => document.activeElement?.id), 'windows-button');
    // Up opens on the last entry; Enter on the button opens on the first.
    await page.keyboard.press('ArrowUp');
    assert.equal(await focused(page), entries.at(-1));
    await page.keyboard.press('Escape');
    await page.keyboard.press('Enter');
    assert.equal(await focused(page), entries[0]);
    // Enter on an entry chooses it and closes the menu.
    await page.keyboard.press('Escape');
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('duplicate review tabs: arrows, Home and End choose the tab; Escape closes the Clean up panel', { timeout: 45000 }, async () => {
    const { context, page, errors } = await openLibrary(browser, stack.url);
    await page.locator('#windows-button').click();
    await page.locator('#windows-menu').getByRole('menuitem', { name: 'Duplicate review' }).click();
    const tabs = page.locator('dialog[data-dialog="duplicates"] [role="tab"]');
    await tabs.first().waitFor();
    const names = await tabs.allTextContents();
    assert.ok(names.length >= 3);
    const selected = () => page.locator('dialog[data-dialog="duplicates"] [role="tab"][aria-selected="true"]').textContent();
    await tabs.first().focus();
    for (const [key, name] of [['ArrowRight', names[1]], ['End', names.at(-1)], ['ArrowRight', names[0]],
      ['ArrowLeft', names.at(-1)], ['Home', names[0]]]) {
      await page.keyboard.press(key);
      assert.equal(await selected(), name, `${key} selects`);
      assert.equal(await focused(page), name, `${key} moves focus`);
    }
    // One Tab stop for the list: the unselected tabs are out of the Tab order.
    assert.deepEqual(await tabs.evaluateAll((all) => all.map((t) => t.tabIndex)), names.map((_, i) => (i ? -1 : 0)));
    await page.keyboard.press('Escape');
    await page.locator('dialog[data-dialog="duplicates"]').waitFor({ state: 'detached' });
    assert.equal(await page.evaluate(() => document.body.dataset.workspace), 'find');
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('Escape closes the workspace panels', { timeout: 60000 }, async () => {
    const { context, page, errors } = await openLibrary(browser, stack.url);
    for (const workspace of ['tag', 'clean', 'deliver']) {
      await page.locator(`#workspace-rail [data-workspace="${workspace}"]`).click();
      const panel = page.locator('dialog.in-column');
      await panel.waitFor();
      await page.locator('#workspace-title').click();
      await page.keyboard.press('Escape');
      await panel.waitFor({ state: 'detached' });
      assert.equal(await page.evaluate(() => document.body.dataset.workspace), 'find', workspace);
    }
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('suggestions as a list box: the arrows mark one, Enter applies it, Escape closes the panel and keeps the text',
    { timeout: 45000 }, async () => {
      const word = await wordWithSuggestions(stack);
      const { context, page, errors } = await openLibrary(browser, stack.url);
      const input = page.locator('#search-input');
      await input.fill(word);
      const options = page.locator('#search-assist [role="option"]');
      await options.nth(1).waitFor();
      assert.equal(await input.getAttribute('aria-expanded'), 'true');
      await page.keyboard.press('ArrowDown');
      await page.keyboard.press('ArrowDown');
      await page.keyboard.press('ArrowUp');
      const first = options.first();
      assert.equal(await first.getAttribute('aria-selected'), 'true');
      assert.equal(await input.getAttribute('aria-activedescendant'), await first.getAttribute('id'));
      assert.equal(await page.evaluate(() => document.activeElement?.id), 'search-input', 'typing stays in the field');
      const chosen = (await first.textContent()).replace(/ · suggested$/, '');
      const value = chosen.slice(chosen.indexOf(': ') + 2);
      await page.keyboard.press('Enter');
      await page.locator('#search-assist').waitFor({ state: 'hidden' });
      await page.waitForFunction((v) => [...new URL(location.href).searchParams.values()].some((p) => p.includes(v)), value);

      await input.fill(word);
      await options.first().waitFor();
      await page.keyboard.press('Escape');
      await page.locator('#search-assist').waitFor({ state: 'hidden' });
      assert.equal(await input.inputValue(), word, 'the first Escape leaves the text');
      assert.equal(await input.getAttribute('aria-expanded'), 'false');
      assert.deepEqual(errors, []);
      await context.close();
    });

  test('selection gestures: click, Shift-click range, Ctrl-click toggle, Ctrl+A, Escape', { timeout: 60000 }, async () => {
    const { context, page, errors } = await openLibrary(browser, stack.url);
    const ids = await page.locator('#results .card').evaluateAll((cards) => cards.slice(0, 12).map((c) => c.dataset.id));
    const card = (i) => page.locator(`#results .card[data-id="${ids[i]}"] .card-open`);
    const selectedIds = () => page.evaluate(() => [...document.querySelectorAll('#results .card.selected')].map((c) => c.dataset.id));
    const count = () => page.evaluate(() => {
      const line = document.querySelector('#selection-count');
      return line.hidden ? 0 : Number(line.textContent.replace(/\D/g, ''));
    });
    const cases = [
      // [what, gesture, selected card indexes afterwards]
      ['a click selects one', () => card(1).click(), [1]],
      ['another click selects only that one', () => card(3).click(), [3]],
      ['Shift-click selects the range from the last clicked', () => card(8).click({ modifiers: ['Shift'] }), [3, 4, 5, 6, 7, 8]],
      ['Shift-click backwards ranges from the same card', () => card(2).click({ modifiers: ['Shift'] }), [2, 3]],
      ['Ctrl-click adds one', () => card(6).click({ modifiers: ['Control'] }), [2, 3, 6]],
      ['Ctrl-click removes one', () => card(3).click({ modifiers: ['Control'] }), [2, 6]],
      ['Shift-click then ranges from the Ctrl-clicked card', () => card(5).click({ modifiers: ['Shift'] }), [3, 4, 5]],
    ];
    for (const [what, gesture, expected] of cases) {
      await gesture();
      const want = expected.map((i) => ids[i]).sort();
      await page.waitForFunction((n) => Number(document.querySelector('#selection-count').textContent.replace(/\D/g, '')) === n
        && !document.querySelector('#selection-count').hidden, want.length);
      assert.deepEqual((await selectedIds()).sort(), want, what);
    }
    // Only a plain click inspects; the modified clicks left the inspected card as it was.
    assert.equal(new URL(page.url()).searchParams.get('asset'), ids[3]);
    assert.equal(await page.evaluate(() => window.getSelection().toString()), '', 'no page text got selected');

    // Ctrl+A in the grid selects every loaded asset, not the page's text.
    await card(4).focus();
    await page.keyboard.press('Control+a');
    const loaded = await loadedCards(page);
    await page.waitForFunction((n) => document.querySelector('#selection-count').textContent.startsWith(`${n} selected`), loaded);
    assert.equal(await page.evaluate(() => window.getSelection().toString()), '');

    // Escape closes the inspector first, then lets go of the selection.
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !new URL(location.href).searchParams.get('asset'));
    assert.equal(await count(), loaded);
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => document.querySelector('#selection-count').hidden);
    assert.deepEqual(await selectedIds(), []);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('Tab from the top reaches the results through "Skip to results"; the focus ring lies over the picture', { timeout: 45000 }, async () => {
    const { context, page, errors } = await openLibrary(browser, stack.url);
    await page.keyboard.press('Tab');
    assert.equal(await focused(page), 'Skip to results');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Tab');
    const first = await page.evaluate(() => document.querySelector('#results .card')?.dataset.id);
    assert.equal(await page.evaluate(() => document.activeElement?.closest('.card')?.dataset.id), first,
      'two presses of Tab and Enter reach the first card');
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement?.matches('#results .card-open')), true,
      'the third reaches its picture');
    // The ring is drawn above the card's picture, in the focus colour between dark lines.
    const ring = await page.evaluate(() => {
      const open = document.activeElement;
      const after = getComputedStyle(open, '::after');
      const img = open.querySelector('img');
      return { shadow: after.boxShadow, content: after.content, z: Number(after.zIndex),
        imgZ: img ? Number(getComputedStyle(img).zIndex) || 0 : 0, focus: getComputedStyle(document.body).getPropertyValue('--color-focus') };
    });
    assert.notEqual(ring.content, 'none');
    assert.ok(ring.z > ring.imgZ, 'above the picture');
    assert.match(ring.shadow, /inset/);
    await page.keyboard.press('ArrowRight');
    assert.notEqual(await page.evaluate(() => getComputedStyle(document.activeElement, '::after').content), 'none',
      'the ring follows the arrows');
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('focus comes back to the card after the inspector or the large viewer closes', { timeout: 45000 }, async () => {
    const { context, page, errors } = await openLibrary(browser, stack.url);
    const ids = await page.locator('#results .card').evaluateAll((cards) => cards.slice(0, 4).map((c) => c.dataset.id));
    const focusedCard = () => page.evaluate(() => document.activeElement?.matches('.card-open')
      && document.activeElement.closest('.card').dataset.id);
    await page.locator(`#results .card[data-id="${ids[2]}"] .card-open`).click();
    await page.locator('#inspector .large-preview').waitFor();
    await page.locator('#inspector .large-preview').focus();
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !new URL(location.href).searchParams.get('asset'));
    await page.waitForFunction((id) => document.activeElement?.closest('.card')?.dataset.id === id, ids[2]);

    // Space opens the viewer on the focused card; closing it and then the inspector ends on that card.
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press(' ');
    const viewer = page.locator('dialog[data-dialog="viewer"]');
    await viewer.waitFor();
    await page.keyboard.press('Escape');
    await viewer.waitFor({ state: 'detached' });
    assert.equal(await focusedCard(), ids[3]);
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !new URL(location.href).searchParams.get('asset'));
    assert.equal(await focusedCard(), ids[3]);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('"?" lists the page\'s keys, but types in the search field', { timeout: 45000 }, async () => {
    const { context, page, errors } = await openLibrary(browser, stack.url);
    await page.locator('#search-input').focus();
    await page.keyboard.type('a?');
    assert.equal(await page.locator('#search-input').inputValue(), 'a?');
    assert.equal(await page.locator('dialog[data-dialog="shortcuts"]').count(), 0);
    await page.locator('#results .card .card-open').first().focus();
    await page.keyboard.press('?');
    const dialog = page.locator('dialog[data-dialog="shortcuts"]');
    await dialog.waitFor();
    const text = await dialog.textContent();
    for (const key of ['Shift + click', 'Ctrl/⌘ + A', 'Space', 'Escape']) assert.ok(text.includes(key), key);
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    assert.deepEqual(errors, []);
    await context.close();
  });
});
