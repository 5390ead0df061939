import { describe, test, before } from 'node:test';
import assert from 'node:assert/strict';
import { useStack, openLibrary, openLibraryAs } from './harness.js';
import { retireFromPlan } from './described_vault.js';

describe('duplicate review and clean-up', () => {
  // Over 100 records: the sample library then holds a group of more than 100 copies.
  const { stack, browser } = useStack({ records: 120 });
  before(async () => {
    // The first request starts the checksum scan; wait until the groups are there with previews.
    const deadline = Date.now() + 90000;
    for (;;) {
      const answer = await (await fetch(`${stack.vaultUrl}/api/duplicates/exact?minimum=3`)).json();
      const ready = !answer.scanning && answer.groups.some((g) => g.copies === 3 && g.preview)
        && answer.groups.some((g) => g.copies > 101 && g.preview);
      if (ready) break;
      if (Date.now() > deadline) throw new Error(`the sample duplicates were not ready: ${JSON.stringify(answer).slice(0, 400)}`);
      await new Promise((resolve) => setTimeout(resolve, 300));
    }
  });

  /** Opens the Clean up workspace (as this sample user, else the default one); its dialog shows in the main column. */
  async function openCleanUp(userId) {
    const opened = userId ? await openLibraryAs(browser, stack.url, userId) : await openLibrary(browser, stack.url);
    await opened.page.locator('#workspace-rail [data-workspace="clean"]').click();
    const dialog = opened.page.locator('#workspace-dialogs dialog[data-dialog="duplicates"]');
    await dialog.locator('.dup-group').first().waitFor();
    return { ...opened, dialog };
  }

  /** The exact group with this many copies. */
  const groupOf = (dialog, copies) => dialog.locator('.dup-group').filter({ has: dialog.page().locator('.dup-heading', { hasText: new RegExp(`^${copies} exact copies`) }) });

  test('with three copies and "keep at least two", two ticks leave removal disabled; 101 ticks disable it too',
    { timeout: 60000 }, async () => {
      const { context, dialog, errors } = await openCleanUp();
      assert.equal(await dialog.locator('.dialog-title').textContent(), 'Duplicate review');
      assert.equal(await dialog.getByLabel('Keep at least two physical paths').isChecked(), true);
      const three = groupOf(dialog, 3);
      const remove = three.getByRole('button', { name: 'Remove selected copies' });
      const line = three.locator('.dup-selection');
      assert.equal(await line.textContent(), 'No copies selected.');
      assert.equal(await remove.isDisabled(), true);
      const ticks = three.locator('input[type="checkbox"]');
      await ticks.nth(0).check();
      assert.equal(await line.textContent(), '1 selected for recoverable removal; 2 paths remain.');
      assert.equal(await remove.isEnabled(), true);
      await ticks.nth(1).check();
      assert.equal(await line.textContent(), '2 selected for recoverable removal; 1 paths remain.');
      assert.equal(await remove.isDisabled(), true, 'one path would remain');
      await dialog.getByLabel('Keep at least one physical path').check();
      assert.equal(await remove.isEnabled(), true);

      const pile = dialog.locator('.dup-group').filter({ has: dialog.page().locator('.dup-heading', { hasText: /^10[0-9] exact copies/ }) });
      const pileTicks = pile.locator('input[type="checkbox"]');
      const pileRemove = pile.getByRole('button', { name: 'Remove selected copies' });
      await pileTicks.evaluateAll((boxes) => boxes.slice(0, 101).forEach((box) => box.click()));
      assert.match(await pile.locator('.dup-selection').textContent(), /^101 selected for recoverable removal/);
      assert.equal(await pileRemove.isDisabled(), true, '101 paths are more than one removal takes');
      await pileTicks.nth(0).uncheck();
      assert.equal(await pileRemove.isEnabled(), true, '100 paths may go at once');
      assert.deepEqual(errors, []);
      await context.close();
    });

  test('removed copies show in recovery with their recovery paths and go back with Restore', { timeout: 60000 }, async () => {
    const { context, page, dialog, errors } = await openCleanUp();
    const three = groupOf(dialog, 3);
    const path = await three.locator('.dup-path').first().textContent();
    await three.locator('input[type="checkbox"]').first().check();
    await three.getByRole('button', { name: 'Remove selected copies' }).click();
    await page.locator('#toast').getByText('Copy removal queued. Checksums are rechecked before moving files.').waitFor();
    assert.equal(await dialog.getByRole('tab', { name: 'Recoverable removals' }).getAttribute('aria-selected'), 'true');
    const op = dialog.locator('.dup-operation').first();
    await op.locator('.dup-heading', { hasText: 'Remove copies · completed' }).waitFor({ timeout: 10000 });
    await op.getByRole('button', { name: 'View 1 recovery copies' }).click();
    const copy = op.locator('.dup-copies .dup-file');
    await copy.waitFor();
    assert.equal(await copy.locator('.dup-path').textContent(), path);
    assert.match(await copy.textContent(), /→ \/share\/Art\/\.recovery\/op-\d+\/.* · in recovery/);

    await op.getByRole('button', { name: 'Restore original paths' }).click();
    await page.locator('#toast').getByText('Restore queued. Existing files will not be overwritten.').waitFor();
    const restore = dialog.locator('.dup-operation').first();
    await restore.locator('.dup-heading', { hasText: 'Restore · completed' }).waitFor({ timeout: 10000 });
    assert.match(await restore.textContent(), new RegExp(`${path.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}.*restored`));
    // The restored copy's line points back from recovery to its path.
    assert.match(await restore.locator('.dup-file .muted').textContent(), /^← \/share\/Art\/\.recovery\/op-\d+\/.* · restored$/);
    const removal = dialog.locator('.dup-operation').filter({ has: page.locator('.dup-heading', { hasText: 'Remove copies' }) }).first();
    await removal.getByRole('button', { name: 'View 1 recovery copies' }).click();
    assert.match(await removal.locator('.dup-copies .dup-file .muted').textContent(), /^← \/share\/Art\/\.recovery\/op-\d+\/.* · restored$/);
    const again = await (await fetch(`${stack.vaultUrl}/api/duplicates/exact?minimum=3`)).json();
    assert.ok(again.groups.some((g) => g.copies === 3 && g.files.some((f) => f.path === path)), 'the copy is back in its group');
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('the purge is enabled only with the backup tick and the exact singular phrase, then gives its receipt',
    { timeout: 60000 }, async () => {
      // One copy in recovery, two days old.
      const exact = await (await fetch(`${stack.vaultUrl}/api/duplicates/exact?minimum=3`)).json();
      const group = exact.groups.find((g) => g.copies === 3);
      const removal = await (await fetch(`${stack.vaultUrl}/api/duplicates/remove`, {
        method: 'POST', headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ hash: group.hash, fileIds: [group.files[2].fileId], keep: 2 }),
      })).json();
      for (let i = 0; i < 100; i++) {
        const ops = (await (await fetch(`${stack.vaultUrl}/api/duplicates/operations`)).json()).operations;
        if (ops.find((o) => o.id === removal.id)?.state === 'completed') break;
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
      await stack.control('recovery-age', { days: 2 });

      const { context, page, dialog, errors } = await openCleanUp();
      await dialog.getByRole('tab', { name: 'Permanent purge' }).click();
      await dialog.getByLabel(`Purge ${group.files[2].path}`).check();
      await dialog.getByLabel('Minimum days in recovery').fill('1');
      await dialog.getByRole('button', { name: 'Preview permanent purge' }).click();
      const job = dialog.locator('.purge-job');
      await job.getByText('Retained originals rechecked').waitFor();
      assert.match(await job.textContent(), /1 file · at least 1 days in recovery/);
      const apply = job.getByRole('button', { name: 'Purge permanently' });
      const phrase = job.getByLabel('Type DELETE 1 FILE to confirm');
      const backup = job.getByLabel('I reviewed independent backups and the retained/protected originals.');
      assert.equal(await apply.isDisabled(), true);
      await phrase.fill('DELETE 1 FILE');
      assert.equal(await apply.isDisabled(), true, 'the phrase alone is not enough');
      await phrase.fill('');
      await backup.check();
      assert.equal(await apply.isDisabled(), true, 'the tick alone is not enough');
      await phrase.fill('DELETE 1 FILES');
      assert.equal(await apply.isDisabled(), true, 'one file takes the singular phrase');
      await phrase.fill('DELETE 1 FILE');
      assert.equal(await apply.isEnabled(), true);
      await apply.click();

      await job.getByText('Permanently purged').waitFor({ timeout: 10000 });
      const heading = await job.locator('h3').textContent();
      const id = /Purge (purge-\d+) · completed/.exec(heading)?.[1];
      assert.ok(id, heading);
      const [download] = await Promise.all([page.waitForEvent('download'), job.getByRole('button', { name: 'Download receipt' }).click()]);
      assert.equal(download.suggestedFilename(), `ZavoVault-purge-${id}.json`);
      const receipt = JSON.parse(await (await import('node:fs/promises')).readFile(await download.path(), 'utf8'));
      assert.equal(receipt.id, id);
      assert.equal(receipt.details.files[0].result, 'purged');
      assert.deepEqual(errors, []);
      await context.close();
    });

  test('copies are listed in the reader\'s order and a group\'s size reads in MiB with two decimals', { timeout: 60000 }, async () => {
    const { context, dialog, errors } = await openCleanUp();
    const pile = dialog.locator('.dup-group').filter({ has: dialog.page().locator('.dup-heading', { hasText: /^10[0-9] exact copies/ }) });
    assert.match(await pile.locator('.dup-heading').textContent(), /^10\d exact copies · \d+\.\d\d MiB each$/);
    const numbers = (await pile.locator('.dup-path').allTextContents()).map((p) => /\((\d+)\)\.\w+$/.exec(p)?.[1])
      .filter(Boolean).map(Number);
    assert.ok(numbers.length > 10, 'the pile has numbered copies');
    assert.deepEqual(numbers, [...numbers].sort((a, b) => a - b), 'copy (2) before copy (10), (10) before (100)');
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('near duplicates: a decision is saved, the overlay compares, and a variant is retired after its plan', { timeout: 90000 }, async () => {
    const { context, page, dialog, errors } = await openCleanUp();
    await dialog.getByRole('tab', { name: 'Near duplicates' }).click();
    // With reviewed pairs included, a decided pair stays in the list with its verdict.
    await dialog.locator('.dup-pair').first().waitFor();
    const reviewedShown = page.waitForResponse((r) => r.url().includes('/api/duplicates/near?') && r.url().includes('reviewed=true'));
    await dialog.getByLabel('Include reviewed pairs').check();
    await reviewedShown;
    const pair = dialog.locator('.dup-pair').first();
    await pair.waitFor();
    const a = await pair.getAttribute('data-a');
    const b = await pair.getAttribute('data-b');
    const near = (await (await fetch(`${stack.vaultUrl}/api/duplicates/near?offset=0&reviewed=false`)).json()).pairs
      .find((p) => p.a === a && p.b === b);
    const verdict = pair.locator('.dup-distance');
    assert.match(await verdict.textContent(), new RegExp(`^Visual hash distance: ${near.distance} / 64 · (same-looking|nearly identical|very similar|similar) pictures$`));
    assert.match(await dialog.locator('.dup-progress').textContent(), /^\d+ previews compared so far\.$/);

    await pair.getByRole('button', { name: 'Prefer left' }).click();
    await page.locator('#toast').getByText('Comparison saved. Both source files retained.').waitFor();
    await verdict.getByText(/ · prefer left$/).waitFor();
    const reviewed = (await (await fetch(`${stack.vaultUrl}/api/duplicates/near?offset=0&reviewed=true`)).json()).pairs;
    assert.equal(reviewed.find((p) => p.a === a && p.b === b)?.decision, 'a');

    await pair.getByRole('button', { name: 'Overlay and synchronized zoom' }).click();
    const overlay = pair.locator('.overlay-compare');
    await overlay.getByLabel('Zoom').fill('200');
    assert.equal(await overlay.locator('output').first().textContent(), '200%');
    await overlay.getByLabel('Overlay previews').check();
    assert.equal(await overlay.getByLabel('Opacity of the right picture').inputValue(), '50');
    await overlay.getByLabel('Opacity of the right picture').fill('80');
    assert.equal(await overlay.getByText('80%').count(), 1);

    await pair.getByRole('button', { name: 'Retire left source…' }).click();
    const plan = pair.locator('.dup-plan');
    await plan.waitFor();
    assert.deepEqual(await plan.locator('h4').allTextContents(), ['Move to recoverable storage', 'Retain in its working folder']);
    assert.match(await plan.locator('.dup-plan-file').first().textContent(), /JPEG · \d+(\.\d)? KB/);
    await retireFromPlan(page, dialog, plan);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('near duplicates without reviewed pairs: a decided pair leaves the list and the next one takes its place', { timeout: 60000 }, async () => {
    const { context, page, dialog, errors } = await openCleanUp();
    await dialog.getByRole('tab', { name: 'Near duplicates' }).click();
    const pairs = dialog.locator('.dup-pair');
    await pairs.nth(1).waitFor();
    assert.equal(await dialog.getByLabel('Include reviewed pairs').isChecked(), false);
    const key = (locator) => locator.evaluate((article) => `${article.dataset.a}|${article.dataset.b}`);
    const decided = await key(pairs.first());
    const following = await key(pairs.nth(1));
    await pairs.first().getByRole('button', { name: 'Keep both' }).click();
    await page.locator('#toast').getByText('Comparison saved. Both source files retained.').waitFor();
    await page.waitForFunction((gone) => ![...document.querySelectorAll('.dup-pair')]
      .some((article) => `${article.dataset.a}|${article.dataset.b}` === gone), decided, { timeout: 5000 });
    assert.equal(await key(pairs.first()), following, 'the next pair is first now');
    assert.equal(await page.evaluate(() => document.activeElement?.textContent), 'Keep both', 'the same choice is under the keyboard');
    assert.equal(await page.evaluate(() => document.activeElement?.closest('.dup-pair') === document.querySelector('.dup-pair')), true);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('a steward who is not an administrator reads the exact groups without a stray word above them', { timeout: 60000 }, async () => {
    const { context, dialog, errors } = await openCleanUp('u-ravi');
    const panel = dialog.locator('.dup-panel');
    await dialog.locator('.dup-progress').filter({ hasText: /groups of exact copies\.$/ }).waitFor();
    assert.equal(await dialog.getByLabel('Keep at least two physical paths').count(), 0, 'the keep choice is the administrators\' alone');
    const stray = await panel.evaluate((root) => [...root.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE)
      .map((n) => n.textContent.trim()).filter(Boolean));
    assert.deepEqual(stray, []);
    assert.doesNotMatch(await panel.innerText(), /\bnull\b/);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('a missing record is reconnected to an untouched copy of its bytes', { timeout: 60000 }, async () => {
    const { context, page, dialog, errors } = await openCleanUp();
    await dialog.getByRole('tab', { name: 'Reconnect missing sources' }).click();
    const reconnect = dialog.getByRole('button', { name: 'Retain this missing record and reconnect its source' }).first();
    await reconnect.waitFor();
    const before = (await (await fetch(`${stack.vaultUrl}/api/duplicates`)).json()).items
      .flatMap((item) => item.candidates).filter((c) => c.state === 'missing').length;
    await reconnect.click();
    await page.locator('#toast').getByText('Source reconnected. Metadata and favorites retained.').waitFor();
    const after = (await (await fetch(`${stack.vaultUrl}/api/duplicates`)).json()).items
      .flatMap((item) => item.candidates).filter((c) => c.state === 'missing').length;
    assert.equal(after, before - 1);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('opened from the sidebar, duplicate review is the Clean up panel, as from the workspace rail', { timeout: 60000 }, async () => {
    const { context, page, errors } = await openLibrary(browser, stack.url);
    await page.locator('#studio-tools li[data-command="openDuplicates"] button').click();
    const panel = page.locator('#workspace-dialogs dialog[data-dialog="duplicates"]');
    await panel.locator('.dup-group').first().waitFor();
    assert.equal(await page.locator('#workspace-rail [data-workspace="clean"]').getAttribute('aria-pressed'), 'true');
    assert.equal(await page.locator('dialog[data-dialog="duplicates"]').count(), 1, 'one dialog, in the column');
    assert.equal(await panel.evaluate((d) => d.matches(':modal')), false);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('reloading pending work stops when another tab is chosen', { timeout: 60000 }, async () => {
    const { context, page, dialog } = await openCleanUp();
    // Every operation reads as still queued, so the recovery tab keeps reloading.
    let loads = 0;
    await page.route((url) => url.pathname === '/api/duplicates/operations', async (route) => {
      loads += 1;
      const answer = await (await route.fetch()).json();
      for (const op of answer.operations) op.state = 'queued';
      await route.fulfill({ json: answer });
    });
    await dialog.getByRole('tab', { name: 'Recoverable removals' }).click();
    await page.waitForFunction(() => document.querySelectorAll('.dup-operation').length > 0);
    await new Promise((resolve) => setTimeout(resolve, 4500));
    assert.ok(loads >= 2, `reloaded every 2 seconds (${loads} loads)`);
    await dialog.getByRole('tab', { name: 'Near duplicates' }).click();
    const after = loads;
    await new Promise((resolve) => setTimeout(resolve, 4500));
    assert.equal(loads, after, 'no reload after the tab changed');
    await context.close();
  });
});
