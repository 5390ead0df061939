import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { useStack, openLibraryAs } from './harness.js';

const openAs = (browser, url, userId) => openLibraryAs(browser, url, userId);

describe('vocabulary and saved-search administration', () => {
  const { stack, browser } = useStack({ records: 60 });

  test('a merge offers only the other terms of the chosen term’s field', { timeout: 45000 }, async () => {
    const { context, page, errors } = await openAs(browser, stack.url);
    await page.locator('#studio-tools [data-command="openVocabulary"] button').click();
    const dialog = page.locator('dialog[data-dialog="vocabulary"]');
    await dialog.locator('#vocabulary-entry option').first().waitFor({ state: 'attached' });
    const terms = await page.evaluate(async () => (await (await fetch('/api/taxonomy')).json()).terms);

    for (const field of ['species', 'colors']) {
      const chosen = terms.find((t) => t.field === field);
      await dialog.locator('#vocabulary-entry').selectOption(chosen.id);
      await dialog.getByLabel('Merge into an existing concept').check();
      const offered = await dialog.locator('#vocabulary-merge-target option').evaluateAll((options) => options.map((o) => o.value));
      const expected = terms.filter((t) => t.field === field && t.id !== chosen.id).map((t) => t.id);
      assert.deepEqual([...offered].sort(), [...expected].sort(), field);
      assert.ok(!offered.includes(chosen.id));
      await dialog.getByText(/^This entry is linked to \d+ images\. A catalog snapshot is taken before applying the change\.$/).waitFor();
    }
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('a rename shows in recent changes; undoing it leaves "Undone", which cannot be pressed again', { timeout: 45000 }, async () => {
    const { context, page, errors } = await openAs(browser, stack.url, 'u-ravi');
    await page.evaluate(async () => (await import('/js/main.js')).services.commands.openVocabulary());
    const dialog = page.locator('dialog[data-dialog="vocabulary"]');
    await dialog.locator('#vocabulary-entry option').first().waitFor({ state: 'attached' });
    const before = await dialog.locator('#vocabulary-entry').inputValue();
    const oldName = await dialog.locator('#vocabulary-name').inputValue();

    await dialog.locator('#vocabulary-name').fill(`${oldName} (renamed)`);
    await dialog.getByRole('button', { name: 'Rename concept' }).click();
    await page.locator('#toast').getByText(/^Vocabulary updated on \d+ images\. Undo is available in recent changes\.$/).waitFor();
    await page.waitForFunction((name) => {
      const aliases = document.querySelector('.vocabulary-definition')?.textContent.split(' · Aliases: ')[1] || '';
      return aliases.split(', ').includes(name);
    }, oldName);
    assert.equal(await dialog.locator('#vocabulary-entry').inputValue(), before, 'the renamed concept keeps its id');

    const row = dialog.locator('.curation-history li').first();
    await row.getByRole('button', { name: 'Undo change' }).click();
    await page.locator('#toast').getByText('Vocabulary change undone.').waitFor();
    const undone = dialog.locator('.curation-history li').first().getByRole('button', { name: 'Undone' });
    await undone.waitFor();
    assert.equal(await undone.isDisabled(), true);
    assert.equal(await dialog.locator('#vocabulary-name').inputValue(), oldName);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('a deleted saved search leaves the sidebar for "Deleted searches" and comes back with its filters', { timeout: 45000 }, async () => {
    const { context, page, errors } = await openAs(browser, stack.url);
    const sidebar = page.locator('#saved-search-list');
    await sidebar.getByRole('button', { name: 'Approved dragons' }).waitFor();
    await page.locator('#saved-searches [data-command="openSavedSearches"]').click();
    const dialog = page.locator('dialog[data-dialog="saved-searches"]');
    await dialog.getByText('No deleted searches.').waitFor();

    const row = dialog.locator('form.curation-row').filter({ has: page.locator('input[aria-label="Name of Approved dragons"]') });
    await row.getByRole('button', { name: 'Delete' }).click();
    const deleted = dialog.locator('[data-deleted]').filter({ hasText: 'Approved dragons' });
    await deleted.waitFor();
    await sidebar.getByRole('button', { name: 'Approved dragons' }).waitFor({ state: 'detached' });

    await deleted.getByRole('button', { name: 'Restore' }).click();
    await dialog.getByText('No deleted searches.').waitFor();
    await page.keyboard.press('Escape');
    await sidebar.getByRole('button', { name: 'Approved dragons' }).click();
    await page.waitForFunction(() => {
      const q = new URLSearchParams(location.search);
      return q.getAll('species').includes('Dragon') && q.get('status') === 'Approved';
    });
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('a renamed saved search keeps its filters; an empty name is refused', { timeout: 45000 }, async () => {
    const { context, page, errors } = await openAs(browser, stack.url);
    // The deleted searches arrive only after a name is being typed; the typing stays.
    /** @type {() => void} */
    let release = () => {};
    const held = new Promise((resolve) => { release = () => resolve(undefined); });
    const trash = (/** @type {URL} */ url) => url.pathname === '/api/collections/trash';
    await page.route(trash, async (route) => {
      await held;
      await route.fulfill({ json: { trash: [{ id: 'c-old', name: 'Old review queue', filters: {}, deleted_at: '2026-01-02T10:00:00Z' }] } });
    });
    await page.locator('#saved-searches [data-command="openSavedSearches"]').click();
    const dialog = page.locator('dialog[data-dialog="saved-searches"]');
    const name = dialog.locator('input[aria-label="Name of Waiting for review"]');
    await name.fill('   ');
    release();
    await dialog.locator('[data-deleted="c-old"]').waitFor();
    assert.equal(await name.inputValue(), '   ', 'the name being typed survives the deleted searches arriving');
    await page.unroute(trash);
    await name.press('Enter');
    await dialog.locator('.dialog-error').getByText('Enter a name for the saved search.').waitFor();
    await name.fill('Review queue, shared');
    await name.press('Enter');
    await page.locator('#saved-search-list').getByRole('button', { name: 'Review queue, shared' }).waitFor();
    await page.keyboard.press('Escape');
    await page.locator('#saved-search-list').getByRole('button', { name: 'Review queue, shared' }).click();
    await page.waitForFunction(() => new URLSearchParams(location.search).get('status') === 'In review');
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('a search saved from the library is in "Manage saved searches" at once', { timeout: 45000 }, async () => {
    const { context, page, errors } = await openAs(browser, stack.url);
    await page.locator('#search-input').fill('castle');
    await page.locator('#search-input').press('Enter');
    await page.waitForFunction(() => new URL(location.href).searchParams.get('q') === 'castle');
    const form = page.locator('#save-search-form');
    await form.getByRole('button', { name: 'Save this search' }).click();
    await form.getByLabel('Name').fill('Castles to review');
    await form.getByRole('button', { name: 'Save', exact: true }).click();
    await page.locator('#toast .toast-text').getByText('Live collection saved.', { exact: true }).waitFor();
    await page.locator('#saved-searches [data-command="openSavedSearches"]').click();
    const dialog = page.locator('dialog[data-dialog="saved-searches"]');
    await dialog.locator('input[aria-label="Name of Castles to review"]').waitFor({ timeout: 5000 });
    assert.equal(await dialog.locator('input[aria-label="Name of Castles to review"]').inputValue(), 'Castles to review');
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('people who are not stewards read who manages vocabulary and saved searches', { timeout: 45000 }, async () => {
    const { context, page, errors } = await openAs(browser, stack.url, 'u-tomasz');
    assert.equal(await page.locator('#studio-tools').isHidden(), true);
    await page.locator('#saved-searches [data-command="openSavedSearches"]').click();
    await page.locator('dialog[data-dialog="saved-searches"]')
      .getByText('Library stewards manage shared saved searches. You can create a new search from the library.').waitFor();
    assert.equal(await page.locator('dialog[data-dialog="saved-searches"] button', { hasText: 'Delete' }).count(), 0);
    await page.keyboard.press('Escape');

    // From the image record's term form, on the term chosen there.
    await page.locator('#results .card').first().locator('.card-open').click();
    await page.locator('#inspector').getByRole('button', { name: 'Describe / tag this image' }).click();
    const section = page.locator('dialog[data-dialog="record"] .record-section[data-field="species"]');
    await section.getByRole('button', { name: 'Add a species term' }).click();
    await section.getByLabel('Add to Species').fill('a');
    await section.getByLabel('Add to Species').press('Enter');
    const termForm = page.locator('dialog[data-dialog="term"]');
    const chip = termForm.locator('.term-matches .chip').first();
    await chip.click();
    const chosenName = await termForm.locator('#term-name').inputValue();
    await termForm.getByRole('button', { name: 'Vocabulary & aliases' }).click();
    const dialog = page.locator('dialog[data-dialog="vocabulary"]');
    await dialog.getByText('Library stewards manage canonical names and merges.').waitFor();
    await page.waitForFunction(() => document.querySelector('#vocabulary-entry')?.selectedOptions[0]?.textContent);
    assert.equal(await dialog.locator('#vocabulary-entry option:checked').textContent(), `Species · ${chosenName}`);
    assert.notEqual(await dialog.locator('.vocabulary-definition').textContent(), '');
    assert.equal(await dialog.getByRole('button', { name: 'Rename concept' }).count(), 0);
    assert.equal(await dialog.getByText('Recent vocabulary changes').count(), 0);
    assert.deepEqual(errors, []);
    await context.close();
  });
});
