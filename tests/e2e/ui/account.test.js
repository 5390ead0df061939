// Who the page works as, and what it restores at start: the "Signed in as" picker of a studio
// without sign-in, the workspace kept from the last visit, and saving the search as a live
// collection.

import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { useStack, openLibrary, openLibraryAs, settled, storeLayout } from './harness.js';

describe('account and start', () => {
  const { stack, browser } = useStack({ records: 40 });

  const userLine = (page) => page.locator('#account .user-line').textContent();

  test('"Signed in as" lists the studio\'s people without sign-in, and choosing one reloads the page as them', { timeout: 45000 }, async () => {
    const { context, page, errors } = await openLibrary(browser, stack.url);
    await page.waitForFunction(() => / · \w+$/.test(document.querySelector('#account .user-line').textContent));
    const picker = page.locator('#account').getByLabel('Signed in as');
    await picker.waitFor();
    assert.equal(await page.locator('#workspace-tag').textContent(), 'LOCAL');
    assert.equal(await page.locator('#account .sign-out').isVisible(), false);
    const current = await picker.inputValue();
    assert.ok((await userLine(page)).startsWith(`${current} · `));
    const other = (await picker.locator('option').allTextContents()).find((name) => name !== current);

    await Promise.all([page.waitForEvent('load'), picker.selectOption(other)]);
    await page.waitForFunction((name) => document.querySelector('#account .user-line').textContent.startsWith(`${name} · `), other);
    assert.equal(await page.locator('#account').getByLabel('Signed in as').inputValue(), other);
    // Back to the first, for the tests that follow.
    await Promise.all([page.waitForEvent('load'), page.locator('#account').getByLabel('Signed in as').selectOption(current)]);
    await page.waitForFunction((name) => document.querySelector('#account .user-line').textContent.startsWith(`${name} · `), current);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('the member chosen under "Signed in as" is still chosen after the browser restarts', { timeout: 45000 }, async () => {
    const { context, page, errors } = await openLibrary(browser, stack.url);
    const picker = page.locator('#account').getByLabel('Signed in as');
    await picker.waitFor();
    const me = await page.evaluate(async () => (await (await fetch('/api/me')).json()));
    const contributor = me.users.find((u) => u.role === 'contributor');
    await Promise.all([page.waitForEvent('load'), picker.selectOption(contributor.name)]);
    await page.waitForFunction((name) => document.querySelector('#account .user-line').textContent === `${name} · contributor`, contributor.name);
    // A restart keeps what outlives the session: the persistent cookies, none of the session's.
    const kept = (await context.storageState()).cookies.filter((cookie) => cookie.expires > 0);
    await context.close();

    const again = await browser.newContext({ viewport: { width: 1280, height: 800 }, serviceWorkers: 'block' });
    await again.addCookies(kept);
    const restarted = await again.newPage();
    await restarted.goto(stack.url);
    await restarted.waitForFunction(() => / · \w+$/.test(document.querySelector('#account .user-line')?.textContent || ''));
    assert.equal(await userLine(restarted), `${contributor.name} · contributor`, 'not the default administrator');
    assert.deepEqual(errors, []);
    await again.close();
  });

  const failures = [
    { answer: { error: 'That person has left the studio.' }, message: 'That person has left the studio.' },
    { answer: {}, message: 'Could not switch user.' },
  ];
  for (const { answer, message } of failures) {
    test(`a switch the server refuses keeps the person and says "${message}"`, { timeout: 45000 }, async () => {
      const { context, page, errors } = await openLibrary(browser, stack.url);
      const picker = page.locator('#account').getByLabel('Signed in as');
      await picker.waitFor();
      const current = await picker.inputValue();
      const other = (await picker.locator('option').allTextContents()).find((name) => name !== current);
      await page.route('**/api/me', (route) => (route.request().method() === 'POST'
        ? route.fulfill({ status: 403, contentType: 'application/json', body: JSON.stringify(answer) })
        : route.continue()));
      await picker.selectOption(other);
      await page.locator('#toast .toast-text').getByText(message, { exact: true }).waitFor();
      assert.equal(await picker.inputValue(), current);
      assert.equal(await picker.isEnabled(), true);
      assert.ok((await userLine(page)).startsWith(`${current} · `));
      assert.deepEqual(errors, []);
      await context.close();
    });
  }

  const restored = [
    { stored: 'collections', shown: 'collections' },
    { stored: 'deliver', shown: 'find' },
    { stored: 'find', shown: 'find' },
  ];
  for (const { stored, shown } of restored) {
    test(`a page opened after leaving it in "${stored}" starts in "${shown}"`, { timeout: 45000 }, async () => {
      await storeLayout(stack.vaultUrl, { workspace: stored });
      const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, serviceWorkers: 'block' });
      const page = await context.newPage();
      const errors = [];
      page.on('pageerror', (err) => errors.push(err.message));
      await page.goto(stack.url);
      await page.waitForFunction((w) => document.body.dataset.workspace === w
        && document.querySelector(`#workspace-rail [data-workspace="${w}"]`).getAttribute('aria-pressed') === 'true', shown);
      assert.equal(await page.locator('#collections-workspace').isVisible(), shown === 'collections');
      assert.equal(await page.locator('dialog[data-dialog="basket"]').count(), 0);
      await storeLayout(stack.vaultUrl, { workspace: 'find' });
      assert.deepEqual(errors, []);
      await context.close();
    });
  }

  test('"Save this search" saves the filters as a live collection that opens them again by name', { timeout: 45000 }, async () => {
    const { context, page, errors } = await openLibrary(browser, stack.url);
    await settled(page);
    await page.locator('#search-input').fill('dragon');
    await page.locator('#search-input').press('Enter');
    await page.waitForFunction(() => new URL(location.href).searchParams.get('q') === 'dragon');
    await settled(page);
    const form = page.locator('#save-search-form');
    await form.getByRole('button', { name: 'Save this search' }).click();
    // A name is required.
    await form.getByRole('button', { name: 'Save', exact: true }).click();
    assert.equal(await form.getByLabel('Name').evaluate((input) => input.validity.valueMissing), true);
    const name = `Dragons ${Date.now()}`;
    await form.getByLabel('Name').fill(name);
    const posted = page.waitForRequest((r) => new URL(r.url()).pathname === '/api/collections' && r.method() === 'POST');
    await form.getByRole('button', { name: 'Save', exact: true }).click();
    const body = JSON.parse((await posted).postData());
    assert.equal(body.name, name);
    assert.equal(body.filters.q, 'dragon');
    await page.locator('#toast .toast-text').getByText('Live collection saved.', { exact: true }).waitFor();

    const saved = page.locator('#saved-search-list').getByRole('button', { name, exact: true });
    await saved.waitFor();
    await page.locator('#library-nav [data-view="all"]').click();
    await page.waitForFunction(() => !new URL(location.href).searchParams.has('q'));
    await settled(page);
    await saved.click();
    await page.waitForFunction(() => new URL(location.href).searchParams.get('q') === 'dragon');
    await page.waitForFunction((n) => document.querySelector('#view-title').textContent === n, name);
    assert.deepEqual(errors, []);
    await context.close();
  });
  test('the account menu offers the quick guide to everyone, and the team download page at the studio\'s address once it has one',
    { timeout: 60000 }, async () => {
      const menuLinks = async (page) => {
        await page.locator('#account-button').click();
        const menu = page.getByRole('menu', { name: 'Account' });
        const guide = menu.getByRole('menuitem', { name: 'Quick guide' });
        await guide.waitFor();
        return { menu, guide, downloads: menu.getByRole('menuitem', { name: 'Team download page' }) };
      };
      const setup = async (publicURL) => {
        const { googleSecretConfigured, redirectURI, ...current } = await (await fetch(`${stack.vaultUrl}/api/setup`)).json();
        const response = await fetch(`${stack.vaultUrl}/api/setup`, {
          method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ ...current, publicURL }),
        });
        assert.equal(response.status, 200, await response.text());
      };

      // No public address yet: an administrator has no download page to go to either.
      const admin = await openLibraryAs(browser, stack.url);
      const before = await menuLinks(admin.page);
      assert.equal(await before.guide.getAttribute('target'), '_blank');
      const guide = await admin.page.evaluate(async (href) => {
        const response = await fetch(href);
        return { status: response.status, title: new DOMParser().parseFromString(await response.text(), 'text/html').title };
      }, await before.guide.getAttribute('href'));
      assert.deepEqual(guide, { status: 200, title: 'Quick guide · Zavo Rader' });
      // The guide shows in the theme chosen in the library.
      const guideAddress = new URL(await before.guide.getAttribute('href'), stack.url).href;
      await before.menu.getByRole('menuitemradio', { name: 'Theme: light' }).click();
      const guidePage = await admin.context.newPage();
      await guidePage.goto(guideAddress);
      await guidePage.waitForFunction(() => document.documentElement.dataset.theme === 'light');
      await guidePage.close();
      assert.equal(await before.downloads.count(), 0);
      await admin.context.close();

      await setup('https://studio.example');
      try {
        const again = await openLibraryAs(browser, stack.url);
        const links = await menuLinks(again.page);
        await links.downloads.waitFor();
        assert.equal(await links.downloads.getAttribute('href'), 'https://studio.example/downloads');
        assert.deepEqual(again.errors, []);
        await again.context.close();

        // A viewer cannot read the studio's setup: the guide only.
        const viewer = await openLibraryAs(browser, stack.url, 'u-noor');
        const theirs = await menuLinks(viewer.page);
        assert.equal(await theirs.downloads.count(), 0);
        assert.deepEqual(viewer.errors, []);
        await viewer.context.close();
      } finally {
        await setup('');
      }
    });
});

describe('signed-in studio', () => {
  const { stack, browser } = useStack({ records: 20, studio: true });

  test('with sign-in the tag reads STUDIO, no picker is offered, and "Sign out" ends the session at /login', { timeout: 45000 }, async () => {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, serviceWorkers: 'block' });
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (err) => errors.push(err.message));
    await page.goto(stack.url);
    await page.locator('select[name="name"]').selectOption({ label: 'Elena Marsh' });
    await page.locator('input[name="secret"]').fill('e2e-secret-not-for-use');
    await Promise.all([page.waitForURL((url) => url.pathname === '/'), page.locator('button[type="submit"]').click()]);
    await page.waitForSelector('body:not(.loading) #results .card');
    await page.waitForFunction(() => document.querySelector('#account .user-line').textContent.startsWith('Elena Marsh'));
    assert.equal(await page.locator('#workspace-tag').textContent(), 'STUDIO');
    assert.equal(await page.locator('#account .user-picker').isVisible(), false);

    const signOut = page.locator('#account').getByRole('button', { name: 'Sign out' });
    const logout = page.waitForRequest((r) => new URL(r.url()).pathname === '/api/logout' && r.method() === 'POST');
    await Promise.all([page.waitForURL((url) => url.pathname === '/login'), signOut.click()]);
    await logout;
    const me = await page.evaluate(async () => (await fetch('/api/me')).status);
    assert.equal(me, 401);
    assert.deepEqual(errors, []);
    await context.close();
  });
});
