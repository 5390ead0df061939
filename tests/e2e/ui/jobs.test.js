// The person's own export jobs: the top bar's counter follows them at once, a new job comes into
// view with its progress, and a finished one is announced wherever the person is.

import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { useStack, openLibrary, settled, storePersonal } from './harness.js';

describe('export jobs', () => {
  const { stack, browser } = useStack({ records: 40 });

  test('"Create preview ZIP" counts the new job in the top bar at once and shows it; cancelling counts it out',
    { timeout: 60000 }, async () => {
      const answer = await (await fetch(`${stack.vaultUrl}/api/catalog?limit=6&visual=true`)).json();
      await storePersonal(stack.vaultUrl, { basket: answer.assets.map((a) => a.id) });
      // Jobs stay queued, so the counter has something to count.
      await stack.control('exports', { hold: true });
      const { context, page, errors } = await openLibrary(browser, stack.url, { width: 1024, height: 700 });
      try {
        await settled(page);
        await page.waitForFunction(() => document.querySelector('#jobs-count').textContent === '0');
        await page.locator('[data-workspace="deliver"]').click();
        const dialog = page.locator('dialog[data-dialog="basket"]');
        await dialog.locator('.basket-jobs h3').waitFor();
        await dialog.getByRole('button', { name: 'Create preview ZIP' }).click();
        const job = dialog.locator('.job-list li').first();
        await job.waitFor();
        // Well before the counter's own next look, half a minute away.
        await page.waitForFunction(() => document.querySelector('#jobs-count').textContent === '1', undefined, { timeout: 10000 });
        const inView = await job.evaluate((li) => {
          const r = li.getBoundingClientRect();
          return r.top >= 0 && r.top < innerHeight;
        });
        assert.equal(inView, true, 'the new job is in view');

        await job.getByRole('button', { name: 'Cancel export' }).click();
        await page.waitForFunction(() => document.querySelector('#jobs-count').textContent === '0', undefined, { timeout: 10000 });
      } finally {
        await stack.control('exports', { hold: false });
      }
      assert.deepEqual(errors, []);
      await context.close();
    });

  test('a job that finishes while the person is in Find is counted out and announced on the message line', { timeout: 60000 }, async () => {
    const answer = await (await fetch(`${stack.vaultUrl}/api/catalog?limit=2&visual=true`)).json();
    await storePersonal(stack.vaultUrl, { basket: answer.assets.map((a) => a.id) });
    await stack.control('exports', { hold: true });
    const { context, page, errors } = await openLibrary(browser, stack.url);
    try {
      await settled(page);
      await page.locator('[data-workspace="deliver"]').click();
      const dialog = page.locator('dialog[data-dialog="basket"]');
      await dialog.locator('.basket-jobs h3').waitFor();
      await dialog.getByRole('button', { name: 'Create originals ZIP' }).click();
      await page.waitForFunction(() => document.querySelector('#jobs-count').textContent === '1', undefined, { timeout: 10000 });
      await page.locator('[data-workspace="find"]').click();
      await dialog.waitFor({ state: 'detached' });
    } finally {
      await stack.control('exports', { hold: false });
    }
    // Well before the counter's half-minute look.
    await page.waitForFunction(() => document.querySelector('#jobs-count').textContent === '0', undefined, { timeout: 10000 });
    await page.locator('#toast .toast-text')
      .getByText('Export ready (2 images · Originals). Download it from Deliver.', { exact: true }).waitFor({ timeout: 5000 });
    assert.deepEqual(errors, []);
    await context.close();
  });
});
