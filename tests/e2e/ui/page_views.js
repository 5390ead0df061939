// The page's main views and dialogs, each with how to bring it up from the results: shared by the
// tests that check every view (accessibility, small windows).

/** Closes every dialog, panel, menu and the inspector, back to the results. */
export async function backToFind(page) {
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
export async function fromWindowsMenu(page, name) {
  await page.locator('#windows-button').click();
  await page.locator('#windows-menu').getByRole('menuitem', { name }).click();
}

const firstCards = (page, n) => page.locator('#results .card').evaluateAll((cards, count) => cards.slice(0, count).map((c) => c.dataset.id), n);

/** Each view or dialog: how to bring it up from the results. */
export const VIEWS = [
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
  ['new vocabulary term', async (page) => {
    await page.locator('#results .card .card-open').first().click();
    await page.locator('#inspector').getByRole('button', { name: 'Describe / tag this image' }).click();
    const record = page.locator('dialog[data-dialog="record"]');
    await record.locator('.record-section legend .icon-button').first().click();
    await record.locator('.record-section .add-box input').first().fill('Qzx unlisted term');
    await record.locator('.record-section .add-box input').first().press('Enter');
    await page.locator('dialog[data-dialog="term"]').waitFor();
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
  ['Access & downloads', async (page) => {
    await fromWindowsMenu(page, 'Access & downloads');
    await page.locator('dialog[open] section[aria-labelledby="studio-access-title"] .studio-form').first().waitFor();
  }],
  ['keyboard shortcuts', async (page) => {
    await page.locator('#results .card .card-open').first().focus();
    await page.keyboard.press('?');
    await page.locator('dialog[data-dialog="shortcuts"]').waitFor();
  }],
];

