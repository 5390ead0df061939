import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { useStack, openLibraryAs } from './harness.js';

const { stack, browser } = useStack({ records: 40, studio: true });

test('a studio that wants sign-in sends the page to /login with its path and query', { timeout: 30000 }, async () => {
  const context = await browser.newContext({ serviceWorkers: 'block' });
  const page = await context.newPage();
  // The sign-in page itself belongs to the vault server; what matters here is where the page goes.
  const signIn = page.waitForRequest((request) => request.isNavigationRequest()
    && new URL(request.url()).pathname === '/login');
  await page.goto(`${stack.url}?q=forest+spirit&species=Owl`);
  const request = await signIn;
  assert.equal(new URL(request.url()).searchParams.get('returnTo'), '/?q=forest+spirit&species=Owl');

  // The sign-in page comes from the vault server through the proxy; signing in there returns
  // to the library with the search the person had.
  await page.locator('input[name="secret"]').fill('e2e-secret-not-for-use');
  await Promise.all([
    page.waitForURL((url) => url.pathname === '/' && url.searchParams.get('q') === 'forest spirit'),
    page.locator('button[type="submit"]').click(),
  ]);
  const me = await page.evaluate(async () => (await fetch('/api/me')).status);
  assert.equal(me, 200);
  await context.close();
});

/** Signs in to the studio as one of its people and waits for the library. */
async function signIn(name) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, serviceWorkers: 'block' });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (err) => errors.push(err.message));
  await page.goto(stack.url);
  await page.locator('select[name="name"]').selectOption({ label: name });
  await page.locator('input[name="secret"]').fill('e2e-secret-not-for-use');
  await Promise.all([page.waitForURL((url) => url.pathname === '/'), page.locator('button[type="submit"]').click()]);
  await page.waitForSelector('body:not(.loading) #results .card');
  return { context, page, errors };
}

test('with team sign-in the source banner names the shared service, not a local pilot', { timeout: 45000 }, async () => {
  const { context, page, errors } = await signIn('Noor Haddad');
  const banner = page.locator('#source-banner');
  await banner.locator('strong').getByText('Shared service · Google Workspace sign-in', { exact: true }).waitFor();
  assert.match(await banner.textContent(), /^Shared service · Google Workspace sign-in[\d,]+ file records? /);
  assert.doesNotMatch(await banner.textContent(), /LOCAL BACKUP PILOT/);
  assert.deepEqual(errors, []);
  await context.close();
});

test('team access: an administrator of the signed-in studio changes a member\'s role and it is kept', { timeout: 45000 }, async () => {
  const { context, page, errors } = await signIn('Elena Marsh');
  const members = await page.evaluate(async () => (await (await fetch('/api/members')).json()).members);
  const member = members.find((m) => m.role !== 'admin');
  assert.ok(member, 'the studio has a member who is not an administrator');
  const role = member.role === 'reviewer' ? 'librarian' : 'reviewer';

  await page.locator('#studio-tools [data-command="openStudioStatus"] button').click();
  const dialog = page.locator('dialog[data-dialog="studio"]');
  const row = dialog.locator(`[data-member="${member.id}"]`);
  await row.waitFor();
  assert.equal(await row.locator('.curation-what').textContent(), `${member.name} · ${member.email}`);
  await row.getByLabel(`Role of ${member.name}`).selectOption(role);
  await row.getByRole('button', { name: 'Save access' }).click();
  await page.locator('#toast').getByText('Team access updated.').waitFor();
  const after = await page.evaluate(async () => (await (await fetch('/api/members')).json()).members);
  assert.equal(after.find((m) => m.id === member.id).role, role);

  await page.keyboard.press('Escape');
  await page.locator('#studio-tools [data-command="openStudioStatus"] button').click();
  assert.equal(await dialog.locator(`[data-member="${member.id}"]`).getByLabel(`Role of ${member.name}`).inputValue(), role);
  assert.deepEqual(errors, []);
  await context.close();
});

describe('studio status and administration', () => {
  const { stack: local, browser: localBrowser } = useStack({ records: 40 });

  const openAs = (userId) => openLibraryAs(localBrowser, local.url, userId);

  test('a contributor’s status line opens one line of health and nothing more', { timeout: 45000 }, async () => {
    const { context, page, errors } = await openAs('u-tomasz');
    const line = page.locator('#status-line');
    await line.getByText(/Studio service connected/).waitFor();
    await line.click();
    const dialog = page.locator('dialog[data-dialog="studio"]');
    await dialog.waitFor();
    const health = await page.evaluate(async () => (await (await fetch('/api/operations')).json()).health);
    assert.equal((await dialog.locator('.dialog-body').innerText()).trim(), health);
    assert.equal(await dialog.getByText('Preview standby cache').count(), 0);
    assert.equal(await dialog.getByRole('button').filter({ hasText: 'processing' }).count(), 0);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('the standby cache says when preparation is paused for storage', { timeout: 45000 }, async () => {
    const { context, page, errors } = await openAs();
    const paused = 'Background preview preparation is paused because local cache storage is unavailable or has less than 5 GB free. Existing previews remain available.';
    const going = 'Preparation continues quietly when viewing is idle and resumes after restarts. Visible images take priority.';
    for (const [storagePaused, shown, hidden] of [[true, paused, going], [false, going, paused]]) {
      await local.control('storage', { storagePaused });
      await page.locator('#studio-tools [data-command="openStudioStatus"] button').click();
      const dialog = page.locator('dialog[data-dialog="studio"]');
      await dialog.getByText(shown).waitFor();
      assert.equal(await dialog.getByText(hidden).count(), 0);
      await page.keyboard.press('Escape');
      await dialog.waitFor({ state: 'detached' });
    }
    await local.control('storage', { storagePaused: null });
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('pausing and resuming processing, and a catalog backup, show the dialog afresh', { timeout: 45000 }, async () => {
    const { context, page, errors } = await openAs('u-ravi');
    await page.locator('#studio-tools [data-command="openStudioStatus"] button').click();
    const dialog = page.locator('dialog[data-dialog="studio"]');
    await dialog.getByText('Watching configured folders').waitFor();
    await dialog.getByRole('button', { name: 'Pause processing' }).click();
    await dialog.getByText('Processing paused').waitFor();
    await dialog.getByRole('button', { name: 'Resume processing' }).click();
    await dialog.getByText('Watching configured folders').waitFor();
    await dialog.getByRole('button', { name: 'Back up catalog now' }).click();
    await dialog.getByText(/Managed-asset mirror: last pass complete/).waitFor();
    assert.equal(await dialog.getByText('Last catalog snapshot: Not yet', { exact: false }).count(), 0);
    await dialog.getByRole('button', { name: 'Check folders now' }).click();
    await dialog.locator('.studio-folders li').getByText(/online/).waitFor();
    assert.equal(await dialog.getByText('Administrator setup · Google Workspace and source folders').count(), 0,
      'a librarian does not administer');
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('an invitation’s code shows once; reopening shows only its row', { timeout: 45000 }, async () => {
    const { context, page, errors } = await openAs();
    await page.locator('#studio-tools [data-command="openAccess"] button').click();
    const dialog = page.locator('dialog[data-dialog="studio"]');
    const create = dialog.getByRole('button', { name: 'Create invitation code' });
    await page.waitForFunction(() => {
      const b = [...document.querySelectorAll('dialog[data-dialog="studio"] button')].find((x) => x.textContent === 'Create invitation code');
      return b && !b.disabled;
    });
    await dialog.getByLabel('Guest email').fill('guest.artist@example.org');
    await dialog.getByLabel('Role').selectOption('viewer');
    await create.click();
    const box = dialog.getByLabel('New invitation');
    await box.waitFor();
    const text = await box.inputValue();
    const code = /Code: ([A-Z0-9-]{23})/.exec(text)?.[1];
    assert.ok(code, text);
    // Without a public studio address there is no link to copy, and never one on the page's loopback origin.
    assert.match(text, new RegExp(`Code: ${code}$`));
    await dialog.getByText(/^No invitation link yet: set the studio HTTPS address/).waitFor();
    await dialog.getByText('Copy this invitation now. The code is shown only once; no email has been sent.').waitFor();
    // Without a link the guest needs the code: it is copied whole, with the address it was made for.
    await page.evaluate(() => {
      window.copied = [];
      navigator.clipboard.writeText = async (t) => { window.copied.push(t); };
    });
    await dialog.getByRole('button', { name: 'Copy invitation code' }).click();
    await page.locator('#toast').getByText('Invitation code copied.').waitFor();
    assert.deepEqual(await page.evaluate(() => window.copied), [text]);
    assert.equal(await dialog.getByRole('button', { name: 'Copy invitation link' }).count(), 0);
    const row = dialog.locator('[data-invitation]').filter({ hasText: 'guest.artist@example.org · viewer' });
    await row.getByText(/^Code expires /).waitFor();

    await page.keyboard.press('Escape');
    await page.locator('#studio-tools [data-command="openAccess"] button').click();
    await dialog.locator('[data-invitation]').filter({ hasText: 'guest.artist@example.org' }).waitFor();
    assert.equal(await dialog.getByLabel('New invitation').count(), 0);
    assert.equal((await dialog.innerText()).includes(code), false, 'the code is gone for good');

    await dialog.locator('[data-invitation]').filter({ hasText: 'guest.artist@example.org' }).getByRole('button', { name: 'Revoke' }).click();
    await page.locator('#toast').getByText('Invitation and its active guest access revoked.').waitFor();
    await dialog.locator('[data-invitation]').filter({ hasText: 'guest.artist@example.org' }).getByText('Revoked').waitFor();
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('an invitation refused for its address says so beside the button, in view', { timeout: 45000 }, async () => {
    const { context, page, errors } = await openAs();
    await page.setViewportSize({ width: 1024, height: 700 });
    await page.locator('#studio-tools [data-command="openAccess"] button').click();
    const dialog = page.locator('dialog[data-dialog="studio"]');
    await page.waitForFunction(() => {
      const b = [...document.querySelectorAll('dialog[data-dialog="studio"] button')].find((x) => x.textContent === 'Create invitation code');
      return b && !b.disabled;
    });
    await dialog.getByLabel('Guest email').fill('not an address');
    const create = dialog.getByRole('button', { name: 'Create invitation code' });
    await create.click();
    const message = dialog.getByText('Enter the guest’s email address.');
    await message.waitFor();
    // Shown where the person looks: inside every scrolled box around it and the window.
    const inView = await message.evaluate((line) => {
      const box = line.getBoundingClientRect();
      if (box.height === 0 || box.top < 0 || box.bottom > window.innerHeight) return false;
      for (let up = line.parentElement; up; up = up.parentElement) {
        const style = getComputedStyle(up);
        if (!/(auto|scroll|hidden)/.test(style.overflowY)) continue;
        const frame = up.getBoundingClientRect();
        if (box.top < frame.top || box.bottom > frame.bottom) return false;
      }
      return true;
    });
    assert.equal(inView, true);
    const apart = await message.evaluate((line, button) => {
      const a = line.getBoundingClientRect();
      const b = button.getBoundingClientRect();
      return Math.abs(a.top - b.bottom);
    }, await create.elementHandle());
    assert.ok(apart < 120, `the message is ${apart} px from the button`);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('the client secret is write-only: saved, cleared, and read back only as a placeholder', { timeout: 45000 }, async () => {
    const { context, page, errors } = await openAs();
    const sent = [];
    page.on('request', (request) => {
      if (new URL(request.url()).pathname === '/api/setup' && request.method() === 'POST') sent.push(request.postDataJSON());
    });
    await page.locator('#studio-tools [data-command="openStudioStatus"] button').click();
    const dialog = page.locator('dialog[data-dialog="studio"]');
    const secret = dialog.getByLabel('Client secret');
    await page.waitForFunction(() => document.querySelector('dialog[data-dialog="studio"] input[type="password"]')?.placeholder);
    assert.equal(await secret.getAttribute('placeholder'), 'Enter privately here');
    await dialog.getByText('Set the HTTPS address above, followed by /auth/callback').waitFor();
    await dialog.getByLabel('Studio HTTPS address').fill('https://studio.example');
    await dialog.getByLabel('Administrator emails (comma-separated)').fill(' ada@studio.example, , bo@studio.example ');
    await secret.fill('very-private');
    await dialog.getByRole('button', { name: 'Save setup' }).click();
    await page.locator('#toast').getByText('Administrator setup saved. The service will restart.').waitFor();
    assert.equal(await secret.inputValue(), '');
    await page.waitForFunction(() => document.querySelector('dialog[data-dialog="studio"] input[type="password"]')?.placeholder
      === 'Configured · leave blank to retain');
    await dialog.getByText('Redirect URI: https://studio.example/auth/callback').waitFor();
    assert.deepEqual(sent[0].admins, ['ada@studio.example', 'bo@studio.example']);
    assert.equal(sent[0].clientSecret, 'very-private');
    assert.equal(sent[0].sessionIdleDays, 7);

    // Saving again with the field blank keeps the secret and does not send one.
    await Promise.all([
      page.waitForResponse((r) => new URL(r.url()).pathname === '/api/setup' && r.request().method() === 'POST'),
      dialog.getByRole('button', { name: 'Save setup' }).click(),
    ]);
    assert.equal('clientSecret' in sent[1], false);
    assert.deepEqual(errors, []);
    await context.close();
  });
});
