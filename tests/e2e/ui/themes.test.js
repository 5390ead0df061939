import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { useStack, openLibrary, axeViolations } from './harness.js';

/** The relative luminance of the body's background, 0 (black) to 1 (white). */
const backgroundLuminance = (page) => page.evaluate(() => {
  const [r, g, b] = getComputedStyle(document.body).backgroundColor.match(/\d+/g).slice(0, 3).map((v) => {
    const c = Number(v) / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
});

const theme = (page) => page.evaluate(() => document.documentElement.dataset.theme);

describe('light and dark themes', () => {
  const { stack, browser } = useStack({ records: 30 });

  test('the page follows the system preference until a theme is chosen in the account menu', { timeout: 60000 }, async () => {
    const { context, page, errors } = await openLibrary(browser, stack.url);
    await page.emulateMedia({ colorScheme: 'light' });
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'light');
    assert.ok(await backgroundLuminance(page) > 0.8, 'a light page');
    assert.deepEqual(await axeViolations(page), [], 'the light theme passes the checks');
    await page.emulateMedia({ colorScheme: 'dark' });
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'dark');
    assert.ok(await backgroundLuminance(page) < 0.05, 'a dark page');

    // A chosen theme holds against the system's and across a reload; "system" follows it again.
    await page.emulateMedia({ colorScheme: 'light' });
    await page.locator('#account-button').click();
    await page.locator('#account-menu').getByRole('menuitemradio', { name: 'Theme: dark' }).click();
    assert.equal(await theme(page), 'dark');
    await page.reload();
    await page.waitForSelector('body:not(.loading) #results .card');
    assert.equal(await theme(page), 'dark');
    await page.locator('#account-button').click();
    assert.equal(await page.locator('#account-menu [aria-checked="true"]').textContent(), 'Theme: dark');
    // The current choice is marked where it can be seen, and only it.
    const marks = await page.evaluate(() => [...document.querySelectorAll('#account-menu [role="menuitemradio"]')]
      .map((entry) => [entry.textContent, getComputedStyle(entry, '::before').content !== 'none' && getComputedStyle(entry, '::before').width !== '0px']));
    assert.deepEqual(marks, [['Theme: system', false], ['Theme: light', false], ['Theme: dark', true]]);
    await page.locator('#account-menu').getByRole('menuitemradio', { name: 'Theme: system' }).click();
    assert.equal(await theme(page), 'light');
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('disabled controls look alike in both themes: a disabled primary button has no fill', { timeout: 45000 }, async () => {
    const { context, page } = await openLibrary(browser, stack.url);
    // The empty basket's Create buttons are primary and disabled.
    await page.locator('#workspace-rail [data-workspace="deliver"]').click();
    await page.locator('dialog.in-column').waitFor();
    await page.waitForFunction(() => [...document.querySelectorAll('.button.primary:disabled')].some((b) => b.getClientRects().length));
    for (const scheme of ['dark', 'light']) {
      await page.emulateMedia({ colorScheme: scheme });
      await page.waitForFunction((s) => document.documentElement.dataset.theme === s, scheme);
      const looks = await page.evaluate(() => [...document.querySelectorAll('.button:disabled')]
        .filter((b) => b.getClientRects().length)
        .map((b) => ({ primary: b.classList.contains('primary'), background: getComputedStyle(b).backgroundColor, color: getComputedStyle(b).color })));
      assert.ok(looks.some((l) => l.primary), 'a disabled primary button is on show');
      assert.equal(new Set(looks.map((l) => `${l.background} ${l.color}`)).size, 1, `${scheme}: ${JSON.stringify(looks)}`);
      assert.equal(looks[0].background, 'rgba(0, 0, 0, 0)');
    }
    await context.close();
  });
});
