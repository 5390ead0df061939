import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { useStack } from './harness.js';
import { VIEWS, backToFind } from './page_views.js';

/** Whether the middle of an element is the element itself, not something drawn over it. */
const reachable = (page, selector) => page.evaluate((sel) => {
  const e = document.querySelector(sel);
  const r = e.getBoundingClientRect();
  const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
  return r.bottom <= innerHeight && r.right <= innerWidth && (hit === e || e.contains(hit));
}, selector);

/** Opens the Refine column unless the stored layout opened it already. */
async function openRefine(page) {
  const toggle = page.locator('#refine-toggle');
  if (await toggle.getAttribute('aria-expanded') !== 'true') await toggle.click();
  await page.waitForFunction(() => document.querySelector('#refine-toggle').getAttribute('aria-expanded') === 'true');
}

describe('a window of 1024 × 700', () => {
  const { open } = useStack({ records: 30, viewport: { width: 1024, height: 700 } });

  test('the inspector leaves the top bar usable and the inspected card in view', { timeout: 45000 }, async () => {
    const { context, page, errors } = await open();
    const id = await page.locator('#results .card').first().getAttribute('data-id');
    await page.locator(`#results .card[data-id="${id}"] .card-open`).click();
    await page.locator('#inspector').getByRole('button', { name: 'Describe / tag this image' }).waitFor();
    for (const selector of ['#search-input', '#jobs-button', '#windows-button', '#account-button',
      `#results .card[data-id="${id}"] .card-open`]) {
      assert.equal(await reachable(page, selector), true, selector);
    }
    // Typing a search with the inspector open.
    await page.locator('#search-input').click();
    await page.keyboard.type('moth');
    assert.equal(await page.locator('#search-input').inputValue(), 'moth');
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('with the inspector open the selection\'s actions lie beside it, the grid keeps most of the height, and the image record scrolls as one',
    { timeout: 45000 }, async () => {
      const { context, page, errors } = await open();
      await page.locator('#results .card .card-open').nth(2).click();
      await page.locator('#inspector').getByRole('button', { name: 'Describe / tag this image' }).waitFor();
      for (const i of [0, 1]) await page.locator('#results .card .card-check').nth(i).check();
      await page.locator('#compare-selected:not([disabled])').waitFor();
      for (const selector of ['#compare-selected', '#basket-add', '#export-json', '#results .card .card-open']) {
        assert.equal(await reachable(page, selector), true, `${selector} is in view and not under the inspector`);
      }
      const room = await page.evaluate(() => {
        const grid = document.querySelector('#results').getBoundingClientRect();
        const inspector = document.querySelector('#inspector').getBoundingClientRect();
        return { chrome: grid.top, height: innerHeight, width: Math.min(grid.right, inspector.left) - grid.left };
      });
      assert.ok(room.chrome <= 0.4 * room.height, `the bars above the grid take ${room.chrome} of ${room.height} px`);
      assert.ok(room.width >= 380, `the grid keeps its width beside the inspector: ${room.width} px`);

      await page.locator('#inspector').getByRole('button', { name: 'Describe / tag this image' }).click();
      const record = page.locator('dialog[data-dialog="record"]');
      await record.locator('.record-section').first().waitFor();
      const scrollers = await record.evaluate((dialog) => [...dialog.querySelectorAll('*')]
        .filter((e) => e !== dialog.querySelector('.dialog-body') && ['auto', 'scroll'].includes(getComputedStyle(e).overflowY)
          && e.scrollHeight > e.clientHeight + 1 && e.clientHeight > 0 && e.tagName !== 'TEXTAREA')
        .map((e) => e.className));
      assert.deepEqual(scrollers, [], 'one scroll bar: the record\'s own');
      const counts = record.getByText('Subject counts', { exact: true });
      await counts.scrollIntoViewIfNeeded();
      const whole = await counts.evaluate((label) => {
        const r = label.getBoundingClientRect();
        const body = label.closest('.dialog-body').getBoundingClientRect();
        const hit = document.elementFromPoint(r.left + 4, r.top + r.height / 2);
        return r.top >= body.top && r.bottom <= body.bottom && hit === label;
      });
      assert.equal(whole, true, '"Subject counts" shows whole');
      assert.deepEqual(errors, []);
      await context.close();
    });

  test('with the Refine column open the first results stay in view beside it', { timeout: 45000 }, async () => {
    const { context, page, errors } = await open();
    await openRefine(page);
    await page.waitForFunction(() => {
      const card = document.querySelector('#results .card');
      return card && card.getBoundingClientRect().width > 0;
    });
    const { card, refine } = await page.evaluate(() => {
      const box = (e) => { const r = e.getBoundingClientRect(); return { left: r.left, right: r.right, top: r.top, bottom: r.bottom }; };
      return { card: box(document.querySelector('#results .card')), refine: box(document.querySelector('#refine')) };
    });
    assert.ok(card.bottom <= 700, `the first result is in view: ${JSON.stringify(card)}`);
    assert.ok(card.left >= refine.right || card.right <= refine.left, 'beside the column, not under it');
    assert.equal(await reachable(page, '#results .card .card-open'), true);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('the Refine column holds one tag picker, and "All filters" below it comes into view whole', { timeout: 45000 }, async () => {
    const { context, page, errors } = await open();
    await openRefine(page);
    await page.locator('#tag-picker .tag-picker-group[data-field="species"] .tag-chip').first().waitFor();
    const searches = await page.locator('#refine input[type="search"]').evaluateAll((inputs) => inputs.map((i) => i.placeholder));
    assert.deepEqual(searches, ['Find a species, artist, style or other tag…'], 'one box finds tags');
    assert.equal(await page.locator('#refine').getByRole('heading', { name: 'Filter by tags' }).count(), 0, 'no second tag panel');

    const summary = page.locator('#all-filters > summary');
    await summary.scrollIntoViewIfNeeded();
    const place = await page.evaluate(() => {
      const refine = document.querySelector('#refine');
      const s = document.querySelector('#all-filters > summary').getBoundingClientRect();
      const column = refine.getBoundingClientRect();
      const bar = document.querySelector('.topbar').getBoundingClientRect();
      const hit = document.elementFromPoint(s.left + 8, s.top + s.height / 2);
      return {
        scrolled: refine.scrollTop, height: innerHeight,
        whole: s.top >= Math.max(column.top, bar.bottom) && s.bottom <= Math.min(column.bottom, innerHeight),
        hit: hit?.closest('summary')?.textContent ?? hit?.tagName,
      };
    });
    assert.equal(place.whole, true, `the heading is not cut: ${JSON.stringify(place)}`);
    assert.equal(place.hit, 'All filters · artist, dates, places, approval…');
    assert.ok(place.scrolled < 2 * place.height, `reached within two window heights of the column: ${place.scrolled}`);
    await summary.click();
    await page.locator('#filter-form select[name="status"]').waitFor();

    // With a few results the page scrolled to its end still shows the column's heading whole.
    await page.locator('#search-input').fill('beetle');
    await page.locator('#search-input').press('Enter');
    await page.waitForFunction(() => document.querySelectorAll('#results .card').length <= 3
      && document.querySelector('#results').getAttribute('aria-busy') === 'false');
    await page.locator('#main').evaluate((main) => { main.scrollTop = main.scrollHeight; });
    await page.locator('#refine').evaluate((refine) => { refine.scrollTop = 0; });
    const title = await page.evaluate(() => {
      const column = document.querySelector('#refine').getBoundingClientRect();
      const r = document.querySelector('#refine-title').getBoundingClientRect();
      const hit = document.elementFromPoint(r.left + 4, r.top + 2);
      return {
        top: column.top, bottom: column.bottom, height: innerHeight,
        bar: document.querySelector('.topbar').getBoundingClientRect().bottom, clear: hit?.id === 'refine-title',
      };
    });
    assert.ok(title.top >= title.bar && title.bottom <= title.height && title.clear, `the column and "Refine" are clear of the top bar: ${JSON.stringify(title)}`);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('the large viewer fits: picture, controls and the whole filmstrip in view without scrolling', { timeout: 45000 }, async () => {
    const { context, page, errors } = await open();
    await page.locator('#results .card .card-open').nth(6).focus();
    await page.keyboard.press(' ');
    const dialog = page.locator('dialog[data-dialog="viewer"]');
    await dialog.locator('.filmstrip-item').nth(12).waitFor();
    const fit = await dialog.evaluate((d) => {
      const body = d.querySelector('.dialog-body');
      const tiles = [...d.querySelectorAll('.filmstrip-item')].map((tile) => {
        const r = tile.getBoundingClientRect();
        const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
        return r.top >= 0 && r.bottom <= innerHeight && r.right <= innerWidth && (hit === tile || tile.contains(hit));
      });
      return {
        tiles,
        scrolls: body.scrollHeight > body.clientHeight + 1,
        stage: d.querySelector('.viewer-stage').getBoundingClientRect().height,
        controls: d.querySelector('.viewer-controls').getBoundingClientRect().bottom <= innerHeight,
      };
    });
    assert.deepEqual(fit.tiles, Array(13).fill(true), 'five before, the current one and seven after, each in view and clickable');
    assert.equal(fit.scrolls, false, 'nothing of the viewer lies below its fold');
    assert.equal(fit.controls, true);
    assert.ok(fit.stage >= 160, `the picture keeps its room: ${fit.stage}`);
    // A tile takes a click where it is drawn.
    const last = dialog.locator('.filmstrip-item').last();
    const name = await last.getAttribute('aria-label');
    await last.click();
    await page.waitForFunction((n) => document.querySelector('.filmstrip-item[aria-current="true"]')?.getAttribute('aria-label') === n, name);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('small things line up: workspace names whole, the selection count with its buttons, the workspace heading below the top bar, work types by name, dates in one format',
    { timeout: 60000 }, async () => {
      const { context, page, errors } = await open();
      // The middle of a text line, measured on the text itself rather than on its box.
      const textMiddle = (selector) => page.evaluate((sel) => {
        const e = document.querySelector(sel);
        const range = document.createRange();
        range.selectNodeContents(e);
        const r = range.getBoundingClientRect();
        return r.top + r.height / 2;
      }, selector);
      // Every workspace's name shows whole.
      const cut = await page.locator('#workspace-rail button:not([hidden])')
        .evaluateAll((buttons) => buttons.filter((b) => b.scrollWidth > b.clientWidth).map((b) => b.textContent.trim()));
      assert.deepEqual(cut, []);

      for (let i = 0; i < 3; i++) await page.locator('#results .card .card-check').nth(i).check();
      assert.equal(await page.locator('#selection-count').textContent(), '3 selected');
      const label = await textMiddle('#selection-count');
      for (const button of ['#select-loaded', '#edit-selected']) {
        const middle = await textMiddle(button);
        assert.ok(Math.abs(label - middle) <= 1.5, `"3 selected" at ${label}, ${button} at ${middle}`);
      }

      // Dates in the inspector read as everywhere else.
      await page.locator('#results .card .card-open').nth(7).click();
      const facts = page.locator('#inspector .facts');
      await facts.waitFor();
      const dates = await facts.locator('dt').evaluateAll((dts) => dts
        .filter((dt) => ['Modified', 'Captured'].includes(dt.textContent)).map((dt) => dt.nextElementSibling.textContent));
      assert.ok(dates.length >= 1, 'the asset shows a date');
      for (const date of dates) assert.match(date, /^[A-Z][a-z]{2} \d{1,2}, \d{4}$/);

      // The Tag workspace, opened with the results scrolled: its heading is below the top bar.
      await page.locator('#main').evaluate((main) => { main.scrollTop = 120; });
      await page.locator('#workspace-rail [data-workspace="tag"]').click();
      const panel = page.locator('dialog.in-column[data-dialog="record"]');
      await panel.locator('#record-kind').waitFor();
      const heading = await page.evaluate(() => {
        const title = document.querySelector('#workspace-title');
        const r = title.getBoundingClientRect();
        const hit = document.elementFromPoint(r.left + 4, r.top + 2);
        return { text: title.textContent, top: r.top, bar: document.querySelector('.topbar').getBoundingClientRect().bottom, clear: hit === title || title.contains(hit) };
      });
      assert.equal(heading.text, 'Tag');
      assert.ok(heading.top >= heading.bar && heading.clear, `the heading is clear of the top bar: ${JSON.stringify(heading)}`);

      // The work type menu names the types, as the filters and the editor do.
      const kinds = await panel.locator('#record-kind option').allTextContents();
      assert.equal(kinds[5], 'Advertisement');
      assert.deepEqual(kinds.filter((k) => /^\d/.test(k)), []);
      assert.deepEqual(errors, []);
      await context.close();
    });

  test('every dialog fits the window, its main action in view and clickable', { timeout: 300000 }, async () => {
    const { context, page, errors } = await open();
    const faults = {};
    let dialogs = 0;
    for (const [name, open] of VIEWS) {
      try {
        await open(page);
        const fit = await dialogFit(page);
        if (fit) dialogs += 1;
        if (!fitsWindow(fit)) faults[name] = fit;
      } catch (err) {
        faults[name] = `could not be shown: ${String(err.message).split('\n')[0]}`;
      }
      await backToFind(page);
    }
    assert.ok(dialogs >= 10, `the dialogs were shown: ${dialogs}`);
    assert.deepEqual(faults, {});
    assert.deepEqual(errors, []);
    await context.close();
  });
});

/**
 * The topmost open dialog's main action: the primary button of its action row, else the row's last
 * button, else its close button; with whether the dialog lies inside the window and the action is
 * in view and the element under its middle.
 */
function measureDialog() {
  const dialogs = [...document.querySelectorAll('dialog[open]')];
  const dialog = dialogs[dialogs.length - 1];
  if (!dialog) return null;
  const actions = dialog.querySelector('.dialog-actions');
  const action = actions?.querySelector('.button.primary:not([hidden])') || actions?.querySelector('button:last-of-type')
    || dialog.querySelector('.dialog-close');
  const box = (e) => { const r = e.getBoundingClientRect(); return { left: r.left, top: r.top, right: r.right, bottom: r.bottom }; };
  const d = box(dialog);
  const a = box(action);
  const hit = document.elementFromPoint((a.left + a.right) / 2, (a.top + a.bottom) / 2);
  return {
    action: action.textContent.trim() || action.getAttribute('aria-label'),
    inColumn: dialog.classList.contains('in-column'),
    dialogInside: d.top >= 0 && d.left >= 0 && d.bottom <= innerHeight + 0.5 && d.right <= innerWidth + 0.5,
    actionInside: a.top >= 0 && a.left >= 0 && a.bottom <= innerHeight && a.right <= innerWidth,
    clickable: hit === action || action.contains(hit),
    dialog: d, box: a,
  };
}

/** A workspace's panel lies in the main column, which scrolls; a window must fit. No dialog fits too. */
const fitsWindow = (fit) => !fit || ((fit.inColumn || fit.dialogInside) && fit.actionInside && fit.clickable);

/**
 * The topmost dialog's fit once it has settled: a dialog that draws in steps, or a message that
 * passes over it, gets a few seconds to come right before its last measure counts.
 */
async function dialogFit(page) {
  await page.waitForFunction(`(${fitsWindow})((${measureDialog})())`, null, { timeout: 5000 }).catch(() => {});
  return page.evaluate(measureDialog);
}
