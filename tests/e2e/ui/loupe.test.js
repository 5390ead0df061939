import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { useStack, openLibrary } from './harness.js';

/** Opens the large viewer on the first loaded card and waits for its picture. */
async function openViewer(page) {
  await page.locator('#results .card .card-open').first().click();
  await page.locator('#inspector .large-preview').click();
  const dialog = page.locator('dialog[data-dialog="viewer"]');
  await dialog.waitFor();
  return dialog;
}

/** The viewer's zoom as its control shows it. */
const zoomOf = (page) => page.evaluate(() => Number(document.querySelector('#viewer-zoom').value));

/** The picture's box on screen and the pane's, as the person sees them. */
const boxes = (page) => page.evaluate(() => {
  const pane = document.querySelector('dialog[data-dialog="viewer"] .zoom-pane');
  const img = pane.querySelector('img');
  const box = (e) => { const r = e.getBoundingClientRect(); return { x: r.left, y: r.top, width: r.width, height: r.height }; };
  return { pane: box(pane), img: box(img) };
});

/** Where a screen point falls on the picture, as fractions of its width and height. */
function onPicture(img, x, y) {
  return { fx: (x - img.x) / img.width, fy: (y - img.y) / img.height };
}

describe('the large viewer as a loupe', () => {
  const { stack, browser } = useStack({ records: 30 });

  test('a backup preview says in plain words, beside its name, what it is', { timeout: 45000 }, async () => {
    const { context, page, errors } = await openLibrary(browser, stack.url);
    const dialog = await openViewer(page);
    assert.match(await dialog.locator('.viewer-caption').textContent(), / · Backup preview · credits unverified · /);
    await dialog.getByText('A viewing copy the studio service made from the file, not the original; the credits named here have not been checked yet.').waitFor();
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('the wheel zooms at the pointer, keeping the spot under it still, and a drag pans', { timeout: 45000 }, async () => {
    const { context, page, errors } = await openLibrary(browser, stack.url);
    await openViewer(page);
    await page.waitForFunction(() => document.querySelector('dialog[data-dialog="viewer"] .zoom-pane img')?.naturalWidth > 0);
    const { pane } = await boxes(page);

    // Two wheel gestures at two points away from the corner the picture scales from: the second
    // starts from a scrolled, zoomed pane.
    for (const [x, y, delta] of [[pane.x + pane.width * 0.7, pane.y + pane.height * 0.6, -300],
      [pane.x + pane.width * 0.3, pane.y + pane.height * 0.4, -200]]) {
      const before = await zoomOf(page);
      const spot = onPicture((await boxes(page)).img, x, y);
      await page.mouse.move(x, y);
      await page.mouse.wheel(0, delta);
      await page.waitForFunction((z) => Number(document.querySelector('#viewer-zoom').value) > z, before);
      const { img } = await boxes(page);
      const after = onPicture(img, x, y);
      assert.ok(Math.abs(after.fx - spot.fx) * img.width < 2 && Math.abs(after.fy - spot.fy) * img.height < 2,
        `the spot under the pointer stays put: ${JSON.stringify({ spot, after })}`);
    }
    assert.ok((await zoomOf(page)) <= 4, 'the zoom keeps to its range');
    assert.match(await page.locator('dialog[data-dialog="viewer"] output').textContent(), /^\d\.\d×$/);

    // Dragging moves the picture with the pointer (towards the corner the last zoom left room to).
    const start = (await boxes(page)).img;
    const [x, y] = [pane.x + pane.width / 2, pane.y + pane.height / 2];
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x + 60, y + 40, { steps: 3 });
    await page.mouse.move(x + 120, y + 80, { steps: 3 });
    await page.mouse.up();
    const moved = (await boxes(page)).img;
    assert.ok(Math.abs(moved.x - (start.x + 120)) < 2 && Math.abs(moved.y - (start.y + 80)) < 2,
      `the picture follows the drag: ${JSON.stringify({ start, moved })}`);

    // Zooming out by the wheel stops at the fitted picture.
    await page.mouse.wheel(0, 3000);
    await page.waitForFunction(() => document.querySelector('#viewer-zoom').value === '1');
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('double-click and "Z" toggle fit and a closer look, "+" and "−" step, the control follows', { timeout: 45000 }, async () => {
    const { context, page } = await openLibrary(browser, stack.url);
    await openViewer(page);
    await page.waitForFunction(() => document.querySelector('dialog[data-dialog="viewer"] .zoom-pane img')?.naturalWidth > 0);
    const { pane } = await boxes(page);
    const [x, y] = [pane.x + pane.width * 0.75, pane.y + pane.height * 0.25];
    const spot = onPicture((await boxes(page)).img, x, y);
    await page.mouse.dblclick(x, y);
    await page.waitForFunction(() => Number(document.querySelector('#viewer-zoom').value) > 1);
    const { img } = await boxes(page);
    const after = onPicture(img, x, y);
    assert.ok(Math.abs(after.fx - spot.fx) * img.width < 2 && Math.abs(after.fy - spot.fy) * img.height < 2,
      'a double-click zooms in at the pointer');
    await page.mouse.dblclick(x, y);
    await page.waitForFunction(() => document.querySelector('#viewer-zoom').value === '1');

    await page.locator('dialog[data-dialog="viewer"] .viewer-caption').click();
    await page.keyboard.press('z');
    await page.waitForFunction(() => Number(document.querySelector('#viewer-zoom').value) > 1);
    await page.keyboard.press('z');
    await page.waitForFunction(() => document.querySelector('#viewer-zoom').value === '1');
    await page.keyboard.press('+');
    await page.waitForFunction(() => Number(document.querySelector('#viewer-zoom').value) > 1);
    const zoomed = await zoomOf(page);
    await page.keyboard.press('+');
    await page.waitForFunction((z) => Number(document.querySelector('#viewer-zoom').value) > z, zoomed);
    await page.keyboard.press('-');
    await page.keyboard.press('-');
    await page.waitForFunction(() => document.querySelector('#viewer-zoom').value === '1');
    // The control keeps its steps of 0.1 whatever set the zoom.
    assert.equal(await page.locator('#viewer-zoom').getAttribute('step'), '0.1');
    await context.close();
  });

  test('an asset without a picture shows "Preview unavailable" with its format, in the stage and the filmstrip', { timeout: 45000 }, async () => {
    const fresh = await browser.newContext({ viewport: { width: 1280, height: 800 }, serviceWorkers: 'block' });
    const view = await fresh.newPage();
    // The first asset of every result list comes without a picture, as a file the server
    // cannot preview does.
    let format = '';
    await view.route('**/api/catalog?**', async (route) => {
      const response = await route.fetch();
      const body = await response.json();
      const first = body.assets?.[0] || body.items?.[0] || body.results?.[0];
      if (first) {
        first.media = { ...first.media, thumbnail: '', preview: '', thumbnailCached: false };
        format = String((first.files || []).find((f) => f.path)?.format || first.files?.[0]?.format || '').toUpperCase();
      }
      await route.fulfill({ response, json: body });
    });
    await view.goto(stack.url);
    await view.waitForSelector('body:not(.loading) #results .card', { timeout: 15000 });
    const dialog = await openViewer(view);
    assert.ok(format, 'the file has a format');
    const empty = dialog.locator('.zoom-pane .viewer-empty');
    await empty.waitFor();
    assert.match(await empty.textContent(), new RegExp(`${format}.*Preview unavailable`));
    assert.equal(await empty.getAttribute('aria-label'), `Preview unavailable · ${format}`);
    const box = await empty.boundingBox();
    const paneBox = await dialog.locator('.zoom-pane').boundingBox();
    const middle = (b) => [b.x + b.width / 2, b.y + b.height / 2];
    const [ex, ey] = middle(box);
    const [px, py] = middle(paneBox);
    assert.ok(Math.abs(ex - px) < 4 && Math.abs(ey - py) < 4, 'the empty state stands in the middle of the stage');
    const tile = dialog.locator('.filmstrip-item[aria-current="true"]');
    assert.equal(await tile.textContent(), format);
    assert.match(await tile.getAttribute('aria-label'), new RegExp(` · ${format}$`), 'the tile is named with what it shows');
    await fresh.close();
  });
});
