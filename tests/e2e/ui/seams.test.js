import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { useStack, openLibrary } from './harness.js';

/** Owners standing in for every command no feature owns yet, so their controls can show. */
const ownEveryCommand = (page) => page.evaluate(async () => {
  const { services } = await import('/js/main.js');
  const missing = Object.entries(services.table.table()).filter(([, owner]) => !owner).map(([name]) => name);
  services.table.own('test', Object.fromEntries(missing.map((name) => [name, () => {}])));
  return missing;
});

/** Whether each control is shown, by name. */
const shown = (page) => page.evaluate(() => {
  const visible = (selector) => {
    const el = document.querySelector(selector);
    return !!el && !el.closest('[hidden]');
  };
  return {
    edit: visible('#edit-selected'),
    tag: visible('[data-workspace="tag"]'),
    clean: visible('[data-workspace="clean"]'),
    reviewQueue: visible('[data-view="review"]'),
    saveSearch: visible('#save-search-form'),
    duplicates: visible('[data-command="openDuplicates"] button'),
    access: visible('[data-command="openAccess"] button'),
    footer: visible('#sidebar-footer'),
  };
});

describe('page seams', () => {
  const { stack, browser } = useStack({ records: 120 });

  test('every control on show invokes a command with exactly one owner; unowned ones stay hidden', { timeout: 45000 }, async () => {
    const { context, page, errors } = await openLibrary(browser, stack.url);
    await page.waitForFunction(() => document.querySelector('.user-line').textContent.endsWith('admin'));
    const report = await page.evaluate(async () => {
      const { services } = await import('/js/main.js');
      const owners = services.table.table();
      const controls = [...document.querySelectorAll('[data-command]')].map((el) => ({
        // A closed menu hides its entries only until it opens.
        command: el.dataset.command, visible: !el.closest('[hidden]:not([role="menu"])'),
      }));
      return { owners, controls };
    });
    for (const { command, visible } of report.controls) {
      if (visible) assert.ok(report.owners[command], `${command} is offered but nobody owns it`);
      else assert.equal(report.owners[command], null, `${command} has an owner but its control is hidden`);
    }
    assert.equal(report.owners.applyFilters, 'search');
    assert.equal(report.owners.inspect, 'inspector');
    assert.equal(await page.locator('dialog').count(), 0, 'no dialog markup waits in the page');
    assert.equal(await page.getByText('Teach & review').count(), 0);
    assert.equal(await page.getByText('Quality & learning').count(), 0);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('role visibility once the features exist: viewer, reviewer, librarian and admin', { timeout: 60000 }, async () => {
    const cases = [
      ['u-noor', 'viewer', { edit: false, tag: false, clean: false, reviewQueue: false, saveSearch: false, duplicates: false, access: false, footer: false }],
      ['u-ines', 'reviewer', { edit: true, tag: true, clean: false, reviewQueue: true, saveSearch: true, duplicates: false, access: false, footer: false }],
      ['u-ravi', 'librarian', { edit: true, tag: true, clean: true, reviewQueue: true, saveSearch: true, duplicates: true, access: false, footer: false }],
      ['u-elena', 'admin', { edit: true, tag: true, clean: true, reviewQueue: true, saveSearch: true, duplicates: true, access: true, footer: true }],
    ];
    for (const [id, role, expected] of cases) {
      const context = await browser.newContext({ serviceWorkers: 'block' });
      await context.addCookies([{ name: 'zavo_local_user', value: id, url: stack.url }]);
      const page = await context.newPage();
      await page.goto(stack.url);
      await page.waitForFunction((r) => document.querySelector('.user-line').textContent.endsWith(` · ${r}`), role);
      await ownEveryCommand(page);
      assert.deepEqual(await shown(page), expected, role);
      await context.close();
    }
  });

  test('until "/api/me" answers, and when it fails, controls hidden from viewers stay hidden', { timeout: 45000 }, async () => {
    const context = await browser.newContext({ serviceWorkers: 'block' });
    const page = await context.newPage();
    let release;
    const held = new Promise((resolve) => { release = resolve; });
    await page.route((url) => url.pathname === '/api/me', async (route) => {
      await held;
      await route.fulfill({ status: 500, contentType: 'application/json', body: JSON.stringify({ error: 'Directory offline.' }) });
    });
    await page.goto(stack.url);
    await page.waitForSelector('body:not(.loading) #results .card');
    await ownEveryCommand(page);
    const nothing = { edit: false, tag: false, clean: false, reviewQueue: false, saveSearch: false, duplicates: false, access: false, footer: false };
    assert.deepEqual(await shown(page), nothing, 'while the user is not known');
    release();
    await page.waitForFunction(() => document.querySelector('#toast .toast-text').textContent === 'Directory offline.');
    assert.deepEqual(await shown(page), nothing, 'after the user could not be read');
    assert.equal(await page.locator('.user-line').textContent(), 'No user');
    await context.close();
  });

  test('dialogs: one shell per open dialog, Escape closes the top one; a workspace dialog opens in the main column', { timeout: 45000 }, async () => {
    const { context, page, errors } = await openLibrary(browser, stack.url);
    await page.waitForFunction(() => document.querySelector('.user-line').textContent.endsWith('admin'));
    await page.evaluate(async () => {
      const { services } = await import('/js/main.js');
      const { dialogs, store } = services;
      window.dialogChanges = [];
      store.on('dialog-change', ({ name }) => window.dialogChanges.push(name));
      dialogs.register('test-basket', { title: 'Export basket', workspace: 'deliver',
        render: (shell) => { shell.body.textContent = 'Basket body'; } });
      dialogs.register('test-note', { title: 'Note', render: (shell) => { shell.body.textContent = 'On top'; } });
    });

    // As a modal window outside its workspace, with a second one on top.
    await page.evaluate(async () => {
      const { services } = await import('/js/main.js');
      services.dialogs.open('test-basket');
      services.dialogs.open('test-note');
    });
    assert.equal(await page.locator('dialog[data-dialog="test-note"]').evaluate((d) => d.matches(':modal')), true);
    assert.equal(await page.getByRole('dialog', { name: 'Export basket' }).count(), 1);
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.querySelector('dialog[data-dialog="test-note"]'));
    const active = await page.evaluate(async () => (await import('/js/main.js')).services.dialogs.active());
    assert.equal(active, 'test-basket');
    await page.getByRole('button', { name: 'Close export basket' }).click();
    // A dialog leaves the document on its "close" event, a task after the click.
    await page.waitForFunction(() => document.querySelectorAll('dialog').length === 0);
    assert.deepEqual(await page.evaluate(() => window.dialogChanges), ['test-basket', 'test-note', 'test-basket', null]);

    // Inside the main column while "Deliver" is the workspace (the basket's own dialog, which
    // owns the command); gone when "Find" is chosen.
    await page.locator('[data-workspace="deliver"]').click();
    const inColumn = page.locator('#workspace-dialogs dialog[data-dialog="basket"]');
    await inColumn.waitFor();
    assert.equal(await inColumn.evaluate((d) => d.open && !d.matches(':modal')), true);
    await inColumn.locator('.basket-count').waitFor();
    assert.ok(await page.locator('#results').isHidden(), 'the results give the column to the workspace');
    await page.locator('[data-workspace="find"]').click();
    assert.equal(await page.locator('dialog').count(), 0);
    assert.ok(await page.locator('#results').isVisible());
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('inspector slots: the same places across inspections, filled by their feature, emptied when the panel closes', { timeout: 45000 }, async () => {
    const { context, page } = await openLibrary(browser, stack.url);
    const cards = page.locator('#results .card');
    const ids = await cards.evaluateAll((all) => all.slice(0, 2).map((c) => c.dataset.id));
    await cards.nth(0).locator('.card-open').click();
    await page.waitForFunction(() => document.querySelector('[data-slot="facts"]')?.childElementCount > 0);
    await page.evaluate(async () => {
      const { services } = await import('/js/main.js');
      services.inspector.slot('record').dataset.testMark = 'kept';
      // What a feature put into a slot after the announcement stays until the feature changes it.
      services.store.on('inspected', (asset) => {
        const note = document.createElement('p');
        note.className = 'test-note';
        note.textContent = `Noted ${asset.id}`;
        queueMicrotask(() => services.inspector.slot('record').append(note));
      });
    });
    await cards.nth(1).locator('.card-open').click();
    await page.waitForFunction((id) => document.querySelector('[data-slot="record"] .test-note')?.textContent === `Noted ${id}`, ids[1]);
    await page.waitForTimeout(300);
    assert.equal(await page.locator('[data-slot="record"] .test-note').count(), 1, 'the inspector did not wipe the slot after showing');
    assert.equal(await page.locator('[data-slot="record"]').getAttribute('data-test-mark'), 'kept', 'the slot is the same element');
    await page.getByRole('button', { name: 'Close inspector' }).click();
    const counts = await page.locator('.inspector-slot').evaluateAll((slots) => slots.map((slot) => slot.childElementCount));
    assert.deepEqual(counts, [0, 0, 0, 0, 0]);
    assert.equal(await page.evaluate(async () => (await import('/js/main.js')).services.store.state.inspectorOpen), false);
    await context.close();
  });
});
