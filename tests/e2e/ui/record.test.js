import { describe, test, before } from 'node:test';
import assert from 'node:assert/strict';
import { useStack, openLibrary, openLibraryAs } from './harness.js';

const json = { 'Content-Type': 'application/json' };

describe('image record and vocabulary', () => {
  const { stack, browser } = useStack({ records: 40 });
  let terms;
  before(async () => {
    terms = (await (await fetch(`${stack.vaultUrl}/api/taxonomy`)).json()).terms;
  });

  /** Opens the record of a card (the first unless named) through the inspector. */
  async function openRecord(page, cardId) {
    const card = cardId ? page.locator(`#results .card[data-id="${cardId}"]`) : page.locator('#results .card').first();
    const id = await card.getAttribute('data-id');
    await card.locator('.card-open').click();
    await page.locator('#inspector').getByRole('button', { name: 'Describe / tag this image' }).click();
    const dialog = page.locator('dialog[data-dialog="record"]');
    await dialog.locator('.record-section').first().waitFor();
    return { id, dialog };
  }

  test('the add box offers Add for the only matching term and Create for anything else; a new term is created and chosen',
    { timeout: 45000 }, async () => {
      const { context, page, errors } = await openLibrary(browser, stack.url);
      const { id, dialog } = await openRecord(page);
      const species = terms.filter((t) => t.field === 'species');
      // A prefix that exactly one species name or alias contains.
      const only = species.find((t) => {
        const start = t.name.slice(0, 4).toLowerCase();
        return species.filter((o) => [o.name, ...o.aliases].some((n) => n.toLowerCase().includes(start))).length === 1;
      });
      assert.ok(only, 'the sample vocabulary has a species with a unique prefix');
      const section = dialog.locator('.record-section[data-field="species"]');
      await section.getByRole('button', { name: 'Add a species term' }).click();
      const input = section.getByLabel('Add to Species');
      const button = section.locator('.add-term');
      assert.equal(await button.textContent(), 'Add');
      assert.equal(await button.isDisabled(), true);
      await input.fill(only.name.slice(0, 4));
      assert.equal(await button.textContent(), `Add ${only.name}`);
      await input.fill('Moonlit axolotl');
      assert.equal(await button.textContent(), 'Create “Moonlit axolotl”');

      await input.press('Enter');
      const form = page.locator('dialog[data-dialog="term"]');
      assert.equal(await form.locator('#term-name').inputValue(), 'Moonlit axolotl');
      assert.equal(await form.locator('#term-field').inputValue(), 'species');
      await form.getByText('No name or alias match. Check related concepts before creating a new term.').waitFor();
      await form.locator('#term-definition').fill('A pale amphibian drawn under moonlight.');
      await form.locator('#term-aliases').fill('moon axolotl');
      await form.getByRole('button', { name: 'Save & select tag' }).click();
      await dialog.getByText('Moonlit axolotl selected. Save image record to keep this change.').waitFor();
      assert.equal(await section.getByLabel('Moonlit Axolotl').isChecked(), true);

      await dialog.getByRole('button', { name: 'Save image record' }).click();
      await page.waitForFunction(() => document.querySelector('#toast .toast-text')?.textContent
        === 'Image record saved using canonical studio tags.');
      const saved = await (await fetch(`${stack.vaultUrl}/api/assets/${id}`)).json();
      assert.ok(saved.metadata.species.includes('Moonlit axolotl'));
      assert.deepEqual(errors, []);
      await context.close();
    });

  test('a draft is offered for restoring, and only for discarding after someone else saved the asset',
    { timeout: 45000 }, async () => {
      const { context, page } = await openLibrary(browser, stack.url);
      const { id, dialog } = await openRecord(page);
      await dialog.locator('#record-summary').fill('Draft summary from this browser');
      await dialog.locator('.dialog-close').click();
      const key = await page.evaluate(() => Object.keys(localStorage).find((k) => k.startsWith('zavo-draft:')));
      assert.equal(key, `zavo-draft:u-elena:${id}`);

      await page.locator('#inspector').getByRole('button', { name: 'Describe / tag this image' }).click();
      await dialog.getByText('You have unsaved edits from this browser.').waitFor();
      await dialog.getByRole('button', { name: 'Restore edits' }).click();
      assert.equal(await dialog.locator('#record-summary').inputValue(), 'Draft summary from this browser');
      await dialog.locator('.dialog-close').click();

      // Another user saves the asset: the draft no longer fits the record.
      const asset = await (await fetch(`${stack.vaultUrl}/api/assets/${id}`)).json();
      const other = await fetch(`${stack.vaultUrl}/api/bulk`, { method: 'POST', headers: { ...json, Cookie: 'zavo_local_user=u-ines' },
        body: JSON.stringify({ items: [{ id, version: asset.version }], patch: { notes: 'Reviewed' } }) });
      assert.equal(other.status, 200);
      await page.locator('#inspector').getByRole('button', { name: 'Describe / tag this image' }).click();
      await dialog.getByText(/This record changed since your unsaved draft\./).waitFor();
      assert.equal(await dialog.getByRole('button', { name: 'Restore edits' }).count(), 0);
      await dialog.getByRole('button', { name: 'Discard draft' }).click();
      assert.equal(await page.evaluate((k) => localStorage.getItem(k), key), null);
      await context.close();
    });

  test('a failed save keeps the draft; shortcuts choose origin and work type', { timeout: 45000 }, async () => {
    const { context, page } = await openLibrary(browser, stack.url);
    const { id, dialog } = await openRecord(page);
    await dialog.locator('.record-section legend').first().click();
    await page.keyboard.press('h');
    await page.keyboard.press('3');
    assert.equal(await dialog.locator('input[name="record-origin"][value="100% human"]').isChecked(), true);
    assert.equal(await dialog.locator('#record-kind').inputValue(), 'Character art');
    await page.route('**/api/bulk', (route) => route.fulfill({ status: 503, contentType: 'application/json',
      body: JSON.stringify({ error: 'The studio service is restarting.' }) }));
    await dialog.getByRole('button', { name: 'Save image record' }).click();
    await dialog.getByText('The studio service is restarting.').waitFor();
    const draft = await page.evaluate((k) => JSON.parse(localStorage.getItem(k) || 'null'), `zavo-draft:u-elena:${id}`);
    assert.equal(draft?.origin, '100% human');
    await context.close();
  });

  test('the Tag workspace opens the inspected asset\'s record inside the main column', { timeout: 45000 }, async () => {
    const { context, page } = await openLibrary(browser, stack.url);
    const card = page.locator('#results .card').nth(2);
    const id = await card.getAttribute('data-id');
    await card.locator('.card-open').click();
    await page.waitForFunction((want) => new URL(location.href).searchParams.get('asset') === want, id);
    const title = (await (await fetch(`${stack.vaultUrl}/api/assets/${id}`)).json()).metadata.title;
    await page.locator('#workspace-rail [data-workspace="tag"]').click();
    const dialog = page.locator('#workspace-dialogs dialog[data-dialog="record"]');
    await dialog.locator('.record-section').first().waitFor();
    assert.equal(await dialog.locator('.dialog-title').textContent(), title);
    await context.close();
  });

  test('in a plain browser the settings entry is hidden and the record\'s Open explains itself', { timeout: 45000 }, async () => {
    const { context, page } = await openLibrary(browser, stack.url);
    assert.equal(await page.getByRole('button', { name: 'Settings', exact: true }).isVisible(), false);
    // A record whose file is in its place (not only a recoverable copy), so that Open is offered.
    const ids = await page.locator('#results .card').evaluateAll((cards) => cards.map((c) => c.dataset.id));
    let placed = null;
    for (const id of ids) {
      const asset = await (await fetch(`${stack.vaultUrl}/api/assets/${id}`)).json();
      if (asset.files.some((f) => f.path && !f.quarantinePath)) { placed = id; break; }
    }
    assert.ok(placed, 'the sample library has a file in its place');
    const { dialog } = await openRecord(page, placed);
    const open = dialog.getByRole('button', { name: 'Open', exact: true });
    assert.equal(await open.isEnabled(), true);
    await open.click();
    await page.waitForFunction(() => document.querySelector('#toast .toast-text')?.textContent
      === 'Desktop actions are only available in the Zavo Rader app.');
    await context.close();
  });

  test('the term form says a typed name is already a term of the field, offers to pick it, and does not save over it',
    { timeout: 45000 }, async () => {
      const { context, page, errors } = await openLibrary(browser, stack.url);
      const { dialog } = await openRecord(page);
      const existing = terms.find((t) => t.field === 'species' && t.definition);
      let saves = 0;
      page.on('request', (r) => { if (r.method() === 'POST' && new URL(r.url()).pathname === '/api/taxonomy') saves++; });
      const section = dialog.locator('.record-section[data-field="species"]');
      await section.getByRole('button', { name: 'Add a species term' }).click();
      await section.getByLabel('Add to Species').fill('Glass heron');
      await section.getByLabel('Add to Species').press('Enter');
      const form = page.locator('dialog[data-dialog="term"]');
      await form.locator('#term-name').fill(`  ${existing.name.toUpperCase()} `);
      const notice = form.locator('.term-exists');
      await notice.getByText(`“${existing.name}” is already a Species term.`).waitFor();
      await form.locator('#term-definition').fill('Would replace the stored definition.');
      await form.getByRole('button', { name: 'Save & select tag' }).click();
      await form.getByText(`“${existing.name}” already exists in Species. Pick it to edit its definition or aliases, or choose another name.`).waitFor();
      assert.equal(saves, 0, 'nothing was sent');

      await notice.getByRole('button', { name: `Pick “${existing.name}”` }).click();
      assert.equal(await form.locator('#term-name').inputValue(), existing.name);
      assert.equal(await form.locator('#term-definition').inputValue(), existing.definition);
      assert.equal(await notice.isHidden(), true, 'the picked term is the one being edited');
      assert.deepEqual(errors, []);
      await context.close();
    });

  test('a viewer reads the record: a note says why, nothing can be ticked and nothing offers to save', { timeout: 45000 }, async () => {
    const { context, page, errors } = await openLibraryAs(browser, stack.url, 'u-noor');
    const { dialog } = await openRecord(page);
    await dialog.getByText('You can read this record. Describing and tagging images needs a contributor, reviewer or librarian role.').waitFor();
    const boxes = dialog.locator('.record-section input[type="checkbox"]');
    await boxes.first().waitFor({ state: 'attached' });
    assert.deepEqual([...new Set(await boxes.evaluateAll((all) => all.map((b) => b.disabled)))], [true]);
    assert.equal(await dialog.locator('#record-kind').isDisabled(), true);
    assert.equal(await dialog.getByRole('button', { name: 'Add a species term' }).count(), 0);
    assert.equal(await dialog.getByRole('button', { name: 'Save image record' }).isVisible(), false);
    assert.equal(await dialog.getByRole('button', { name: 'Save & next' }).isVisible(), false);
    await page.keyboard.press('h');
    assert.equal(await dialog.locator('input[name="record-origin"][value="100% human"]').isChecked(), false);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('"Save & next" saves and opens the next loaded asset\'s record; at the end it says so', { timeout: 45000 }, async () => {
    const { context, page, errors } = await openLibrary(browser, stack.url);
    // The loaded assets in order (the grid keeps only the cards near the view in the document).
    const ids = await page.evaluate(async () => (await import('/js/main.js')).services.store.state.assets.map((a) => a.id));
    const { dialog } = await openRecord(page, ids[0]);
    await dialog.locator('#record-summary').fill('Saved before moving on');
    await dialog.getByRole('button', { name: 'Save & next' }).click();
    const next = (await (await fetch(`${stack.vaultUrl}/api/assets/${ids[1]}`)).json()).metadata.title;
    await page.waitForFunction((t) => document.querySelector('dialog[data-dialog="record"] .dialog-title')?.textContent === t, next);
    const saved = await (await fetch(`${stack.vaultUrl}/api/assets/${ids[0]}`)).json();
    assert.equal(saved.metadata.sceneSummary, 'Saved before moving on');
    await dialog.locator('.dialog-close').click();

    const last = ids[ids.length - 1];
    await page.evaluate(async (id) => (await import('/js/main.js')).services.commands.inspect(id), last);
    await page.waitForFunction((id) => new URL(location.href).searchParams.get('asset') === id, last);
    await page.locator('#inspector').getByRole('button', { name: 'Describe / tag this image' }).click();
    const lastRecord = page.locator('dialog[data-dialog="record"]');
    await lastRecord.locator('.record-section').first().waitFor();
    await lastRecord.getByRole('button', { name: 'Save & next' }).click();
    await page.waitForFunction(() => document.querySelector('#toast .toast-text')?.textContent
      === 'You reached the end of the loaded results.');
    assert.equal(await lastRecord.count(), 0);
    assert.deepEqual(errors, []);
    await context.close();
  });

  // Last: it grows the vocabulary the tests above read.
  test('with a long vocabulary, a term in the last section is found by the filter and ticked, and every term is soon in the page',
    { timeout: 60000 }, async () => {
      await stack.control('vocabulary', { count: 3000 });
      const vocabulary = (await (await fetch(`${stack.vaultUrl}/api/taxonomy`)).json()).terms;
      const { context, page, errors } = await openLibrary(browser, stack.url);
      const { id, dialog } = await openRecord(page);
      const fields = await dialog.locator('.record-section').evaluateAll((nodes) => nodes.map((n) => n.dataset.field));
      const last = fields[fields.length - 1];
      const far = vocabulary.filter((t) => t.field === last).sort((a, b) => a.name.localeCompare(b.name)).pop();
      assert.ok(far, 'the last section has terms');
      // Labels show names with capitalised words.
      const label = new RegExp(`^${far.name.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`, 'i');

      await dialog.getByLabel('Filter tag sections').fill(far.name);
      const section = dialog.locator(`.record-section[data-field="${last}"]`);
      await section.getByLabel(label).check();
      await dialog.getByLabel('Filter tag sections').fill('');
      assert.equal(await section.getByLabel(label).isChecked(), true);

      const known = vocabulary.filter((t) => fields.includes(t.field)).length;
      await page.waitForFunction((count) => document.querySelectorAll(
        'dialog[data-dialog="record"] .record-section input[type="checkbox"]').length >= count, known);

      await dialog.getByRole('button', { name: 'Save image record' }).click();
      await page.waitForFunction(() => document.querySelector('#toast .toast-text')?.textContent
        === 'Image record saved using canonical studio tags.');
      const saved = await (await fetch(`${stack.vaultUrl}/api/assets/${id}`)).json();
      assert.ok(saved.metadata[last].includes(far.name));
      assert.deepEqual(errors, []);
      await context.close();
    });
});
