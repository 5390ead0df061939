import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startStack, launchBrowser } from './harness.js';

let stack;
let browser;
before(async () => {
  stack = await startStack({ records: 40, studio: true });
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await stack?.stop();
});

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
