import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { useStack, openLibrary, axeViolations } from './harness.js';
import { VIEWS, backToFind } from './page_views.js';

describe('accessibility of every main view and dialog', () => {
  const { stack, browser } = useStack({ records: 40 });

  for (const scheme of ['dark', 'light']) {
    test(`no serious or critical violations in the ${scheme} theme`, { timeout: 300000 }, async () => {
      const { context, page, errors } = await openLibrary(browser, stack.url);
      // Without motion, so that no colour is checked half way through a transition.
      await page.emulateMedia({ colorScheme: scheme, reducedMotion: 'reduce' });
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
