import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { useStack, openLibrary, settled, storeLayout as store, axeViolations } from './harness.js';

describe('working layout', () => {
  const { stack, browser } = useStack({ records: 60 });

  async function personal() {
    return (await fetch(`${stack.vaultUrl}/api/personal`)).json();
  }

  const storeLayout = (layout) => store(stack.vaultUrl, layout);

  test('"Reset display layout" stores card size 260, inspector 360, Refine closed and the mosaic at once, whatever was stored',
    { timeout: 45000 }, async () => {
      await storeLayout({ cardSize: 420, inspectorWidth: 640, filterStripOpen: true, galleryView: 'list' });
      const { context, page, errors } = await openLibrary(browser, stack.url);
      await page.waitForFunction(() => document.querySelector('#results').dataset.view === 'list');
      assert.equal(await page.locator('#refine').isVisible(), true);
      await page.locator('#results .card .card-open').first().click();
      await page.locator('#inspector').waitFor();

      const saves = [];
      page.on('request', (r) => {
        if (new URL(r.url()).pathname === '/api/personal' && r.method() === 'POST') saves.push(JSON.parse(r.postData()).layout);
      });
      await page.getByRole('button', { name: 'Windows' }).click();
      await page.getByRole('menuitem', { name: 'Reset display layout' }).click();
      await page.waitForFunction(() => document.querySelector('#results').dataset.view === 'mosaic');
      assert.equal(Math.round((await page.locator('#inspector').boundingBox()).width), 360);
      assert.equal(await page.locator('#card-size').inputValue(), '260');
      assert.equal(await page.locator('#refine').isVisible(), false);
      assert.equal(await page.locator('#card-size-control').isVisible(), true);
      await page.waitForFunction(() => true);
      await page.waitForTimeout(300);
      assert.deepEqual(saves, [{ cardSize: 260, inspectorWidth: 360, filterStripOpen: false, galleryView: 'mosaic' }]);
      const stored = (await personal()).layout;
      assert.deepEqual([stored.cardSize, stored.inspectorWidth, stored.filterStripOpen, stored.galleryView], [260, 360, false, 'mosaic']);

      // "Close inspector" is offered only while the inspector is open.
      await page.getByRole('button', { name: 'Windows' }).click();
      await page.getByRole('menuitem', { name: 'Close inspector' }).click();
      await page.locator('#inspector').waitFor({ state: 'hidden' });
      await page.getByRole('button', { name: 'Windows' }).click();
      assert.equal(await page.getByRole('menuitem', { name: 'Close inspector' }).isDisabled(), true);
      // The administrator's menu also reaches the catalog export and shows the studio tools that have owners.
      assert.equal(await page.getByRole('menuitem', { name: 'Export catalog ↗' }).getAttribute('href'), '/api/export');
      await page.keyboard.press('Escape');
      assert.equal(await page.locator('#windows-menu').isVisible(), false);
      assert.deepEqual(errors, []);
      await context.close();
    });

  test('the mosaic lays justified rows; the Large view hides the card-size control and is remembered',
    { timeout: 45000 }, async () => {
      await storeLayout({ galleryView: 'mosaic', cardSize: 260 });
      const { context, page, errors } = await openLibrary(browser, stack.url);
      await settled(page);
      const rows = await page.evaluate(() => {
        const grid = document.querySelector('#results');
        const cards = [...grid.querySelectorAll('.card')];
        const top = cards[0].getBoundingClientRect().top;
        const first = cards.filter((c) => c.getBoundingClientRect().top === top);
        const gap = parseFloat(getComputedStyle(grid).columnGap);
        const used = first.reduce((sum, c) => sum + c.getBoundingClientRect().width, 0) + gap * (first.length - 1);
        return { used, width: grid.clientWidth };
      });
      // The last row, at the end of the results.
      rows.height = await page.evaluate(() => new Promise((resolve) => {
        const main = document.querySelector('#main');
        main.scrollTop = main.scrollHeight;
        requestAnimationFrame(() => requestAnimationFrame(() => {
          const cards = [...document.querySelectorAll('#results .card')];
          resolve(cards.at(-1).querySelector('.frame').getBoundingClientRect().height);
        }));
      }));
      await page.locator('#main').evaluate((main) => { main.scrollTop = 0; });
      assert.ok(Math.abs(rows.used - rows.width) < 2, `the first row spans ${rows.used} of ${rows.width}`);
      assert.ok(Math.abs(rows.height - 187.2) < 1, `the last row keeps the row height: ${rows.height}`);
      // Cards carry their format label in the footer and never read "Unspecified".
      const cards = await page.locator('#results .card').count();
      assert.equal(await page.locator('#results .card .card-meta .card-format').count(), cards);
      assert.equal(await page.locator('#results .card .card-top .card-format').count(), 0);
      assert.ok((await page.locator('#results .card .card-meta').allTextContents()).every((t) => !t.includes('Unspecified')));

      await page.locator('#gallery-views').getByRole('button', { name: 'Large' }).click();
      await page.waitForFunction(() => document.querySelector('#results').dataset.view === 'preview');
      assert.equal(await page.locator('#card-size-control').isVisible(), false);
      await page.waitForFunction(async () => (await (await fetch('/api/personal')).json()).layout.galleryView === 'preview');
      const fits = await page.evaluate(() => {
        const frame = document.querySelector('#results .card .frame').getBoundingClientRect();
        return frame.height <= window.innerHeight;
      });
      assert.ok(fits, 'a Large picture fits inside the window');

      await page.reload();
      await page.waitForSelector('body:not(.loading) #results .card');
      await page.waitForFunction(() => document.querySelector('#results').dataset.view === 'preview');
      assert.equal(await page.locator('#card-size-control').isVisible(), false);
      await page.locator('#gallery-views').getByRole('button', { name: 'Mosaic' }).click();
      assert.equal(await page.locator('#card-size-control').isVisible(), true);
      assert.deepEqual(errors, []);
      await context.close();
    });

  test('the mosaic is a real mosaic: every picture keeps its proportions, and the cards of a row are equally high',
    { timeout: 45000 }, async () => {
      await storeLayout({ galleryView: 'mosaic', cardSize: 260 });
      const { context, page, errors } = await openLibrary(browser, stack.url, { width: 1440, height: 1200 });
      await settled(page);
      // Every picture in view is shown (or has no preview at all).
      await page.waitForFunction(() => [...document.querySelectorAll('#results .card')]
        .filter((card) => card.getBoundingClientRect().top < innerHeight)
        .every((card) => { const img = card.querySelector('img'); return !img || (img.complete && img.naturalWidth > 0) || img.hidden; }));
      const rows = await page.evaluate(async () => {
        // A picture's own proportions, once loaded, are laid out on the next frame.
        await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
        /** @type {Map<number, {height: number, frame: number, picture: number}[]>} */
        const byTop = new Map();
        for (const card of document.querySelectorAll('#results .card')) {
          const box = card.getBoundingClientRect();
          if (box.top >= innerHeight) continue;
          const frame = card.querySelector('.frame').getBoundingClientRect();
          const img = card.querySelector('img');
          const picture = img && img.naturalWidth ? img.naturalWidth / img.naturalHeight : 0;
          const row = byTop.get(Math.round(box.top)) || [];
          row.push({ height: box.height, frameHeight: frame.height, frame: frame.width / frame.height, picture });
          byTop.set(Math.round(box.top), row);
        }
        return [...byTop.values()];
      });
      assert.ok(rows.length >= 2, `${rows.length} rows in view`);
      for (const row of rows) {
        const heights = row.map((c) => Math.round(c.height));
        assert.ok(Math.max(...heights) - Math.min(...heights) <= 1, `one height per row: ${heights}`);
        for (const card of row.filter((c) => c.picture)) {
          // No bands beside or above the picture: the frame has the picture's own proportions.
          assert.ok(Math.abs(card.frame / card.picture - 1) < 0.02, `frame ${card.frame.toFixed(3)} for a picture of ${card.picture.toFixed(3)}`);
        }
      }
      assert.deepEqual(errors, []);
      await context.close();
    });

  test('a visual theme searches by meaning, and clicking it again clears the text and the flag',
    { timeout: 45000 }, async () => {
      await storeLayout({ filterStripOpen: true });
      const { context, page, errors } = await openLibrary(browser, stack.url);
      const theme = page.locator('#tag-picker').getByRole('button', { name: 'Forest', exact: true });
      await theme.waitFor();
      await page.getByRole('button', { name: 'Windows' }).click();
      assert.deepEqual(await axeViolations(page), [], 'Refine column and Windows menu');
      await page.keyboard.press('Escape');
      await theme.click();
      await page.waitForFunction(() => new URL(location.href).searchParams.get('meaning') === 'true');
      let params = new URL(page.url()).searchParams;
      assert.equal(params.get('q'), 'Forest');
      assert.equal(await theme.getAttribute('aria-pressed'), 'true');
      await settled(page);

      // Typing in the search field ends the search by meaning; the theme then starts it again.
      await page.locator('#search-input').fill('castle');
      await page.waitForFunction(() => new URL(location.href).searchParams.get('q') === 'castle');
      assert.equal(new URL(page.url()).searchParams.has('meaning'), false);
      await settled(page);
      await theme.click();
      await page.waitForFunction(() => new URL(location.href).searchParams.get('meaning') === 'true');
      await settled(page);
      await theme.click();
      await page.waitForFunction(() => !new URL(location.href).searchParams.has('meaning'));
      params = new URL(page.url()).searchParams;
      assert.equal(params.has('q'), false);
      assert.equal(await page.locator('#search-input').inputValue(), '');
      assert.equal(await theme.getAttribute('aria-pressed'), 'false');

      // A tag from the picker filters with the chosen match and searches suggested tags too.
      await page.locator('#tag-match').getByLabel('Any selected (OR)').check();
      await page.waitForFunction(() => new URL(location.href).searchParams.get('tagMatch') === 'any');
      await settled(page);
      const tag = page.locator('#tag-picker .tag-picker-group[data-field="species"] .tag-chip').first();
      const name = await tag.textContent();
      await tag.click();
      await page.waitForFunction(() => new URL(location.href).searchParams.get('ai') === 'true');
      params = new URL(page.url()).searchParams;
      assert.equal(params.get('tagMatch'), 'any');
      assert.equal(params.getAll('species').length, 1, name);
      // Library scope and preview availability reload with their value.
      await page.locator('#refine').getByLabel('Show').selectOption('false');
      await page.waitForFunction(() => new URL(location.href).searchParams.get('visual') === 'false');
      await page.locator('#refine').getByLabel('Preview availability').selectOption('ready');
      await page.waitForFunction(() => new URL(location.href).searchParams.get('preview') === 'ready');
      await settled(page);
      await page.locator('#tag-picker .tag-picker-find').fill('zzzzqx');
      await page.locator('#tag-picker').getByText('No matching tags. Try another word.').waitFor();
      await page.locator('#refine').press('Escape');
      await page.locator('#refine').waitFor({ state: 'hidden' });
      assert.deepEqual(errors, []);
      await context.close();
    });

  test("the favourites strip opens the own list, offers the server's lists while open, and leaves the view again",
    { timeout: 45000 }, async () => {
      const { context, page, errors } = await openLibrary(browser, stack.url);
      const strip = page.locator('#favorites-strip');
      assert.equal(await strip.getByLabel('Show').isVisible(), false);
      await strip.getByRole('button', { name: '★ Favorites' }).click();
      await page.waitForFunction(() => new URL(location.href).searchParams.get('favoriteList') === 'me');
      const show = strip.getByLabel('Show');
      await page.waitForFunction(() => document.querySelectorAll('#favorites-list option').length > 1);
      assert.deepEqual(await show.locator('optgroup').evaluateAll((groups) => groups.map((g) => g.label)), ['Personal', 'Team picks']);
      const curated = await show.locator('option').nth(1).getAttribute('value');
      assert.match(await show.locator('option').nth(1).textContent(), / · \d+$/);
      await show.selectOption(curated);
      await page.waitForFunction((id) => new URL(location.href).searchParams.get('favoriteList') === id, curated);
      await settled(page);
      await strip.getByRole('button', { name: '★ Favorites' }).click();
      await page.waitForFunction(() => !new URL(location.href).searchParams.has('favoriteList'));
      assert.equal(await show.isVisible(), false);
      await strip.getByRole('button', { name: '★ My favorites' }).click();
      await page.waitForFunction(() => new URL(location.href).searchParams.get('favoriteList') === 'me');
      assert.deepEqual(errors, []);
      await context.close();
    });

  test('the Jobs counter reads 0 with no pending jobs and "—" when the jobs cannot be read', { timeout: 45000 }, async () => {
    const { context, page, errors } = await openLibrary(browser, stack.url);
    await page.waitForFunction(() => document.querySelector('#jobs-count').textContent === '0');
    assert.equal(await page.locator('#workspace-title').textContent(), 'Find');
    assert.match(await page.locator('#workspace-subtitle').textContent(), /^\d+ catalog records · originals stay in place$/);
    await context.close();

    const failing = await browser.newContext({ serviceWorkers: 'block' });
    const other = await failing.newPage();
    await other.route('**/api/exports', (route) => route.fulfill({
      status: 503, contentType: 'application/json', body: JSON.stringify({ error: 'Jobs are unavailable.' }),
    }));
    await other.goto(stack.url);
    await other.waitForFunction(() => document.querySelector('#jobs-count').textContent === '—');
    await failing.close();
    assert.deepEqual(errors, []);
  });

  test('at 1440 × 900 with the inspector open the search field keeps its whole placeholder and the top bar its actions',
    { timeout: 60000 }, async () => {
      for (const inspectorWidth of [380, 640]) {
        await storeLayout({ inspectorWidth });
        const { context, page, errors } = await openLibrary(browser, stack.url, { width: 1440, height: 900 });
        await page.locator('#results .card .card-open').first().click();
        await page.locator('#inspector').getByRole('button', { name: 'Describe / tag this image' }).waitFor();
        const field = await page.locator('#search-input').evaluate((input) => {
          const style = getComputedStyle(input);
          const text = document.createElement('canvas').getContext('2d');
          text.font = style.font;
          const room = input.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
          return { width: input.getBoundingClientRect().width, room, placeholder: Math.ceil(text.measureText(input.placeholder).width) };
        });
        assert.ok(field.width >= 300, `${inspectorWidth}: ${JSON.stringify(field)}`);
        assert.ok(field.placeholder <= field.room, `${inspectorWidth}: the placeholder is not cut: ${JSON.stringify(field)}`);
        const inView = await page.evaluate(() => ['#jobs-button', '#windows-button', '#account-button', '#refine-toggle'].map((sel) => {
          const r = document.querySelector(sel).getBoundingClientRect();
          return r.width > 0 && r.left >= 0 && r.right <= document.querySelector('#main').getBoundingClientRect().right;
        }));
        assert.deepEqual(inView, [true, true, true, true], `${inspectorWidth}: the top bar's buttons stay in the column`);
        assert.deepEqual(errors, []);
        await context.close();
      }
      await storeLayout({ inspectorWidth: 380 });
    });

  test('a message covers no control and no text: not the inspector\'s rows, not the grid, not the sidebar', { timeout: 60000 }, async () => {
    for (const [width, height] of [[1024, 700], [1440, 900]]) {
      const { context, page, errors } = await openLibrary(browser, stack.url, { width, height });
      await page.locator('#results .card .card-open').first().click();
      await page.locator('#inspector').getByRole('button', { name: 'Describe / tag this image' }).waitFor();
      // The inspector's rows reach the window's foot.
      await page.locator('#inspector .facts').waitFor();
      // The large viewer at the first loaded asset: a step back says there is nothing before it.
      await page.locator('#inspector .large-preview').click();
      const viewer = page.locator('dialog[data-dialog="viewer"]');
      await viewer.waitFor();
      await viewer.getByRole('button', { name: '← Previous' }).click();
      await page.locator('#toast:not([hidden]) .toast-text').waitFor();
      await page.keyboard.press('Escape');
      await viewer.waitFor({ state: 'detached' });
      const covered = await page.evaluate(() => {
        const toast = document.querySelector('#toast');
        const t = toast.getBoundingClientRect();
        // What of an element is on show: its box, cut by every ancestor that hides its overflow.
        const onShow = (e) => {
          let r = e.getBoundingClientRect();
          let box = { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
          for (let a = e.parentElement; a; a = a.parentElement) {
            const s = getComputedStyle(a);
            if (s.overflowX === 'visible' && s.overflowY === 'visible') continue;
            r = a.getBoundingClientRect();
            box = { left: Math.max(box.left, r.left), top: Math.max(box.top, r.top), right: Math.min(box.right, r.right), bottom: Math.min(box.bottom, r.bottom) };
          }
          return box;
        };
        const own = (e) => [...e.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim());
        return [...document.querySelectorAll('#app *')]
          .filter((e) => e.getClientRects().length && !e.closest('[hidden]') && getComputedStyle(e).visibility === 'visible')
          .filter((e) => e.matches('button, a[href], input, select, textarea, summary, [tabindex]') || own(e))
          .filter((e) => {
            const b = onShow(e);
            return b.right > b.left && b.bottom > b.top && b.left < t.right && b.right > t.left && b.top < t.bottom && b.bottom > t.top;
          })
          .map((e) => `${e.tagName.toLowerCase()}.${e.className}: ${e.textContent.trim().slice(0, 40)}`);
      });
      assert.deepEqual(covered, [], `${width} × ${height}`);
      assert.deepEqual(errors, []);
      await context.close();
    }
  });

  test('Deliver and Clean up show their panel without Find\'s banner and favourites strip', { timeout: 60000 }, async () => {
    const { context, page, errors } = await openLibrary(browser, stack.url, { width: 1024, height: 700 });
    const onShow = () => page.evaluate(() => ['#banners', '#favorites-strip', '#search-options', '#toolbar']
      .filter((sel) => document.querySelector(sel).getBoundingClientRect().height > 0));
    assert.deepEqual(await onShow(), ['#banners', '#favorites-strip', '#search-options', '#toolbar'], 'Find has them');
    for (const workspace of ['deliver', 'clean']) {
      await page.locator(`#workspace-rail [data-workspace="${workspace}"]`).click();
      await page.locator('dialog.in-column').waitFor();
      assert.deepEqual(await onShow(), [], workspace);
      const panelTop = await page.locator('dialog.in-column').evaluate((d) => d.getBoundingClientRect().top);
      const headingBottom = await page.locator('.workspace-heading').evaluate((h) => h.getBoundingClientRect().bottom);
      assert.ok(panelTop - headingBottom < 40, `${workspace}: the panel follows its heading (${panelTop} after ${headingBottom})`);
      await page.locator('#workspace-rail [data-workspace="find"]').click();
    }
    assert.deepEqual(errors, []);
    await context.close();
  });
});
