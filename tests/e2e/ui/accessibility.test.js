import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startStack, launchBrowser, openLibrary, axeViolations } from './harness.js';

/** Closes every dialog, panel, menu and the inspector, back to the results. */
async function backToFind(page) {
  if (await page.locator('#search-input').inputValue()) {
    await page.locator('#search-input').fill('');
    await page.locator('#search-input').press('Enter');
    await page.locator('#results .card').first().waitFor();
  }
  for (let i = 0; i < 4; i++) await page.keyboard.press('Escape');
  await page.locator('#workspace-rail [data-workspace="find"]').click();
  await page.waitForFunction(() => !document.querySelector('dialog[open]'));
}

/** Opens a Windows menu entry. */
async function fromWindowsMenu(page, name) {
  await page.locator('#windows-button').click();
  await page.locator('#windows-menu').getByRole('menuitem', { name }).click();
}

const firstCards = (page, n) => page.locator('#results .card').evaluateAll((cards, count) => cards.slice(0, count).map((c) => c.dataset.id), n);

/** Each view or dialog: how to bring it up from the results. */
const VIEWS = [
  ['results', async () => {}],
  ['no results', async (page) => {
    await page.locator('#search-input').fill('qqzzxxnothingmatches');
    await page.locator('#search-input').press('Enter');
    await page.waitForFunction(() => !document.querySelector('#results .card')
      && document.querySelector('#results')?.getAttribute('aria-busy') === 'false');
  }],
  ['Windows menu', async (page) => {
    await page.locator('#windows-button').click();
    await page.locator('#windows-menu').waitFor();
  }],
  ['account menu', async (page) => {
    await page.locator('#account-button').click();
    await page.locator('#account-menu').waitFor();
  }],
  ['search suggestions', async (page) => {
    await page.locator('#search-input').fill('drag');
    await page.locator('#search-assist [role="option"]').first().waitFor();
  }],
  ['inspector', async (page) => {
    await page.locator('#results .card .card-open').first().click();
    await page.locator('#inspector').getByRole('button', { name: 'Describe / tag this image' }).waitFor();
  }],
  ['large viewer', async (page) => {
    await page.locator('#results .card .card-open').first().focus();
    await page.keyboard.press(' ');
    await page.locator('dialog[data-dialog="viewer"] .filmstrip-item').first().waitFor();
  }],
  ['compare', async (page) => {
    for (const id of await firstCards(page, 2)) await page.locator(`#results .card[data-id="${id}"] .card-check`).check();
    await page.locator('#compare-selected').click();
    await page.locator('dialog[data-dialog="compare"]').waitFor();
  }],
  ['metadata editor', async (page) => {
    for (const id of await firstCards(page, 2)) await page.locator(`#results .card[data-id="${id}"] .card-check`).check();
    await page.locator('#edit-selected').click();
    await page.locator('dialog[open]').waitFor();
  }],
  ['image record', async (page) => {
    await page.locator('#results .card .card-open').first().click();
    await page.locator('#inspector').getByRole('button', { name: 'Describe / tag this image' }).click();
    await page.locator('dialog[data-dialog="record"] .record-section').first().waitFor();
  }],
  ['Tag panel', async (page) => {
    await page.locator('#workspace-rail [data-workspace="tag"]').click();
    await page.locator('dialog.in-column').waitFor();
  }],
  ['Deliver panel', async (page) => {
    await page.locator('#workspace-rail [data-workspace="deliver"]').click();
    await page.locator('dialog.in-column').waitFor();
  }],
  ...['exact', 'near', 'recovery', 'relink', 'purge'].map((tab) => [`duplicate review: ${tab}`, async (page) => {
    await page.locator('#workspace-rail [data-workspace="clean"]').click();
    const dialog = page.locator('dialog[data-dialog="duplicates"]');
    await dialog.locator('[role="tab"]').first().waitFor();
    await dialog.locator(`[role="tab"][data-tab="${tab}"]`).click();
    await page.waitForFunction(() => document.querySelector('dialog[data-dialog="duplicates"] [role="tabpanel"]')?.childElementCount > 0);
    await page.waitForFunction(() => !document.querySelector('dialog[data-dialog="duplicates"] [aria-busy="true"]'));
  }]),
  ['Collections', async (page) => {
    await page.locator('#workspace-rail [data-workspace="collections"]').click();
    await page.waitForFunction(() => document.body.dataset.workspace === 'collections');
  }],
  ['Folders', async (page) => {
    await page.locator('#workspace-rail [data-workspace="folders"]').click();
    await page.waitForFunction(() => document.body.dataset.workspace === 'folders');
  }],
  ['Studio status', (page) => fromWindowsMenu(page, 'Studio status').then(() => page.locator('dialog[open]').waitFor())],
  ['Vocabulary', (page) => fromWindowsMenu(page, 'Vocabulary').then(() => page.locator('dialog[open]').waitFor())],
  ['Manage saved searches', (page) => fromWindowsMenu(page, 'Manage saved searches').then(() => page.locator('dialog[open]').waitFor())],
  ['keyboard shortcuts', async (page) => {
    await page.locator('#results .card .card-open').first().focus();
    await page.keyboard.press('?');
    await page.locator('dialog[data-dialog="shortcuts"]').waitFor();
  }],
];

describe('accessibility of every main view and dialog', () => {
  let stack;
  let browser;
  before(async () => {
    stack = await startStack({ records: 40 });
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await stack?.stop();
  });

  for (const scheme of ['dark', 'light']) {
    test(`no serious or critical violations in the ${scheme} theme`, { timeout: 300000 }, async () => {
      const { context, page, errors } = await openLibrary(browser, stack.url);
      await page.emulateMedia({ colorScheme: scheme });
      await page.waitForFunction((s) => document.documentElement.dataset.theme === s, scheme);
      const found = {};
      for (const [name, open] of VIEWS) {
        try {
          await open(page);
          const violations = await axeViolations(page);
          if (violations.length) found[name] = violations;
        } catch (err) {
          found[name] = `could not be shown: ${String(err.message).split('\n')[0]}`;
        }
        await backToFind(page);
      }
      assert.deepEqual(found, {});
      assert.deepEqual(errors, []);
      await context.close();
    });
  }
});
