import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  useStack, openLibrary, watchCatalogLoads, axeViolations, settled, loadCards, loadedCards, countPreviewFetches,
} from './harness.js';

/** Opens the Refine column unless the stored layout opened it already. */
async function openRefine(page) {
  const toggle = page.locator('#refine-toggle');
  if (await toggle.getAttribute('aria-expanded') !== 'true') await toggle.click();
}

describe('library page', () => {
  const { stack, browser } = useStack({ records: 600 });

  test('boots into the first results with the signed-in user', { timeout: 45000 }, async () => {
    const { context, page, errors } = await openLibrary(browser, stack.url);
    assert.equal(await page.title(), 'Zavo Rader · Studio library');
    assert.equal(await page.locator('#boot').count(), 0, 'the boot screen is gone');
    assert.match(await page.locator('#result-label').textContent(), /^60 loaded · [\d,]+ matching assets$/);
    assert.equal(await loadedCards(page), 60);
    assert.match(await page.locator('.user-line').textContent(), / · admin$/);
    assert.ok(await page.locator('#sidebar-footer').isVisible(), 'admins see the sidebar footer');
    assert.match(page.url(), /\?visual=true&preview=all$/);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('typing fast loads once after the pause; an older answer arriving late is ignored', { timeout: 45000 }, async () => {
    const { context, page } = await openLibrary(browser, stack.url);
    const loads = watchCatalogLoads(page);
    await page.locator('#search-input').pressSequentially('dragon', { delay: 60 });
    await page.waitForResponse((r) => r.url().includes('/api/catalog?') && r.url().includes('q=dragon'));
    await page.waitForTimeout(800);
    assert.equal(loads.length, 1, 'one load for the whole word');
    assert.equal(loads[0].get('q'), 'dragon');
    assert.equal(loads[0].get('sort'), 'relevance');

    // The first search's answer is held back until the second one has been drawn.
    let release;
    const held = new Promise((resolve) => { release = resolve; });
    await page.route((url) => url.pathname === '/api/catalog' && url.searchParams.get('q') === 'forest', async (route) => {
      await held;
      await route.continue().catch(() => {});
    });
    await page.locator('#search-input').fill('forest');
    await page.locator('#search-input').press('Enter');
    await page.locator('#search-input').fill('owl');
    await page.locator('#search-input').press('Enter');
    await page.waitForFunction(() => new URL(location.href).searchParams.get('q') === 'owl');
    await settled(page);
    const owlLabel = await page.locator('#result-label').textContent();
    release();
    await page.waitForTimeout(500);
    assert.equal(new URL(page.url()).searchParams.get('q'), 'owl');
    assert.equal(await page.locator('#result-label').textContent(), owlLabel);
    assert.equal(await page.locator('#search-input').inputValue(), 'owl');
    await context.close();
  });

  test('filters show chips, load at once and live in the address; back and forward restore them', { timeout: 45000 }, async () => {
    const { context, page } = await openLibrary(browser, stack.url);
    const main = page.locator('#main');
    // The filter form lives under "All filters" in the Refine column. Opened before the scroll
    // below, since clicking may scroll the page to bring the summary into view.
    await page.locator('#refine-toggle').click();
    await page.locator('#all-filters > summary').click();
    await page.locator('#filter-form select[name="status"]').waitFor();
    await main.evaluate((el) => { el.scrollTop = 900; });
    await page.waitForTimeout(150);
    await page.locator('#filter-form select[name="status"]').selectOption('Approved');
    await page.waitForFunction(() => location.search.includes('status=Approved'));
    await settled(page);
    const chip = page.locator('#active-chips .chip');
    assert.deepEqual(await chip.allTextContents(), ['Artwork approval:Approved×']);
    const approvedLabel = await page.locator('#result-label').textContent();

    await page.locator('#results .card-open').nth(2).click();
    await page.waitForFunction(() => location.search.includes('asset='));
    assert.ok(await page.locator('#inspector').isVisible());

    await page.goBack();
    await page.waitForFunction(() => !location.search.includes('asset='));
    assert.ok(await page.locator('#inspector').isHidden(), 'going back closes the inspector');
    assert.match(page.url(), /status=Approved/);

    await page.goBack();
    await page.waitForFunction(() => !location.search.includes('status='));
    await settled(page);
    await page.waitForFunction(() => document.querySelector('#active-chips').childElementCount === 0);
    assert.equal(await main.evaluate((el) => Math.round(el.scrollTop)), 900, 'the earlier scroll position is back');

    await page.goForward();
    await page.waitForFunction(() => location.search.includes('status=Approved'));
    await settled(page);
    await page.waitForFunction((label) => document.querySelector('#result-label').textContent === label, approvedLabel);
    assert.equal(await page.locator('#filter-form select[name="status"]').inputValue(), 'Approved');

    await chip.click();
    await page.waitForFunction(() => !location.search.includes('status='));
    assert.equal(await chip.count(), 0);
    await context.close();
  });

  test('the tag picker toggles a tag, counts it active, and clears it', { timeout: 45000 }, async () => {
    const { context, page } = await openLibrary(browser, stack.url);
    await openRefine(page);
    const species = page.locator('#tag-picker .tag-picker-group[data-field="species"] .tag-chip').first();
    await species.waitFor();
    const value = await species.getAttribute('data-value');
    await species.click();
    await page.waitForFunction((v) => new URL(location.href).searchParams.getAll('species').includes(v), value);
    await page.waitForFunction(() => document.querySelector('.tag-picker-active')?.textContent === '1 active');
    assert.equal(await page.locator('#tag-picker .tag-picker-group[data-field="species"] .tag-chip[aria-pressed="true"]').getAttribute('data-value'), value);
    await page.getByRole('button', { name: 'Clear species' }).click();
    await page.waitForFunction(() => !location.search.includes('species='));
    await page.waitForFunction(() => document.querySelector('.tag-picker-active')?.textContent === '0 active');
    await context.close();
  });

  test('load more appends the prepared page; selection limits follow the count', { timeout: 45000 }, async () => {
    const { context, page } = await openLibrary(browser, stack.url);
    const edit = page.locator('#edit-selected');
    const compare = page.locator('#compare-selected');
    const basket = page.locator('#basket-add');
    const checks = page.locator('#results .card-check');
    const state = async () => [await edit.isEnabled(), await compare.isEnabled(), await basket.isEnabled()];
    assert.deepEqual(await state(), [false, false, false]);
    await checks.nth(0).check();
    assert.deepEqual(await state(), [true, false, true]);
    await checks.nth(1).check();
    assert.deepEqual(await state(), [true, true, true]);
    for (const i of [2, 3, 4]) await checks.nth(i).check();
    assert.deepEqual(await state(), [true, false, true]);
    assert.equal(await edit.textContent(), 'Edit selected', 'the button keeps its text; the count is shown beside it');
    assert.equal(await page.locator('#selection-count').textContent(), '5 selected');

    const loads = watchCatalogLoads(page);
    for (let n = 120; n <= 540; n += 60) {
      await page.locator('#load-more').click();
      await page.waitForFunction((count) => document.querySelector('#results').dataset.loaded === String(count), n);
    }
    assert.match(await page.locator('#result-label').textContent(), /^540 loaded · /);
    const ids = await page.evaluate(async () => (await import('/js/main.js')).services.store.state.assets.map((a) => a.id));
    assert.equal(new Set(ids).size, 540, 'no card twice');
    assert.ok(loads.every((l) => Number(l.get('offset')) > 0), 'Load more only takes next pages');

    await page.locator('#select-loaded').click();
    assert.equal(await page.locator('#select-loaded').textContent(), 'Clear selection');
    assert.equal(await edit.isEnabled(), false);
    assert.equal(await edit.getAttribute('title'), 'Select up to 500 images per atomic edit.');
    await page.locator('#select-loaded').click();
    assert.equal(await page.locator('#results .card.selected').count(), 0);
    await context.close();
  });

  test('a single-asset save offers Undo for two seconds, and Undo reverts it', { timeout: 45000 }, async () => {
    const { context, page } = await openLibrary(browser, stack.url);
    // Saves the first asset's title the way the editor does, then reports it on the message line.
    // With `andUndo`, Undo is clicked as soon as the line offers it (busy test machines are slow).
    const save = (title, andUndo) => page.evaluate(async ([newTitle, undoNow]) => {
      const { services } = await import('/js/main.js');
      const [asset] = services.store.state.assets;
      const fresh = await services.api(`/api/assets/${encodeURIComponent(asset.id)}`);
      await services.api('/api/bulk', {
        items: [{ id: fresh.id, version: fresh.version }], patch: { title: newTitle }, listMode: 'replace',
      });
      services.toast('Saved metadata for 1 asset.');
      const undo = document.querySelector('#toast .toast-undo');
      const offered = !undo.hidden;
      if (undoNow && offered) undo.click();
      return { id: fresh.id, offered };
    }, [title, andUndo]);
    const titleOf = (id) => page.evaluate(async (assetId) => {
      const response = await fetch(`/api/assets/${encodeURIComponent(assetId)}`);
      return (await response.json()).metadata.title;
    }, id);

    const originalTitle = await page.locator('#results .card-title').first().textContent();
    const first = await save('Renamed for the undo test', true);
    assert.ok(first.offered, 'Undo is offered right after the save');
    await page.waitForFunction(() => document.querySelector('#toast .toast-text').textContent === 'Edit undone.');
    assert.equal(await titleOf(first.id), originalTitle);

    const second = await save('Renamed and kept', false);
    assert.ok(second.offered);
    const undo = page.locator('#toast .toast-undo');
    await page.waitForTimeout(2100);
    assert.ok(await undo.isHidden(), 'no Undo after two seconds');
    await page.evaluate(async () => (await import('/js/main.js')).services.toast('Saved metadata for 1 asset.'));
    assert.ok(await undo.isHidden(), 'a later message about the old save offers no Undo');
    assert.equal(await titleOf(second.id), 'Renamed and kept');
    await context.close();
  });

  test('export JSON saves the current search as a file', { timeout: 45000 }, async () => {
    const { context, page } = await openLibrary(browser, `${stack.url}?visual=true&preview=all&status=Approved`);
    const [download] = await Promise.all([page.waitForEvent('download'), page.locator('#export-json').click()]);
    assert.match(download.suggestedFilename(), /^zavo-vault-export-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d\.json$/);
    const text = await page.locator('#toast .toast-text').textContent();
    assert.match(text, /^Exported \d+ assets\.$/);
    await context.close();
  });

  test('keyboard: "/" focuses search, arrows walk the grid, Escape closes the inspector', { timeout: 45000 }, async () => {
    const { context, page } = await openLibrary(browser, stack.url);
    await page.locator('#results .card-open').first().focus();
    await page.keyboard.press('ArrowRight');
    assert.equal(await page.evaluate(() => document.activeElement.closest('.card') === document.querySelectorAll('#results .card')[1]), true);
    const across = await page.evaluate(() => {
      const cards = [...document.querySelectorAll('#results .card')];
      return cards.filter((c) => c.getBoundingClientRect().top === cards[0].getBoundingClientRect().top).length;
    });
    await page.keyboard.press('ArrowDown');
    assert.equal(await page.evaluate(() => [...document.querySelectorAll('#results .card')].indexOf(document.activeElement.closest('.card'))), 1 + across);
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => !document.querySelector('#inspector').hidden);
    await page.locator('#main').click({ position: { x: 5, y: 300 } });
    await page.keyboard.press('Escape');
    assert.ok(await page.locator('#inspector').isHidden());
    await page.keyboard.press('/');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'search-input');
    await context.close();
  });

  test('main views have no serious or critical accessibility violations', { timeout: 45000 }, async () => {
    const { context, page } = await openLibrary(browser, stack.url, { width: 900, height: 600 });
    assert.deepEqual(await axeViolations(page), [], 'results');
    await openRefine(page);
    await page.locator('#tag-picker .tag-chip').first().waitFor();
    await page.locator('#results .card-open').first().click();
    await page.waitForFunction(() => !document.querySelector('#inspector').hidden && document.querySelector('#inspector-title').textContent);
    await page.locator('#search-input').fill('dra');
    await page.locator('#search-assist .chip').first().waitFor();
    assert.deepEqual(await axeViolations(page), [], 'Refine, inspector and suggestions');
    await context.close();
  });
});

// The scrolling tests walk the whole list a screenful at a time; on a busy machine that takes
// minutes, and a test cut short by its timeout would go on scrolling under the next one.
describe('a grid of 5,000 loaded cards', () => {
  const { stack, browser } = useStack({ records: 5100, waitMs: 120000 });
  let context;
  let page;
  let loaded;
  /** The cards in the document, in document order: index, id and box. */
  const inDocument = () => page.evaluate(() => [...document.querySelectorAll('#results .card')].map((card) => {
    const box = card.getBoundingClientRect();
    return { index: Number(card.getAttribute('aria-posinset')) - 1, id: card.dataset.id, top: box.top, left: box.left, width: box.width, height: box.height };
  }));
  const assetIds = () => page.evaluate(async () => (await import('/js/main.js')).services.store.state.assets.map((a) => a.id));
  const main = () => page.locator('#main');
  /** Scrolls the results to `top` and waits a frame for the grid to follow. */
  const scrollTo = (top) => main().evaluate((el, y) => new Promise((resolve) => {
    el.scrollTop = y;
    requestAnimationFrame(() => requestAnimationFrame(resolve));
  }), top);

  before(async () => {
    context = await browser.newContext({ viewport: { width: 1440, height: 900 }, serviceWorkers: 'block' });
    await context.addInitScript(countPreviewFetches);
    page = await context.newPage();
    // All files, so that every record matches.
    await page.goto(`${stack.url}?visual=false&preview=all`);
    await page.waitForSelector('body:not(.loading) #results .card');
    loaded = await loadCards(page, 5000);
  }, { timeout: 600000 });
  after(async () => {
    await context?.close();
  });

  test('the document holds only the cards near the view, as a list a screen reader can walk', { timeout: 60000 }, async () => {
    assert.ok(loaded >= 5000, `${loaded} loaded`);
    const cards = await inDocument();
    assert.ok(cards.length > 0 && cards.length < 300, `${cards.length} of ${loaded} cards in the document`);
    const list = await page.evaluate(() => {
      const grid = document.querySelector('#results');
      return { role: grid.getAttribute('role'), sizes: [...new Set([...grid.querySelectorAll('.card')].map((c) => c.getAttribute('aria-setsize')))],
        roles: [...new Set([...grid.querySelectorAll('.card')].map((c) => c.getAttribute('role')))] };
    });
    assert.deepEqual(list, { role: 'list', sizes: [String(loaded)], roles: ['listitem'] });
    const indexes = cards.map((c) => c.index);
    assert.deepEqual(indexes, indexes.map((_, i) => indexes[0] + i), 'one run of cards, in order');
    const ids = await assetIds();
    assert.deepEqual(cards.map((c) => c.id), indexes.map((i) => ids[i]));
  });

  test('scrolling to the end and back shows the same cards in the same places', { timeout: 300000 }, async () => {
    await scrollTo(0);
    const start = await inDocument();
    const height = await main().evaluate((el) => el.scrollHeight - el.clientHeight);
    for (let top = 0; top <= height; top += 6000) await scrollTo(top);
    await scrollTo(height);
    const end = await inDocument();
    assert.equal(end.at(-1).index, loaded - 1, 'the last loaded card is there at the end');
    assert.ok(end.at(-1).top < 900, 'and in view');
    assert.ok(end.length < 300, `${end.length} cards in the document at the end`);
    for (let top = height; top >= 0; top -= 6000) await scrollTo(top);
    await scrollTo(0);
    assert.deepEqual(await inDocument(), start);
  });

  test('Back after inspecting a card deep in the list restores that position with the card in view', { timeout: 60000 }, async () => {
    const deep = Math.round((await main().evaluate((el) => el.scrollHeight)) * 0.6);
    await scrollTo(deep);
    // A card fully in view, in the middle of the list.
    const card = (await inDocument()).find((c) => c.top > 300 && c.top + c.height < 900);
    await page.locator(`#results .card[data-id="${card.id}"] .card-open`).click();
    await page.waitForFunction((id) => new URL(location.href).searchParams.get('asset') === id, card.id);
    await page.waitForTimeout(300);  // the entry records its scroll position while scrolling
    await scrollTo(0);
    await page.waitForTimeout(300);
    await page.goBack();
    await page.waitForFunction(() => !location.search.includes('asset='));
    await page.waitForFunction((top) => Math.abs(document.querySelector('#main').scrollTop - top) < 2, deep);
    const back = (await inDocument()).find((c) => c.id === card.id);
    assert.ok(back, 'the card is in the document again');
    assert.ok(Math.abs(back.top - card.top) < 2, `the card is where it was: ${back.top} against ${card.top}`);
  });

  test('arrows in the inspector step across cards that were outside the document', { timeout: 60000 }, async () => {
    await scrollTo(0);
    const ids = await assetIds();
    const present = new Set((await inDocument()).map((c) => c.index));
    // The run of cards around the view; a focused card elsewhere (the one inspected before) stays
    // in the document too and is not part of it.
    let end = Math.min(...present);
    while (present.has(end + 1)) end += 1;
    const target = end + 40;
    assert.ok(!present.has(target));
    await page.locator('#results .card-open').first().click();
    await page.waitForFunction((id) => new URL(location.href).searchParams.get('asset') === id, ids[0]);
    await page.locator('#main').click({ position: { x: 5, y: 5 } });
    for (let i = 0; i < target; i++) await page.keyboard.press('ArrowRight');
    await page.waitForFunction((id) => new URL(location.href).searchParams.get('asset') === id, ids[target], { timeout: 30000 });
    const title = await page.evaluate(async (id) => (await (await fetch(`/api/assets/${encodeURIComponent(id)}`)).json()).metadata.title, ids[target]);
    await page.waitForFunction((t) => document.querySelector('#inspector-title').textContent === (t || 'Untitled'), title);
    await page.getByRole('button', { name: 'Close inspector' }).click();
  });

  test('previews stay within four fetches at once while scrolling fast, and every picture in view is shown after', { timeout: 300000 }, async () => {
    await stack.control('latency', { path: '/api/quick-preview/', ms: 150 });
    try {
      await page.evaluate(() => { window.previewFetchMax = 0; });
      const height = await main().evaluate((el) => el.scrollHeight - el.clientHeight);
      for (let top = 0; top <= height; top += 3000) await scrollTo(top);
      await scrollTo(Math.round(height / 2));
      await page.waitForFunction(() => [...document.querySelectorAll('#results img[data-preview-in-view="true"]')]
        .every((img) => img.getAttribute('src') || img.hidden), undefined, { timeout: 30000 });
      const max = await page.evaluate(() => window.previewFetchMax);
      assert.ok(max >= 1 && max <= 4, `at most 4 in flight, saw ${max}`);
      const { entries } = await page.evaluate(async () => (await import('/js/main.js')).services.surface.stats());
      assert.ok(entries <= 36 + 4, `${entries} pictures cached`);
    } finally {
      await stack.control('latency', { path: '/api/quick-preview/', ms: 0 });
    }
  });

  test('"Select loaded" selects every loaded asset, and the editor receives them all', { timeout: 60000 }, async () => {
    await page.locator('#select-loaded').click();
    assert.equal(await page.locator('#selection-count').textContent(), `${loaded.toLocaleString('en-US')} selected`);
    assert.equal(await page.evaluate(async () => (await import('/js/main.js')).services.store.state.selection.length), loaded);
    assert.equal(await page.locator('#edit-selected').isEnabled(), false, 'above the editor\'s limit');
    await page.locator('#select-loaded').click();
    assert.equal(await page.locator('#selection-count').isHidden(), true);

    // Within the limit: 480 loaded, far fewer in the document, all of them edited.
    const small = await context.newPage();
    await small.goto(`${stack.url}?visual=false&preview=all&sort=title`);
    await small.waitForSelector('body:not(.loading) #results .card');
    assert.equal(await loadCards(small, 480), 480);
    assert.ok(await small.locator('#results .card').count() < 480);
    await small.locator('#select-loaded').click();
    await small.locator('#edit-selected').click();
    await small.getByRole('dialog', { name: 'Edit 480 assets' }).waitFor();
    await small.close();
  });
});
