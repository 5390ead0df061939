import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { useStack, openLibrary, settled } from './harness.js';

/** The vault server's answer for an asset, read beside the page (as the admin). */
async function assetOf(stack, id) {
  return (await fetch(`${stack.vaultUrl}/api/assets/${id}`)).json();
}

/** Ids of the first `n` loaded cards. */
async function cardIds(page, n) {
  return page.locator('#results .card').evaluateAll((cards, count) => cards.slice(0, count).map((c) => c.dataset.id), n);
}

/** Ticks the cards of these ids. */
async function select(page, ids) {
  for (const id of ids) await page.locator(`#results .card[data-id="${id}"] .card-check`).check();
}

describe('inspector, editor, compare and large viewer', () => {
  const { stack, browser } = useStack({ records: 60 });

  test('inspecting A then quickly B shows only B, even when A answers last', { timeout: 45000 }, async () => {
    const { context, page, errors } = await openLibrary(browser, stack.url);
    const [a, b] = await cardIds(page, 2);
    let release;
    const held = new Promise((resolve) => { release = resolve; });
    await page.route(`**/api/assets/${a}`, async (route) => { await held; await route.continue().catch(() => {}); });
    await page.locator(`#results .card[data-id="${a}"] .card-open`).click();
    await page.locator(`#results .card[data-id="${b}"] .card-open`).click();
    const titleB = (await assetOf(stack, b)).metadata.title;
    await page.waitForFunction((t) => document.querySelector('#inspector-title')?.textContent === t, titleB);
    release();
    await page.waitForResponse((r) => r.url().endsWith(`/api/assets/${a}`));
    await page.waitForTimeout(200);
    assert.equal(await page.locator('#inspector-title').textContent(), titleB);
    assert.equal(new URL(page.url()).searchParams.get('asset'), b);

    // The overlay: desktop actions, the way into the record, facts and applied tags.
    const inspector = page.locator('#inspector');
    await inspector.getByRole('button', { name: 'Describe / tag this image' }).waitFor();
    assert.ok(await inspector.locator('.facts dt', { hasText: 'Format' }).count());
    assert.match(await inspector.locator('.facts').textContent(), /Size\d+(\.\d)? (B|KB|MB)/);
    assert.equal(await inspector.locator('h3', { hasText: 'Applied tags' }).count(), 1);
    // In a plain browser the desktop actions explain themselves on the message line.
    await inspector.getByRole('button', { name: 'Open', exact: true }).click();
    await page.waitForFunction(() => document.querySelector('#toast .toast-text')?.textContent
      === 'Desktop actions only work in the Zavo Rader app.');
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('a slow inspection shows the panel busy at once; a failed one shows its error and nothing of the asset before',
    { timeout: 45000 }, async () => {
      const { context, page, errors } = await openLibrary(browser, stack.url);
      const [a, b, c] = await cardIds(page, 3);
      const titleA = (await assetOf(stack, a)).metadata.title;
      await page.locator(`#results .card[data-id="${a}"] .card-open`).click();
      await page.waitForFunction((t) => document.querySelector('#inspector-title')?.textContent === t, titleA);
      await page.locator('#inspector').getByRole('button', { name: 'Describe / tag this image' }).waitFor();

      // B answers only when released: meanwhile the panel says it is busy, not what A was.
      let release;
      const held = new Promise((resolve) => { release = resolve; });
      await page.route(`**/api/assets/${b}`, async (route) => { await held; await route.continue().catch(() => {}); });
      await page.locator(`#results .card[data-id="${b}"] .card-open`).click();
      const inspector = page.locator('#inspector');
      await page.waitForFunction(() => document.querySelector('#inspector').getAttribute('aria-busy') === 'true');
      assert.equal(await inspector.isVisible(), true);
      assert.notEqual(await page.locator('#inspector-title').textContent(), titleA);
      assert.equal(await inspector.getByRole('button', { name: 'Open', exact: true }).count(), 0, 'no action for the asset before');
      release();
      const titleB = (await assetOf(stack, b)).metadata.title;
      await page.waitForFunction((t) => document.querySelector('#inspector-title')?.textContent === t, titleB);
      assert.equal(await inspector.getAttribute('aria-busy'), null);

      // C fails: the panel says why, and stops.
      await page.route(`**/api/assets/${c}`, (route) => route.fulfill({
        status: 503, contentType: 'application/json', body: JSON.stringify({ error: 'The asset store is restarting.' }) }));
      await page.locator(`#results .card[data-id="${c}"] .card-open`).click();
      await inspector.locator('.inspector-error', { hasText: 'The asset store is restarting.' }).waitFor();
      assert.notEqual(await page.locator('#inspector-title').textContent(), titleB);
      assert.equal(await inspector.getAttribute('aria-busy'), null);
      assert.equal(await inspector.getByText('Loading…').count(), 0, 'nothing waits for ever');
      assert.equal(await inspector.locator('.large-preview img').count(), 0, 'no picture of the asset before');
      assert.equal(await inspector.getByRole('button', { name: 'Describe / tag this image' }).count(), 0);
      assert.deepEqual(errors, []);
      await context.close();
    });

  test('a mistyped completion is refused with a message and sends nothing', { timeout: 45000 }, async () => {
    const { context, page } = await openLibrary(browser, stack.url);
    const [id] = await cardIds(page, 1);
    let posts = 0;
    page.on('request', (r) => { if (r.url().endsWith('/api/bulk')) posts++; });
    await select(page, [id]);
    await page.locator('#edit-selected').click();
    const dialog = page.locator('dialog[data-dialog="edit"]');
    await dialog.locator('summary', { hasText: 'More metadata fields' }).click();
    const completion = dialog.getByLabel('Completion %', { exact: true });
    await completion.fill('');
    await completion.pressSequentially('5e');
    await dialog.getByRole('button', { name: 'Save' }).click();
    await dialog.getByText('Completion % must be a whole number from 0 to 100.').waitFor();
    assert.equal(posts, 0);
    assert.equal(await dialog.count(), 1, 'the editor stays open');
    await context.close();
  });

  test('editing one asset without a change sends nothing; a change saves and Undo reverts it', { timeout: 45000 }, async () => {
    const { context, page } = await openLibrary(browser, stack.url);
    const [id] = await cardIds(page, 1);
    const before = await assetOf(stack, id);
    let posts = 0;
    page.on('request', (r) => { if (r.url().endsWith('/api/bulk')) posts++; });
    await select(page, [id]);
    await page.locator('#edit-selected').click();
    const dialog = page.locator('dialog[data-dialog="edit"]');
    await dialog.getByRole('button', { name: 'Save' }).click();
    await dialog.getByText('Choose at least one field to apply.').waitFor();
    assert.equal(posts, 0);
    assert.equal(await dialog.locator('.dialog-title, h2').first().textContent(), 'Edit metadata');

    await dialog.getByLabel('Title', { exact: true }).fill('Renamed in the editor');
    await dialog.getByRole('button', { name: 'Save' }).click();
    await page.waitForFunction(() => document.querySelector('#toast .toast-text')?.textContent === 'Saved metadata for 1 asset.');
    assert.equal(await dialog.count(), 0, 'the editor closed');
    assert.equal((await assetOf(stack, id)).metadata.title, 'Renamed in the editor');
    await page.locator('#toast .toast-undo').click();
    await page.waitForFunction(() => document.querySelector('#toast .toast-text')?.textContent === 'Edit undone.');
    assert.equal((await assetOf(stack, id)).metadata.title, before.metadata.title);
    await context.close();
  });

  test('a bulk "remove" of one species on three assets keeps their other species', { timeout: 45000 }, async () => {
    const { context, page } = await openLibrary(browser, stack.url);
    const ids = await cardIds(page, 3);
    // Give the three a known starting point: each has "Dragon", and one other species.
    const start = await Promise.all(ids.map((id) => assetOf(stack, id)));
    const seed = await fetch(`${stack.vaultUrl}/api/bulk`, { method: 'POST', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ items: start.map((a) => ({ id: a.id, version: a.version })), patch: { species: ['Dragon', 'Owl'] },
        listMode: 'replace' }) });
    assert.equal(seed.status, 200);
    await page.reload();
    await settled(page);
    await select(page, ids);
    await page.locator('#edit-selected').click();
    const dialog = page.locator('dialog[data-dialog="edit"]');
    assert.equal(await dialog.locator('.dialog-title, h2').first().textContent(), 'Edit 3 assets');
    const species = dialog.getByLabel('Species', { exact: true });
    assert.equal(await species.isDisabled(), true, 'fields wait for their tick box');
    await dialog.getByLabel('Change Species').check();
    await species.fill('Dragon');
    await dialog.getByLabel('List fields').selectOption('remove');
    await dialog.getByRole('button', { name: 'Apply to 3 assets' }).click();
    await page.waitForFunction(() => document.querySelector('#toast .toast-text')?.textContent === 'Saved metadata for 3 assets.');
    for (const id of ids) assert.deepEqual((await assetOf(stack, id)).metadata.species, ['Owl'], id);
    await context.close();
  });

  test('the editor offers the vocabulary names while a name is typed, and marks a name that is no term but saves it', { timeout: 45000 }, async () => {
    const { context, page, errors } = await openLibrary(browser, stack.url);
    const terms = await (await fetch(`${stack.vaultUrl}/api/taxonomy`)).json();
    const species = (terms.terms || terms).filter((t) => t.field === 'species').map((t) => t.name);
    const wanted = species.find((name) => name.length >= 5);
    assert.ok(wanted, 'the sample vocabulary has species');
    const [id] = await cardIds(page, 1);
    await select(page, [id]);
    await page.locator('#edit-selected').click();
    const dialog = page.locator('dialog[data-dialog="edit"]');
    const field = dialog.getByRole('combobox', { name: 'Species', exact: true });
    await field.fill('');
    await field.pressSequentially(wanted.slice(0, 4));
    const offered = dialog.getByRole('listbox', { name: 'Studio terms' }).getByRole('option');
    await offered.first().waitFor();
    const names = await offered.allTextContents();
    assert.ok(names.includes(wanted), `${wanted} is offered: ${names}`);
    assert.ok(names.every((n) => species.includes(n)), 'only species are offered');
    assert.equal(await field.getAttribute('aria-expanded'), 'true');
    // The arrows mark an option while the typing stays in the field; Enter takes it.
    for (let i = 0; i <= names.indexOf(wanted); i++) await field.press('ArrowDown');
    assert.equal(await field.getAttribute('aria-activedescendant'), await offered.nth(names.indexOf(wanted)).getAttribute('id'));
    await field.press('Enter');
    assert.equal(await field.inputValue(), `${wanted}, `);
    assert.equal(await dialog.count(), 1, 'Enter took the name and did not save');
    assert.equal(await field.getAttribute('aria-expanded'), 'false');

    // A name that is no studio term is marked before saving, and saved as typed.
    await field.pressSequentially('Dragn');
    await dialog.getByLabel('Title', { exact: true }).focus();
    const note = dialog.getByText('“Dragn” is not a studio term; it is saved as typed.');
    await note.waitFor();
    assert.equal(await field.getAttribute('aria-describedby'), await note.getAttribute('id'));
    await dialog.getByRole('button', { name: 'Save' }).click();
    await page.waitForFunction(() => document.querySelector('#toast .toast-text')?.textContent === 'Saved metadata for 1 asset.');
    assert.deepEqual((await assetOf(stack, id)).metadata.species, [wanted, 'Dragn']);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('the inspector keeps its picture while a dialog is open over it and the results reload', { timeout: 45000 }, async () => {
    const { context, page, errors } = await openLibrary(browser, stack.url);
    const [id] = await cardIds(page, 1);
    await page.locator(`#results .card[data-id="${id}"] .card-open`).click();
    const picture = () => page.evaluate(() => {
      const img = document.querySelector('#inspector .inspector-picture img');
      return img?.getAttribute('src') && img.complete && img.naturalWidth > 0 ? img.getAttribute('src') : null;
    });
    await page.waitForFunction(() => document.querySelector('#inspector .inspector-picture img')?.naturalWidth > 0);
    await page.locator('#inspector').getByRole('button', { name: 'Describe / tag this image' }).click();
    await page.locator('dialog[data-dialog="record"] .record-section').first().waitFor();
    // "Save & next" reloads the results, which inspect the asset afresh, and opens the next record.
    const again = page.waitForResponse((r) => r.url().endsWith(`/api/assets/${id}`));
    await page.locator('dialog[data-dialog="record"]').getByRole('button', { name: 'Save & next' }).click();
    await again;
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    await page.locator('dialog[data-dialog="record"] .record-section').first().waitFor();
    assert.equal(await page.locator('#inspector .inspector-picture img').count(), 1);
    // (Its full detail may have replaced the quick preview meanwhile: a picture shows, either way.)
    assert.notEqual(await picture(), null, 'the picture still shows behind the dialog');
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('a version conflict is shown in the editor and changes nothing', { timeout: 45000 }, async () => {
    const { context, page } = await openLibrary(browser, stack.url);
    const [, id] = await cardIds(page, 2);
    await select(page, [id]);
    await page.locator('#edit-selected').click();
    const dialog = page.locator('dialog[data-dialog="edit"]');
    // Someone else saves the asset while the editor is open.
    const other = await assetOf(stack, id);
    await fetch(`${stack.vaultUrl}/api/bulk`, { method: 'POST', headers: { 'Content-Type': 'application/json',
      Cookie: 'zavo_local_user=u-ines' }, body: JSON.stringify({ items: [{ id, version: other.version }], patch: { notes: 'Theirs' } }) });
    await dialog.getByLabel('Title', { exact: true }).fill('Mine');
    await dialog.getByRole('button', { name: 'Save' }).click();
    await dialog.getByText(/changed since you loaded it/).waitFor();
    const now = await assetOf(stack, id);
    assert.equal(now.metadata.title, other.metadata.title);
    assert.equal(now.metadata.notes, 'Theirs');
    await context.close();
  });

  test('compare of three marks differing rows and inspects from a column', { timeout: 45000 }, async () => {
    const { context, page } = await openLibrary(browser, stack.url);
    const ids = await cardIds(page, 3);
    await select(page, ids);
    await page.locator('#compare-selected').click();
    const dialog = page.locator('dialog[data-dialog="compare"]');
    assert.equal(await dialog.locator('.compare-column').count(), 3);
    assert.ok(await dialog.locator('.compare-rows .differs').count() > 0, 'some value differs');
    const zoom = dialog.locator('input.zoom');
    await zoom.fill('2.5');
    assert.equal(await dialog.evaluate((d) => d.style.getPropertyValue('--zoom')), '2.5');
    await dialog.getByRole('button', { name: 'Reset view' }).click();
    assert.equal(await zoom.inputValue(), '1');
    await dialog.locator('.compare-column').nth(1).getByRole('button', { name: 'Inspect metadata' }).click();
    await page.waitForFunction((id) => new URL(location.href).searchParams.get('asset') === id, ids[1]);
    assert.equal(await dialog.count(), 0);
    await context.close();
  });

  test('compare marks only the values the other assets do not share', { timeout: 45000 }, async () => {
    const { context, page } = await openLibrary(browser, stack.url);
    const ids = await cardIds(page, 2);
    const patches = [
      { species: ['Dragon', 'Owl'], characters: ['Juno Vale'], quality: 'Hero' },
      { species: ['Owl', 'Griffin', 'Dragon'], characters: ['Juno Vale'], quality: 'Hero' },
    ];
    for (const [i, id] of ids.entries()) {
      const asset = await assetOf(stack, id);
      const response = await fetch(`${stack.vaultUrl}/api/bulk`, { method: 'POST', headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ items: [{ id, version: asset.version }], patch: patches[i], listMode: 'replace' }) });
      assert.equal(response.status, 200);
    }
    await page.reload();
    await page.waitForSelector('body:not(.loading) #results .card');
    await select(page, ids);
    await page.locator('#compare-selected').click();
    const dialog = page.locator('dialog[data-dialog="compare"]');
    await dialog.locator('.compare-column').nth(1).waitFor();
    /** The marked values of a row, per column. */
    const marked = (label) => dialog.locator('.compare-column').evaluateAll((columns, wanted) => columns.map((column) => {
      const dt = [...column.querySelectorAll('.compare-rows dt')].find((d) => d.textContent === wanted);
      return [...dt.nextElementSibling.querySelectorAll('.differs')].map((v) => v.textContent);
    }), label);
    assert.deepEqual(await marked('Species'), [[], ['Griffin']]);
    assert.deepEqual(await marked('Characters'), [[], []]);
    assert.deepEqual(await marked('Quality'), [[], []]);
    assert.equal(await dialog.locator('.compare-rows dt.differs').count(), 0, 'labels are not marked');
    await context.close();
  });

  test('Reveal pressed while Open still runs reveals: each control has its own busy state', { timeout: 45000 }, async () => {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, serviceWorkers: 'block' });
    await context.addInitScript(() => {
      window.invoked = [];
      // Open never answers here, as a slow share would keep it waiting.
      window.zavoDesktop = { invoke: (command, args) => {
        window.invoked.push({ command, args });
        return command === 'open_file' ? new Promise(() => {}) : Promise.resolve(null);
      } };
    });
    const page = await context.newPage();
    await page.goto(stack.url);
    await page.waitForSelector('body:not(.loading) #results .card');
    const ids = await cardIds(page, 20);
    let placed = null;
    for (const id of ids) {
      if ((await assetOf(stack, id)).files.some((f) => f.path && !f.quarantinePath)) { placed = id; break; }
    }
    await page.locator(`#results .card[data-id="${placed}"] .card-open`).click();
    const inspector = page.locator('#inspector');
    const open = inspector.locator('[data-file-action="open"]');
    await open.waitFor();
    await open.click();
    await inspector.getByText('Opening…').waitFor();
    await open.click();
    // Inside the desktop window on Linux the file manager's words name the reveal action.
    await inspector.getByRole('button', { name: 'Show in Folder' }).click();
    await page.waitForFunction(() => window.invoked.length === 2);
    assert.deepEqual(await page.evaluate(() => window.invoked.map((c) => c.command)), ['open_file', 'reveal_file'],
      'the second Open was ignored, Reveal was not');
    await context.close();
  });

  test('the large viewer steps through loaded artwork and says so at the end', { timeout: 45000 }, async () => {
    const { context, page } = await openLibrary(browser, stack.url);
    const [id] = await cardIds(page, 1);
    await page.locator(`#results .card[data-id="${id}"] .card-open`).click();
    await page.locator('#inspector .large-preview').click();
    const dialog = page.locator('dialog[data-dialog="viewer"]');
    await dialog.waitFor();
    assert.match(await dialog.locator('.viewer-caption').textContent(), / · .+ · /);
    assert.equal(await dialog.locator('.filmstrip-item').count(), 8, 'the current one and seven after');
    await page.keyboard.press('ArrowLeft');
    await page.waitForFunction(() => document.querySelector('#toast .toast-text')?.textContent
      === 'No further loaded artwork. Load more results to continue.');
    await page.keyboard.press('ArrowRight');
    await page.waitForFunction(() => document.querySelector('.filmstrip-item[aria-current="true"]')
      === document.querySelectorAll('.filmstrip-item')[1]);
    await context.close();
  });
});
