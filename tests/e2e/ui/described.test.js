// The page against a vault server that sends exactly the described answers, none of the
// development server's extras: saved-search management and the retirement of a near duplicate.

import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { useStack, openLibrary } from './harness.js';
import { proxyForDescribedVault, retireFromPlan } from './described_vault.js';

describe('against a vault that sends only the described answers', () => {
  const { stack, browser } = useStack({ records: 60 });
  let described;
  before(async () => {
    described = await proxyForDescribedVault(stack);
    // The first request starts the picture-hash scan; wait until similar pairs are found.
    const deadline = Date.now() + 90000;
    for (;;) {
      const near = await (await fetch(`${stack.vaultUrl}/api/duplicates/near?offset=0&reviewed=false`)).json();
      if (!near.scanning && near.pairs?.length) break;
      if (Date.now() > deadline) throw new Error(`no similar pairs were found: ${JSON.stringify(near).slice(0, 300)}`);
      await new Promise((resolve) => setTimeout(resolve, 300));
    }
  });
  after(async () => {
    await described?.stop();
  });

  test('"Manage saved searches" shows a rename from the reloaded results, here and in the sidebar', { timeout: 45000 }, async () => {
    const { context, page, errors } = await openLibrary(browser, described.url);
    const sidebar = page.locator('#saved-search-list');
    await sidebar.getByRole('button', { name: 'Waiting for review' }).waitFor();
    await page.locator('#saved-searches [data-command="openSavedSearches"]').click();
    const dialog = page.locator('dialog[data-dialog="saved-searches"]');
    const name = dialog.locator('input[aria-label="Name of Waiting for review"]');
    await name.fill('Awaiting a reviewer');
    await name.press('Enter');
    await dialog.locator('input[aria-label="Name of Awaiting a reviewer"]').waitFor();
    assert.equal(await dialog.getByText('No saved searches yet.').count(), 0);
    await sidebar.getByRole('button', { name: 'Awaiting a reviewer' }).waitFor();

    const row = dialog.locator('form.curation-row').filter({ has: page.locator('input[aria-label="Name of Awaiting a reviewer"]') });
    await row.getByRole('button', { name: 'Delete' }).click();
    await dialog.locator('[data-deleted]').filter({ hasText: 'Awaiting a reviewer' }).waitFor();
    await dialog.locator('[data-deleted]').filter({ hasText: 'Awaiting a reviewer' }).getByRole('button', { name: 'Restore' }).click();
    await dialog.locator('input[aria-label="Name of Awaiting a reviewer"]').waitFor();
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('a retirement plan names its two files from their places in the plan; the operation counts its files', { timeout: 60000 }, async () => {
    const { context, page, errors } = await openLibrary(browser, described.url);
    await page.locator('#workspace-rail [data-workspace="clean"]').click();
    const dialog = page.locator('#workspace-dialogs dialog[data-dialog="duplicates"]');
    await dialog.getByRole('tab', { name: 'Near duplicates' }).click();
    const pair = dialog.locator('.dup-pair').first();
    await pair.getByRole('button', { name: 'Retire right source…' }).click();
    const plan = pair.locator('.dup-plan');
    await plan.waitFor();
    assert.deepEqual(await plan.locator('h4').allTextContents(), ['Move to recoverable storage', 'Retain in its working folder']);
    for (const line of await plan.locator('.dup-plan-file .muted').allTextContents()) {
      assert.match(line, /^[A-Z]+ · \d+(\.\d)? (B|KB|MB)$/, 'format and size, and no empty note');
    }
    await retireFromPlan(page, dialog, plan);
    assert.deepEqual(errors, []);
    await context.close();
  });
});
