import { describe, test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, mkdir, writeFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { useStack, openLibrary, openLibraryAs, axeViolations } from './harness.js';

// A 3 × 2 PNG.
const PNG = Buffer.from('89504e470d0a1a0a0000000d4948445200000003000000020802000000121' +
  '6f14d0000001049444154789c6338916204410c70160055a00835aedbca190000000049454e44ae426082', 'hex');

/** Folder trees on disk for the server to browse. */
async function makeTree(files) {
  const dir = await mkdtemp(path.join(tmpdir(), 'zavo-folders-e2e-'));
  for (const [name, bytes] of Object.entries(files)) {
    await mkdir(path.dirname(path.join(dir, name)), { recursive: true });
    await writeFile(path.join(dir, name), bytes);
  }
  return dir;
}

/** Opens the page and chooses the Folders workspace. */
async function openFolders(browser, url, init) {
  const opened = await openLibrary(browser, url);
  if (init) await opened.page.evaluate(init);
  await opened.page.locator('#workspace-rail [data-workspace="folders"]').click();
  return opened;
}

/** Counts the page's listing requests. */
function watchListings(page) {
  const seen = [];
  page.on('request', (request) => {
    const url = new URL(request.url());
    if (url.pathname === '/api/fs/list') seen.push(url.searchParams.get('path'));
  });
  return seen;
}

describe('folders workspace with one root', () => {
  let tree;
  let root;
  const { stack, browser } = useStack(async () => {
    tree = await makeTree({
      'art/cover.png': PNG, 'art/notes.txt': 'notes', 'art/Sketches/one.png': PNG, 'art/Sketches/two.png': PNG,
      'art/Sketches/Deeper/three.png': PNG, 'art/Empty/.keep': '',
    });
    root = path.join(tree, 'art');
    return { records: 40, env: { ZAVO_BROWSE_ROOTS: root } };
  });
  after(async () => {
    if (tree) await rm(tree, { recursive: true, force: true });
  });

  test('the only root opens at once with its breadcrumb, item count and load time; the library steps aside',
    { timeout: 30000 }, async () => {
      const { context, page, errors } = await openFolders(browser, stack.url);
      const section = page.locator('#folders-workspace');
      await section.locator('.folders-tile').first().waitFor();
      assert.deepEqual(await section.locator('.folders-crumb').allTextContents(), ['Folders', 'art']);
      assert.match(await section.locator('.folders-meta').textContent(), /^4 items · \d+ ms$/);
      assert.deepEqual(await section.locator('.folders-tile .folders-name').allTextContents(),
        ['Empty', 'Sketches', 'cover.png', 'notes.txt']);
      // The picture has its preview, the text file a dot.
      await section.locator('.folders-tile.is-file').first().locator('img').evaluate(
        (img) => img.complete && img.naturalWidth > 0 ? null : new Promise((resolve) => img.addEventListener('load', resolve)));
      assert.equal(await section.locator('.folders-tile.is-file').nth(1).locator('.folders-dot').count(), 1);
      assert.equal(await page.locator('#results').isVisible(), false);
      assert.equal(await page.locator('#search-input').isVisible(), false);
      assert.deepEqual(await axeViolations(page), [], 'folder listing');

      await section.locator('.folders-tile', { hasText: 'Empty' }).click();
      await section.getByText('This folder is empty.').waitFor();

      await page.locator('#workspace-rail [data-workspace="find"]').click();
      assert.equal(await section.isVisible(), false);
      assert.equal(await page.locator('#results').isVisible(), true);
      assert.deepEqual(errors, []);
      await context.close();
    });

  test('a folder opened again shows its first listing without a new request, even after files changed',
    { timeout: 30000 }, async () => {
      const { context, page, errors } = await openFolders(browser, stack.url);
      const section = page.locator('#folders-workspace');
      // Count from the moment the root's own listing is shown: only Sketches is fetched after it.
      await section.locator('.folders-tile', { hasText: 'Sketches' }).waitFor();
      const requests = watchListings(page);
      await section.locator('.folders-tile', { hasText: 'Sketches' }).click();
      await section.locator('.folders-crumb', { hasText: 'Sketches' }).waitFor();
      await section.locator('.folders-tile', { hasText: 'one.png' }).waitFor();
      const first = await section.locator('.folders-meta').textContent();
      await writeFile(path.join(root, 'Sketches', 'added-later.png'), PNG);

      await section.locator('.folders-crumb', { hasText: 'art' }).click();
      await section.locator('.folders-tile', { hasText: 'cover.png' }).waitFor();
      await section.locator('.folders-tile', { hasText: 'Sketches' }).click();
      await section.locator('.folders-tile', { hasText: 'one.png' }).waitFor();
      assert.equal(await section.locator('.folders-meta').textContent(), first);
      assert.equal(await section.locator('.folders-tile', { hasText: 'added-later.png' }).count(), 0);
      assert.deepEqual(requests, [path.join(root, 'Sketches')]);

      // The mosaic or list choice is remembered for the next visit.
      await section.getByRole('button', { name: 'List' }).click();
      await section.locator('.folders-list tr.is-file', { hasText: 'one.png' }).waitFor();
      assert.deepEqual(await axeViolations(page), [], 'list view');
      assert.match(await section.locator('.folders-list tr', { hasText: 'one.png' }).textContent(), /73 B/);
      assert.equal(await page.evaluate(() => localStorage.getItem('folders-view')), 'list');
      await page.reload();
      await page.waitForSelector('body:not(.loading)');
      await page.locator('#workspace-rail [data-workspace="folders"]').click();
      await section.locator('.folders-list').waitFor();
      await section.getByRole('button', { name: 'Mosaic' }).click();
      assert.deepEqual(errors, []);
      await context.close();
    });

  test("Backspace climbs to the parent inside the root and from the root's top to the list of roots",
    { timeout: 30000 }, async () => {
      const { context, page, errors } = await openFolders(browser, stack.url);
      const section = page.locator('#folders-workspace');
      await section.locator('.folders-tile', { hasText: 'Sketches' }).click();
      await section.locator('.folders-tile', { hasText: 'Deeper' }).click();
      await section.locator('.folders-tile', { hasText: 'three.png' }).waitFor();
      assert.deepEqual(await section.locator('.folders-crumb').allTextContents(), ['Folders', 'art', 'Sketches', 'Deeper']);

      await page.keyboard.press('Backspace');
      await section.locator('.folders-tile', { hasText: 'one.png' }).waitFor();
      await page.keyboard.press('Backspace');
      await section.locator('.folders-tile', { hasText: 'cover.png' }).waitFor();
      await page.keyboard.press('Backspace');
      await section.locator('.folders-root').waitFor();
      assert.equal(await section.locator('.folders-meta').textContent(), '1 root');
      assert.equal(await section.locator('.folders-root-path').textContent(), root);
      assert.deepEqual(await section.locator('.folders-crumb').allTextContents(), ['Folders']);
      assert.deepEqual(errors, []);
      await context.close();
    });

  test('clicking a file brings it into the catalog and opens its image record; desktop errors show on the line',
    { timeout: 30000 }, async () => {
      const { context, page, errors } = await openFolders(browser, stack.url);
      const section = page.locator('#folders-workspace');
      await section.locator('.folders-tile', { hasText: 'cover.png' }).click();
      const record = page.locator('dialog[data-dialog="record"]');
      await record.locator('.record-section').first().waitFor();
      assert.match(await record.textContent(), /cover/);
      await record.locator('.dialog-close').click();

      // In a plain browser the desktop actions explain themselves on the folder browser's line.
      await section.locator('.folders-tile', { hasText: 'notes.txt' }).click({ button: 'right' });
      const menu = section.locator('.folders-menu');
      assert.deepEqual(await menu.getByRole('menuitem').allTextContents(), ['Open', 'Reveal in Finder']);
      await menu.getByRole('menuitem', { name: 'Reveal in Finder' }).click();
      assert.equal(await section.locator('.folders-error').textContent(),
        'Desktop actions are only available in the Zavo Rader app.');
      assert.equal(await menu.isVisible(), false);
      assert.deepEqual(errors, []);
      await context.close();
    });

  test('a slow double-click opens the file and never tags it', { timeout: 30000 }, async () => {
    const init = () => {
      window.invoked = [];
      window.zavoDesktop = { invoke: async (command, args) => { window.invoked.push({ command, args }); return null; } };
    };
    const { context, page, errors } = await openFolders(browser, stack.url, init);
    const ingests = [];
    page.on('request', (request) => { if (new URL(request.url()).pathname === '/api/fs/ingest') ingests.push(request.url()); });
    const section = page.locator('#folders-workspace');
    const file = section.locator('.folders-tile', { hasText: 'cover.png' }).locator('.folders-open');
    await file.waitFor();
    const box = await file.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down({ clickCount: 1 });
    await page.mouse.up({ clickCount: 1 });
    // The second press comes late, yet within the system's double-click time: the browser counts it as the second click.
    await page.waitForTimeout(400);
    await page.mouse.down({ clickCount: 2 });
    await page.mouse.up({ clickCount: 2 });
    await page.waitForFunction(() => window.invoked.length === 1);
    assert.deepEqual(await page.evaluate(() => window.invoked), [{ command: 'open_file', args: { path: path.join(root, 'cover.png') } }],
      'opened once');
    assert.deepEqual(ingests, [], 'nothing was brought into the catalog');
    assert.equal(await page.locator('dialog[data-dialog="record"]').count(), 0);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('a viewer reads before pressing that bringing files in needs another role: no "Tag selected", a click tags nothing',
    { timeout: 30000 }, async () => {
      const { context, page, errors } = await openLibraryAs(browser, stack.url, 'u-noor');
      const ingests = [];
      page.on('request', (request) => { if (new URL(request.url()).pathname === '/api/fs/ingest') ingests.push(request.url()); });
      await page.locator('#workspace-rail [data-workspace="folders"]').click();
      const section = page.locator('#folders-workspace');
      await section.getByText('You can browse, open and reveal files here. Bringing files into the catalog to tag them needs a contributor, reviewer or librarian role.').waitFor();
      await section.locator('.folders-tile', { hasText: 'cover.png' }).locator('.folders-check').check();
      assert.equal(await section.locator('.folders-selected').textContent(), '1 selected');
      assert.equal(await section.getByRole('button', { name: 'Tag selected' }).isVisible(), false);
      await section.locator('.folders-tile', { hasText: 'cover.png' }).locator('.folders-open').press('Enter');
      await section.locator('.folders-tile', { hasText: 'notes.txt' }).locator('.folders-open').click();
      await section.locator('.folders-tile', { hasText: 'Sketches' }).click();
      await section.locator('.folders-tile', { hasText: 'one.png' }).waitFor();
      assert.deepEqual(ingests, []);
      assert.equal(await section.locator('.folders-error').isVisible(), false, 'no failure after a press');
      assert.deepEqual(errors, []);
      await context.close();
    });
});

describe('folders workspace with several roots', () => {
  let tree;
  const { stack, browser } = useStack(async () => {
    tree = await makeTree({ 'first/a.png': PNG, 'first/b.png': PNG, 'first/c.txt': 'c', 'second/d.png': PNG });
    return { records: 40, env: { ZAVO_BROWSE_ROOTS: `${path.join(tree, 'first')}:${path.join(tree, 'second')}` } };
  });
  after(async () => {
    if (tree) await rm(tree, { recursive: true, force: true });
  });

  test('the roots are listed; tagging several files keeps the batch, and a double-click opens the file',
    { timeout: 30000 }, async () => {
      // A stand-in for the desktop client's command bridge that records what it is asked.
      const init = () => {
        window.invoked = [];
        window.zavoDesktop = {
          invoke: async (command, args) => {
            window.invoked.push({ command, args });
            if (command === 'reveal_file') throw 'The file is not on the mounted share.';
            return null;
          },
        };
      };
      const { context, page, errors } = await openFolders(browser, stack.url, init);
      const section = page.locator('#folders-workspace');
      await section.locator('.folders-root').first().waitFor();
      assert.equal(await section.locator('.folders-meta').textContent(), '2 roots');
      assert.deepEqual(await section.locator('.folders-root-name').allTextContents(), ['first', 'second']);
      assert.deepEqual(await axeViolations(page), [], 'list of roots');
      await section.locator('.folders-root', { hasText: 'first' }).click();
      await section.locator('.folders-tile', { hasText: 'a.png' }).waitFor();

      await section.locator('.folders-tile', { hasText: 'a.png' }).locator('.folders-check').check();
      await section.locator('.folders-tile', { hasText: 'b.png' }).locator('.folders-check').check();
      assert.equal(await section.locator('.folders-selected').textContent(), '2 selected');
      await section.getByRole('button', { name: 'Tag selected' }).click();
      await page.locator('#toast').getByText('2 assets ingested. Switch to Find and bulk-edit.').waitFor();
      const batch = JSON.parse(await page.evaluate(() => sessionStorage.getItem('folders-last-batch')));
      assert.equal(batch.length, 2);
      assert.ok(batch.every((id) => typeof id === 'string' && id));

      await section.locator('.folders-tile', { hasText: 'c.txt' }).dblclick();
      await page.waitForFunction(() => window.invoked.length === 1);
      const [opened] = await page.evaluate(() => window.invoked);
      assert.deepEqual(opened, { command: 'open_file', args: { path: path.join(tree, 'first', 'c.txt') } });
      // A double-click is not a tagging click: no record opens.
      await page.waitForTimeout(400);
      assert.equal(await page.locator('dialog[data-dialog="record"]').count(), 0);

      await page.waitForTimeout(450);  // the file action's cool-down
      await section.locator('.folders-tile', { hasText: 'c.txt' }).click({ button: 'right' });
      await section.locator('.folders-menu').getByRole('menuitem', { name: 'Show in Folder' }).click();
      await section.locator('.folders-error').getByText('The file is not on the mounted share.').waitFor();
      // Backspace at the top of one of several roots lists them again.
      await page.keyboard.press('Backspace');
      await section.locator('.folders-root').first().waitFor();
      assert.deepEqual(errors, []);
      await context.close();
    });
});
