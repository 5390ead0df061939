import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startStack, launchBrowser, openLibrary, watchCatalogLoads, axeViolations, settled } from './harness.js';

/** Opens the tag strip unless the stored layout opened it already. */
async function openStrip(page) {
  const toggle = page.locator('#tag-strip-toggle');
  if (await toggle.getAttribute('aria-expanded') !== 'true') await toggle.click();
}

describe('library page', () => {
  let stack;
  let browser;
  before(async () => {
    stack = await startStack({ records: 600 });
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await stack?.stop();
  });

  test('boots into the first results with the signed-in user', { timeout: 45000 }, async () => {
    const { context, page, errors } = await openLibrary(browser, stack.url);
    assert.equal(await page.title(), 'Zavo Rader · Studio library');
    assert.equal(await page.locator('#boot').count(), 0, 'the boot screen is gone');
    assert.match(await page.locator('#result-label').textContent(), /^60 loaded · [\d,]+ matching assets$/);
    assert.equal(await page.locator('#results .card').count(), 60);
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
    await page.locator('#tag-strip-toggle').click();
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

  test('tag strip toggles a tag, counts it active, and clears it', { timeout: 45000 }, async () => {
    const { context, page } = await openLibrary(browser, stack.url);
    await openStrip(page);
    const species = page.locator('.strip-facet[data-field="species"] .chip').first();
    await species.waitFor();
    const value = await species.getAttribute('data-value');
    await species.click();
    await page.waitForFunction((v) => new URL(location.href).searchParams.getAll('species').includes(v), value);
    await page.waitForFunction(() => document.querySelector('.strip-active')?.textContent === '1 active');
    assert.equal(await page.locator('.strip-facet[data-field="species"] .chip[aria-pressed="true"]').getAttribute('data-value'), value);
    await page.getByRole('button', { name: 'Clear species' }).click();
    await page.waitForFunction(() => !location.search.includes('species='));
    await page.waitForFunction(() => document.querySelector('.strip-active')?.textContent === '0 active');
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
      await page.waitForFunction((count) => document.querySelectorAll('#results .card').length === count, n);
    }
    assert.match(await page.locator('#result-label').textContent(), /^540 loaded · /);
    const ids = await page.locator('#results .card').evaluateAll((cards) => cards.map((c) => c.dataset.id));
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
      return cards.filter((c) => c.offsetTop === cards[0].offsetTop).length;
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
    await openStrip(page);
    await page.locator('.strip-facet .chip').first().waitFor();
    await page.locator('#results .card-open').first().click();
    await page.waitForFunction(() => !document.querySelector('#inspector').hidden && document.querySelector('#inspector-title').textContent);
    await page.locator('#search-input').fill('dra');
    await page.locator('#search-assist .chip').first().waitFor();
    assert.deepEqual(await axeViolations(page), [], 'strip, inspector and suggestions');
    await context.close();
  });
});
