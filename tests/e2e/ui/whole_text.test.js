import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { useStack, openLibrary } from './harness.js';
import { backToFind } from './page_views.js';

/**
 * Every text on show that is cut: a text whose box is narrower than the text and hides the rest
 * (overflow hidden or an ellipsis), a text that a container with hidden overflow cuts, and the
 * placeholder or chosen option of a field wider than the field. A text cut to one line is whole
 * when its element (or the control it is in) holds the whole text as its tooltip.
 */
function cutTexts() {
  const faults = [];
  const clean = (text) => String(text || '').replace(/\s+/g, ' ').trim();
  const shown = (e) => {
    if (e.closest('[hidden]')) return false;
    const style = getComputedStyle(e);
    if (style.visibility !== 'visible' || Number(style.opacity) === 0) return false;
    const r = e.getBoundingClientRect();
    // Text kept for screen readers only is a 1-pixel box.
    return r.width > 2 && r.height > 2;
  };
  const tooltipHolds = (e, text) => {
    for (let node = e; node && node !== document.body; node = node.parentElement) {
      const title = node.getAttribute('title');
      if (title && clean(title).includes(text)) return true;
      if (node.matches('button, a, label, [role="option"], .card-body > *')) break;
    }
    return false;
  };
  const clips = (style) => ['hidden', 'clip'].includes(style.overflowX) || ['hidden', 'clip'].includes(style.overflowY);
  const canvas = document.createElement('canvas').getContext('2d');
  const textWidth = (text, style) => {
    canvas.font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
    return canvas.measureText(text).width;
  };
  const name = (e) => `${e.tagName.toLowerCase()}${e.id ? `#${e.id}` : ''}${e.classList.length ? `.${[...e.classList].join('.')}` : ''}`;

  for (const e of document.querySelectorAll('body *')) {
    if (!(e instanceof HTMLElement) || ['SCRIPT', 'STYLE', 'TEMPLATE', 'OPTION', 'svg'].includes(e.tagName) || !shown(e)) continue;
    const style = getComputedStyle(e);
    if (e instanceof HTMLInputElement || e instanceof HTMLSelectElement) {
      let text = '';
      let room = e.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
      if (e instanceof HTMLSelectElement) {
        text = clean(e.selectedOptions[0]?.textContent);
        // The menu's arrow takes the right end of the box.
        room -= 20;
      } else if (!e.value && e.placeholder && !['checkbox', 'radio', 'range'].includes(e.type)) {
        const placeholder = getComputedStyle(e, '::placeholder');
        if (placeholder.color !== 'rgba(0, 0, 0, 0)') text = e.placeholder;
        if (e.type === 'search') room -= 16;
      }
      if (text && textWidth(text, style) > room + 1) faults.push(`${name(e)}: "${text}"`);
      continue;
    }
    const own = clean([...e.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE).map((n) => n.textContent).join(' '));
    if (!own) continue;
    const text = clean(e.textContent);
    if (clips(style) && (e.scrollWidth > e.clientWidth + 1 || e.scrollHeight > e.clientHeight + 1)) {
      if (!tooltipHolds(e, text)) faults.push(`${name(e)}: "${text}"`);
      continue;
    }
    // Cut by a container: the text runs past a box that hides what overflows it.
    const range = document.createRange();
    range.selectNodeContents(e);
    const t = range.getBoundingClientRect();
    // (A box that scrolls on an axis does not cut on it: what runs past it is scrolled to.)
    const hides = (value) => value === 'hidden' || value === 'clip';
    for (let box = e.parentElement; box && box !== document.body; box = box.parentElement) {
      const s = getComputedStyle(box);
      if (!hides(s.overflowX) && !hides(s.overflowY)) continue;
      const b = box.getBoundingClientRect();
      const across = hides(s.overflowX) && (t.left < b.left - 1 || t.right > b.right + 1);
      const down = hides(s.overflowY) && (t.top < b.top - 1 || t.bottom > b.bottom + 1);
      if ((across || down) && !tooltipHolds(e, text)) faults.push(`${name(e)} cut by ${name(box)}: "${text}"`);
      if (across || down) break;
    }
  }
  return faults;
}

/** The main views, each from the results. */
const VIEWS = [
  ['results', async () => {}],
  ['results with Refine', async (page) => {
    await page.locator('#refine-toggle').click();
    await page.locator('#tag-picker .tag-chip').first().waitFor();
  }],
  ['inspector', async (page) => {
    await page.locator('#results .card .card-open').first().click();
    await page.locator('#inspector').getByRole('button', { name: 'Describe / tag this image' }).waitFor();
  }],
  ['list view', async (page) => {
    await page.locator('#gallery-views [data-gallery-view="list"]').click();
    await page.waitForFunction(() => document.querySelector('#results')?.dataset.view === 'list');
  }],
  ['Tag', async (page) => {
    await page.locator('#workspace-rail [data-workspace="tag"]').click();
    await page.locator('dialog.in-column .record-section').first().waitFor();
  }],
  ['Deliver', async (page) => {
    await page.locator('#workspace-rail [data-workspace="deliver"]').click();
    await page.locator('dialog.in-column').waitFor();
  }],
  ['Clean up', async (page) => {
    await page.locator('#workspace-rail [data-workspace="clean"]').click();
    await page.waitForFunction(() => document.querySelector('dialog.in-column [role="tabpanel"]')?.childElementCount > 0
      && !document.querySelector('dialog.in-column [aria-busy="true"]'));
  }],
  ['Collections', async (page) => {
    await page.locator('#workspace-rail [data-workspace="collections"]').click();
    await page.waitForFunction(() => document.body.dataset.workspace === 'collections');
  }],
];

describe('whole text', () => {
  const { stack, browser } = useStack({ records: 60 });

  test('no text on show is cut, in the main views, at 1024 × 700 and 1440 × 900, in both themes', { timeout: 300000 }, async () => {
    const found = {};
    for (const [width, height] of [[1024, 700], [1440, 900]]) {
      const { context, page, errors } = await openLibrary(browser, stack.url, { width, height });
      for (const scheme of ['dark', 'light']) {
        await page.emulateMedia({ colorScheme: scheme, reducedMotion: 'reduce' });
        await page.waitForFunction((s) => document.documentElement.dataset.theme === s, scheme);
        for (const [view, open] of VIEWS) {
          try {
            await open(page);
            const cut = await page.evaluate(cutTexts);
            if (cut.length) found[`${view} · ${width} × ${height} · ${scheme}`] = cut;
          } catch (err) {
            found[`${view} · ${width} × ${height} · ${scheme}`] = `could not be shown: ${String(err.message).split('\n')[0]}`;
          }
          await backToFind(page);
          if (view === 'results with Refine' || view === 'list view') {
            // Back to the stored layout's defaults for the next view.
            if (await page.locator('#refine-toggle').getAttribute('aria-expanded') === 'true') await page.locator('#refine-toggle').click();
            await page.locator('#gallery-views [data-gallery-view="mosaic"]').click();
          }
        }
      }
      assert.deepEqual(errors, []);
      await context.close();
    }
    assert.deepEqual(found, {});
  });
});
