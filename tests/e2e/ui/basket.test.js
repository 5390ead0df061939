import { describe, test, before } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readFile } from 'node:fs/promises';
import { inflateRawSync } from 'node:zlib';
import { useStack, openLibrary, storePersonal } from './harness.js';

const CONFLICT = 'Your basket changed on another window. It has been reloaded; repeat your last change.';

/**
 * The entries of a ZIP file (stored or deflated), read from its central directory.
 * @param {Buffer} zip
 * @returns {Map<string, Buffer>}
 */
function unzip(zip) {
  const entries = new Map();
  const end = zip.lastIndexOf(Buffer.from([0x50, 0x4b, 0x05, 0x06]));
  assert.ok(end >= 0, 'the ZIP has its end record');
  let at = zip.readUInt32LE(end + 16);
  for (let n = zip.readUInt16LE(end + 10); n > 0; n--) {
    assert.equal(zip.readUInt32LE(at), 0x02014b50, 'a central directory entry');
    const method = zip.readUInt16LE(at + 10);
    const compressed = zip.readUInt32LE(at + 20);
    const nameLength = zip.readUInt16LE(at + 28);
    const extra = zip.readUInt16LE(at + 30) + zip.readUInt16LE(at + 32);
    const local = zip.readUInt32LE(at + 42);
    const name = zip.toString('utf8', at + 46, at + 46 + nameLength);
    const start = local + 30 + zip.readUInt16LE(local + 26) + zip.readUInt16LE(local + 28);
    const data = zip.subarray(start, start + compressed);
    entries.set(name, method === 8 ? inflateRawSync(data) : Buffer.from(data));
    at += 46 + nameLength + extra;
  }
  return entries;
}

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

describe('export basket', () => {
  const { stack, browser } = useStack({ records: 120 });
  /** Asset ids of the library, in catalog order, with their first file's format. */
  let assets = [];
  before(async () => {
    const answer = await (await fetch(`${stack.vaultUrl}/api/catalog?limit=200&visual=false`)).json();
    assets = answer.assets.map((a) => ({ id: a.id, title: a.metadata.title, format: a.files[0].format, state: a.sourceState?.state }));
  });

  /** Stores a basket for the page's user straight on the vault server. @param {string[]} basket */
  const storeBasket = (basket) => storePersonal(stack.vaultUrl, { basket });

  /** Opens the basket through the Deliver workspace and waits for its jobs. */
  async function openDeliver(page) {
    await page.locator('[data-workspace="deliver"]').click();
    const dialog = page.locator('dialog[data-dialog="basket"]');
    await dialog.locator('.basket-jobs h3').waitFor();
    return dialog;
  }

  const pictures = (n) => assets.filter((a) => a.format === 'JPEG' && !a.state).slice(0, n).map((a) => a.id);

  test('a basket changed in two windows: the second save reports the conflict and shows the other basket', { timeout: 60000 }, async () => {
    await storeBasket([]);
    const one = await openLibrary(browser, stack.url);
    const two = await openLibrary(browser, stack.url);
    const count = (page) => page.locator('#basket-count');

    await one.page.locator('#results .card-check').nth(0).check();
    await one.page.locator('#basket-add').click();
    await one.page.waitForFunction(() => document.querySelector('#toast .toast-text').textContent === '1 image in your export basket.');
    await one.page.waitForFunction(() => document.querySelector('#basket-count').textContent === '1');
    const first = await one.page.locator('#results .card').nth(0).getAttribute('data-id');
    // Let the first window's save land before the second changes its basket.
    await one.page.waitForFunction(async () => (await (await fetch('/api/personal')).json()).basket.length === 1);

    await two.page.locator('#results .card-check').nth(1).check();
    await two.page.locator('#basket-add').click();
    await two.page.waitForFunction((text) => document.querySelector('#toast .toast-text').textContent === text,
      `Basket not saved: ${CONFLICT}`);
    assert.equal(await count(two.page).textContent(), '1');
    const dialog = await openDeliver(two.page);
    assert.deepEqual(await dialog.locator('.basket-list li').evaluateAll((items) => items.map((li) => li.dataset.id)), [first]);
    const stored = await (await fetch(`${stack.vaultUrl}/api/personal`)).json();
    assert.deepEqual(stored.basket, [first], 'the other window\'s basket was not overwritten');

    // Repeating the change now saves it.
    await two.page.locator('[data-workspace="find"]').click();
    await two.page.locator('#basket-add').click();
    await two.page.waitForFunction(() => document.querySelector('#toast .toast-text').textContent === '2 images in your export basket.');
    await two.page.waitForFunction(async () => (await (await fetch('/api/personal')).json()).basket.length === 2);
    assert.deepEqual(one.errors.concat(two.errors), []);
    await one.context.close();
    await two.context.close();
  });

  test('the delivery buttons follow the limits: 101 items disable the ZIPs, 11 the PDFs', { timeout: 90000 }, async () => {
    const ids = assets.map((a) => a.id);
    const cases = [
      [101, { preview: false, original: false, pdf: false }],
      [100, { preview: true, original: true, pdf: false }],
      [11, { preview: true, original: true, pdf: false }],
      [10, { preview: true, original: true, pdf: true }],
    ];
    const { context, page, errors } = await openLibrary(browser, stack.url);
    for (const [n, enabled] of cases) {
      await storeBasket(ids.slice(0, n));
      const dialog = await openDeliver(page);
      await dialog.locator('.basket-count').filter({ hasText: `${n} images in your basket` }).waitFor();
      const state = {};
      for (const [mode, name] of [['preview', 'Create preview ZIP'], ['original', 'Create originals ZIP'], ['pdf', 'Optimize PDFs into ZIP']]) {
        state[mode] = await dialog.getByRole('button', { name, exact: true }).isEnabled();
      }
      assert.deepEqual(state, enabled, `${n} items`);
      await page.locator('[data-workspace="find"]').click();
    }
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('a preview ZIP is built and downloaded; its receipt lists every file with its hash', { timeout: 90000 }, async () => {
    const ids = pictures(3);
    await storeBasket(ids);
    const { context, page, errors } = await openLibrary(browser, stack.url);
    const dialog = await openDeliver(page);
    await dialog.locator('.basket-list li').nth(2).waitFor();
    assert.deepEqual(await dialog.locator('.basket-title').allTextContents(), ids.map((id) => assets.find((a) => a.id === id).title));
    await dialog.locator('#export-format').selectOption('webp');
    await dialog.locator('#export-edge').selectOption('1280');
    await dialog.getByRole('button', { name: 'Create preview ZIP' }).click();
    await page.waitForFunction(() => document.querySelector('#toast .toast-text').textContent === 'Export queued. You can keep browsing.');
    const job = dialog.locator('.job-list li').first();
    await job.locator('.job-line').filter({ hasText: '3 images · Converted previews · ready' }).waitFor({ timeout: 30000 });
    assert.match(await job.locator('.job-times').textContent(), /^Created .+ · expires .+ · ZIP \d+\.\d\d MB$/);
    assert.equal(await job.locator('.receipt summary').textContent(), 'Delivery receipt · exact sources and output sizes');
    assert.ok(await job.getByRole('button', { name: 'Delete staging now' }).isVisible());
    assert.ok(await job.getByRole('button', { name: 'Open staging folder' }).isVisible());

    const [download] = await Promise.all([page.waitForEvent('download'), job.getByRole('link', { name: 'Download ZIP' }).click()]);
    const zip = unzip(await readFile(await download.path()));
    const receipt = JSON.parse(zip.get('delivery-receipt.json').toString('utf8'));
    assert.deepEqual(receipt.files.map((f) => f.assetId), ids);
    for (const file of receipt.files) {
      const bytes = zip.get(file.name);
      assert.ok(bytes, `${file.name} is in the ZIP`);
      assert.match(file.name, /\.webp$/);
      assert.equal(bytes.length, file.bytes);
      assert.equal(sha256(bytes), file.sha256, `${file.name} matches its receipt`);
      assert.ok(Math.max(file.exportDimensions.width, file.exportDimensions.height) <= 1280);
    }
    assert.deepEqual(errors, []);
    await context.close();
  });

  /** The message line's text once it reads one of these beginnings. */
  async function toastStarting(page, ...beginnings) {
    await page.waitForFunction((starts) => {
      const text = document.querySelector('#toast .toast-text')?.textContent || '';
      return starts.some((start) => text.startsWith(start));
    }, beginnings);
    return page.locator('#toast .toast-text').textContent();
  }

  /** Opens the library in the Find workspace (a test that went to Collections leaves it stored). */
  async function openFind() {
    await storePersonal(stack.vaultUrl, { layout: { workspace: 'find' } });
    return openLibrary(browser, stack.url);
  }

  /** Saves a named selection for the page's user straight on the vault server. */
  async function saveSelection(name, ids) {
    const response = await fetch(`${stack.vaultUrl}/api/selections/save`, {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ name, ids }) });
    assert.equal(response.status, 200, await response.clone().text());
    const answer = await response.json();
    return (answer.selections || []).find((s) => s.name === name);
  }

  /** The basket the vault server holds for the page's user. */
  const storedBasket = async () => (await (await fetch(`${stack.vaultUrl}/api/personal`)).json()).basket;

  test('a basket saved as a named selection shows in Collections, is renamed, archived, restored and added back with what changed',
    { timeout: 90000 }, async () => {
      const ids = pictures(3);
      await storeBasket(ids);
      const { context, page, errors } = await openFind();
      const dialog = await openDeliver(page);
      await dialog.locator('.basket-list li').nth(2).waitFor();
      await dialog.getByLabel('Selection name').fill('Moodboard for the pitch');
      await dialog.getByRole('button', { name: 'Save as selection' }).click();
      await toastStarting(page, 'Selection saved: Moodboard for the pitch');
      await dialog.locator('.selection-card', { hasText: 'Moodboard for the pitch' }).waitFor();

      // One member changes on the server after the selection was saved.
      const asset = await (await fetch(`${stack.vaultUrl}/api/assets/${ids[0]}`)).json();
      const edit = await fetch(`${stack.vaultUrl}/api/bulk`, { method: 'POST', headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ items: [{ id: ids[0], version: asset.version }], patch: { notes: 'changed after the selection' } }) });
      assert.equal(edit.status, 200);
      await dialog.getByRole('button', { name: 'Clear basket' }).click();
      await page.waitForFunction(async () => (await (await fetch('/api/personal')).json()).basket.length === 0);

      await page.locator('[data-workspace="collections"]').click();
      const workspace = page.locator('#collections-workspace');
      const card = workspace.locator('.selection-card', { hasText: 'Moodboard for the pitch' });
      await card.waitFor();
      assert.equal(await card.locator('.muted').textContent(), '3 images');

      await card.getByRole('button', { name: 'Rename' }).click();
      await card.getByLabel('New name for Moodboard for the pitch').fill('Pitch moodboard');
      await card.getByRole('button', { name: 'Save name' }).click();
      const renamed = workspace.locator('.selection-card', { hasText: 'Pitch moodboard' });
      await renamed.waitFor();
      await renamed.getByRole('button', { name: 'Archive' }).click();
      await renamed.waitFor({ state: 'detached' });
      await workspace.getByLabel('Show archived selections').check();
      assert.equal(await renamed.locator('.muted').textContent(), '3 images · archived');
      await renamed.getByRole('button', { name: 'Restore' }).click();
      await renamed.getByRole('button', { name: 'Archive' }).waitFor();

      await renamed.getByRole('button', { name: 'Add to basket' }).click();
      assert.equal(await toastStarting(page, 'Added selection', 'Basket not saved'), 'Added selection · 1 changed, 0 unavailable.');
      await page.waitForFunction(() => document.querySelector('#basket-count').textContent === '3');
      assert.deepEqual(await storedBasket(), ids);
      assert.deepEqual(errors, []);
      await context.close();
    });

  test('a saved search or team pick opened from Collections shows its name as the view title, and the favourites strip keeps its titles', { timeout: 60000 }, async () => {
    const { context, page, errors } = await openFind();
    const catalog = await (await fetch(`${stack.vaultUrl}/api/catalog?limit=0`)).json();
    const search = catalog.collections[0];
    assert.ok(search, 'the sample library has a saved search');
    const title = page.locator('#view-title');
    for (const [button, expected] of [[search.name, search.name], ['★ Ines Calder', '★ Ines Calder']]) {
      await page.locator('[data-workspace="collections"]').click();
      await page.locator('#collections-workspace').getByRole('button', { name: button, exact: true }).click();
      await page.waitForFunction(() => !document.querySelector('#results').hidden);
      await page.waitForFunction((want) => document.querySelector('#view-title').textContent === want, expected);
      assert.equal(await title.textContent(), expected);
    }
    // The favourites strip's own titles stay too.
    const strip = page.locator('#favorites-strip');
    await strip.getByRole('button', { name: '★ My favorites' }).click();
    await page.waitForFunction(() => new URL(location.href).searchParams.get('favoriteList') === 'me');
    await page.waitForFunction(() => document.querySelector('#view-title').textContent === '★ My favorites');
    await page.waitForFunction(() => document.querySelectorAll('#favorites-list option').length > 1);
    const list = await strip.getByLabel('Show').locator('option').nth(1).getAttribute('value');
    await strip.getByLabel('Show').selectOption(list);
    await page.waitForFunction((id) => new URL(location.href).searchParams.get('favoriteList') === id, list);
    await page.waitForFunction(() => document.querySelector('#view-title').textContent === '★ Favorites');
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('adding a selection whose basket save meets another window\'s change reports the conflict, not the addition',
    { timeout: 60000 }, async () => {
      await storeBasket([]);
      await saveSelection('Conflicting pick', pictures(2));
      const { context, page, errors } = await openFind();
      await page.locator('[data-workspace="collections"]').click();
      const card = page.locator('#collections-workspace .selection-card', { hasText: 'Conflicting pick' }).first();
      await card.waitFor();
      // Another window puts something else in the basket meanwhile.
      const other = pictures(5)[4];
      await storeBasket([other]);
      await card.getByRole('button', { name: 'Add to basket' }).click();
      assert.equal(await toastStarting(page, 'Added selection', 'Basket not saved'), `Basket not saved: ${CONFLICT}`);
      assert.deepEqual(await storedBasket(), [other], 'the other window\'s basket stays');
      await page.waitForFunction(() => document.querySelector('#basket-count').textContent === '1');
      assert.deepEqual(errors, []);
      await context.close();
    });

  test('a full basket says it holds at most 1,000 images, and the warning stays on the line', { timeout: 120000 }, async () => {
    const filler = Array.from({ length: 999 }, (_, i) => `no-such-asset-${i}`);
    await storeBasket(filler);
    const { context, page, errors } = await openFind();
    await page.waitForFunction(() => document.querySelector('#basket-count').textContent === '999', null, { timeout: 60000 });
    const cards = page.locator('#results .card');
    await cards.nth(0).locator('.card-check').check();
    await cards.nth(1).locator('.card-check').check();
    await page.locator('#basket-add').click();
    await page.waitForFunction(async () => (await (await fetch('/api/personal')).json()).basket.length === 1000);
    assert.equal(await page.locator('#toast .toast-text').textContent(),
      'Your basket holds at most 1,000 images. 1,000 images in your export basket.');
    assert.equal(await page.locator('#toast').evaluate((t) => t.classList.contains('error')), true);
    assert.deepEqual(errors, []);
    await storeBasket([]);
    await context.close();
  });

  test('a basket an older page left in this browser is offered for import, imported once and forgotten',
    { timeout: 60000 }, async () => {
      const ids = pictures(4).slice(2);
      await storeBasket(pictures(1));
      const { context, page, errors } = await openFind();
      await page.evaluate((old) => localStorage.setItem('zavo-export-basket:u-elena', JSON.stringify(old)),
        ids.map((id) => ({ id, title: 'kept by the older page' })));
      const dialog = await openDeliver(page);
      await dialog.getByRole('button', { name: 'Import 2 items from this browser’s old basket' }).click();
      assert.equal(await toastStarting(page, 'Imported', 'Basket not saved'), 'Imported 2 items. 3 images in your export basket.');
      await dialog.locator('.basket-list li').nth(2).waitFor();
      assert.equal(await page.evaluate(() => localStorage.getItem('zavo-export-basket:u-elena')), null);
      assert.deepEqual(await storedBasket(), [...pictures(1), ...ids]);
      assert.equal(await dialog.getByRole('button', { name: /old basket/ }).count(), 0, 'offered no more');
      assert.deepEqual(errors, []);
      await context.close();
    });

  test('"Optimize PDFs into ZIP" refuses a basket without a PDF before building; a mixed one says what it left unoptimized',
    { timeout: 90000 }, async () => {
      const library = (await (await fetch(`${stack.vaultUrl}/api/catalog?limit=200&visual=false`)).json()).assets;
      const pdf = library.find((a) => !a.sourceState && a.files.some((f) => f.role === 'Main' && f.format === 'PDF'));
      assert.ok(pdf, 'the sample library has a PDF');
      await storeBasket(pictures(3));
      const { context, page, errors } = await openFind();
      const creates = [];
      page.on('request', (r) => { if (new URL(r.url()).pathname === '/api/exports/create') creates.push(r); });
      let dialog = await openDeliver(page);
      await dialog.locator('.check-lines li').nth(2).waitFor();
      const jobsBefore = await dialog.locator('.job-list li').count();
      await dialog.getByRole('button', { name: 'Optimize PDFs into ZIP' }).click();
      await dialog.locator('.dialog-error').getByText('None of the 3 images in your basket is a PDF, so there is nothing to optimize. '
        + '“Create originals ZIP” delivers them as they are.', { exact: true }).waitFor();
      assert.equal(creates.length, 0, 'nothing was built');
      assert.equal(await dialog.locator('.job-list li').count(), jobsBefore);

      await page.locator('[data-workspace="find"]').click();
      await storeBasket([pdf.id, ...pictures(1)]);
      dialog = await openDeliver(page);
      await dialog.locator('.check-lines li').nth(1).waitFor();
      const created = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/exports/create');
      await dialog.getByRole('button', { name: 'Optimize PDFs into ZIP' }).click();
      const { job: { id } } = await (await created).json();
      const job = dialog.locator(`.job-list li[data-job="${id}"]`);
      await job.locator('.job-line').filter({ hasText: /· ready/ }).waitFor({ timeout: 30000 });
      // The PDF itself may already be at its smallest; the picture is never a PDF.
      assert.match(await job.locator('.job-line').textContent(),
        /^2 images · Optimized PDFs · ready · not optimized: 1 not a PDF(, 1 already at its smallest)?$/);
      assert.equal(await dialog.locator('.dialog-error').textContent(), '');
      assert.equal(creates.length, 1);
      assert.deepEqual(errors, []);
      await context.close();
    });

  test('a job that finishes while the dialog is open shows as ready within about two seconds', { timeout: 60000 }, async () => {
    await storeBasket(pictures(1));
    await stack.control('exports', { hold: true });
    const { context, page, errors } = await openFind();
    const dialog = await openDeliver(page);
    await dialog.getByRole('button', { name: 'Create originals ZIP' }).click();
    const job = dialog.locator('.job-list li').first();
    await job.locator('.job-line').filter({ hasText: '1 image · Originals · queued' }).waitFor();
    assert.ok(await job.getByRole('button', { name: 'Cancel export' }).isVisible());

    await stack.control('exports', { hold: false });
    const id = await job.getAttribute('data-job');
    let readyAt = 0;
    while (!readyAt) {
      const jobs = (await (await fetch(`${stack.vaultUrl}/api/exports`)).json()).jobs;
      if (jobs.find((j) => j.id === id)?.state === 'ready') readyAt = Date.now();
      else await new Promise((resolve) => setTimeout(resolve, 20));
    }
    await job.locator('.job-line').filter({ hasText: 'ready' }).waitFor({ timeout: 5000 });
    const shownAfter = Date.now() - readyAt;
    assert.ok(shownAfter <= 2600, `shown ${shownAfter} ms after the server finished`);
    assert.deepEqual(errors, []);
    await context.close();
  });
});
