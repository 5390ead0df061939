// Filters that must say what they do: one file type at a time in the tag picker, and a tag from
// the picker whose chip says that suggested tags count.

import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { useStack, openLibrary, settled, storeLayout } from './harness.js';

describe('search filters', () => {
  const { stack, browser } = useStack({ records: 60 });

  const query = (page) => new URL(page.url()).searchParams;

  test('the tag picker\'s File type takes one format at a time, and chips, address and results agree', { timeout: 60000 }, async () => {
    const { context, page, errors } = await openLibrary(browser, stack.url);
    await settled(page);
    await page.locator('#refine-toggle').click();
    const formats = page.locator('#tag-picker .tag-picker-group[data-field="format"] .tag-chip');
    await formats.nth(1).waitFor();
    const [first, second] = [await formats.nth(0).getAttribute('data-value'), await formats.nth(1).getAttribute('data-value')];

    for (const value of [first, second]) {
      await page.locator(`#tag-picker .tag-picker-group[data-field="format"] .tag-chip[data-value="${value}"]`).click();
      await page.waitForFunction((v) => new URL(location.href).searchParams.get('format') === v, value);
      await settled(page);
      assert.deepEqual(query(page).getAll('format'), [value]);
      const pressed = await page.locator('#tag-picker .tag-picker-group[data-field="format"] .tag-chip[aria-pressed="true"]').evaluateAll(
        (chips) => chips.map((c) => c.dataset.value));
      assert.deepEqual(pressed, [value]);
      const shown = await page.locator('#active-chips .chip[data-key="format"]').evaluateAll((chips) => chips.map((c) => c.dataset.value));
      assert.deepEqual(shown, [value]);
      // The results are those of this one format.
      const alone = await (await fetch(`${stack.vaultUrl}/api/catalog?visual=true&preview=all&format=${encodeURIComponent(value)}&limit=0`)).json();
      const label = await page.locator('#result-label').textContent();
      assert.equal(label.match(/· ([\d,]+) matching/)[1].replace(/,/g, ''), String(alone.matched ?? alone.total), label);
    }
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('a tag from the picker ticks "Include suggested tags" and its chip says suggested tags count', { timeout: 60000 }, async () => {
    await storeLayout(stack.vaultUrl, { filterStripOpen: true });
    const { context, page, errors } = await openLibrary(browser, stack.url);
    await settled(page);
    const tag = page.locator('#tag-picker .tag-picker-group[data-field="species"] .tag-chip').first();
    await tag.waitFor();
    await tag.click();
    await page.waitForFunction(() => new URL(location.href).searchParams.get('ai') === 'true');
    await settled(page);
    const value = query(page).get('species');
    const chip = page.locator(`#active-chips .chip[data-key="species"][data-value="${value}"]`);
    assert.equal(await page.locator('#ai-toggle').isChecked(), true);
    assert.equal(await page.locator('#ai-toggle').isVisible(), true);
    assert.match(await chip.textContent(), /incl\. suggested/);

    // Unticked, the same tag matches reviewed tags only and its chip no longer says otherwise.
    await page.locator('#ai-toggle').uncheck();
    await page.waitForFunction(() => !new URL(location.href).searchParams.has('ai'));
    await settled(page);
    assert.equal(query(page).get('species'), value);
    assert.doesNotMatch(await chip.textContent(), /suggested/);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('a search that finds nothing shows its empty note and no source banner counting none', { timeout: 45000 }, async () => {
    const { context, page, errors } = await openLibrary(browser, stack.url);
    await settled(page);
    await page.locator('#source-banner').waitFor();
    assert.match(await page.locator('#source-banner').textContent(), /[1-9][\d,]* file records? /);
    await page.locator('#search-input').fill('zzqxvbnothing');
    await page.locator('#search-input').press('Enter');
    await page.locator('#empty-note').getByText('No assets match this search').waitFor();
    assert.equal(await page.locator('#source-banner').isVisible(), false);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('during a slow search the old results are marked as updating until the answer comes', { timeout: 45000 }, async () => {
    const { context, page, errors } = await openLibrary(browser, stack.url);
    await settled(page);
    await stack.control('latency', { path: '/api/catalog', ms: 3000 });
    try {
      await page.locator('#search-input').fill('dragon');
      await page.locator('#search-input').press('Enter');
      await page.locator('#result-label').getByText('Updating results…').waitFor();
      const marked = await page.evaluate(() => {
        const grid = document.querySelector('#results');
        const card = grid.querySelector('.card');
        return { busy: grid.getAttribute('aria-busy'), opacity: Number(getComputedStyle(card).opacity) };
      });
      assert.equal(marked.busy, 'true');
      await page.waitForFunction(() => Number(getComputedStyle(document.querySelector('#results .card')).opacity) < 0.9);
    } finally {
      await stack.control('latency', { path: '/api/catalog', ms: 0 });
    }
    await settled(page);
    await page.waitForFunction(() => Number(getComputedStyle(document.querySelector('#results .card')).opacity) === 1);
    assert.deepEqual(errors, []);
    await context.close();
  });
});
