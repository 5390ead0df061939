// Screenshots of the library page's main views for docs/screenshots/, taken through
// zavo-local-proxy against zavo-vaultsim (binaries from ZAVO_BIN_DIR, default build/release/bin).
//
//   node bench/ui_screenshots.mjs

import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startStack, launchBrowser, openLibrary } from '../tests/e2e/ui/harness.js';

const out = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../docs/screenshots');
/** Waits until every picture in view shows its thumbnail (or its failure box). */
const picturesShown = (page) => page.waitForFunction(() => [...document.querySelectorAll('img[data-preview-in-view="true"]')]
  .every((img) => (img.complete && img.naturalWidth > 0 && img.getAttribute('src')) || img.hidden), undefined, { timeout: 30000 });

const stack = await startStack({ records: 300 });
const browser = await launchBrowser();
try {
  let { context, page } = await openLibrary(browser, stack.url, { width: 1440, height: 900 });
  await picturesShown(page);
  await page.screenshot({ path: path.join(out, 'library-results.png') });

  await page.locator('#tag-strip-toggle').click();
  await page.locator('.strip-facet[data-field="species"] .chip').first().click();
  await page.waitForFunction(() => location.search.includes('species='));
  await page.locator('#results .card-open').first().click();
  await page.waitForFunction(() => !document.querySelector('#inspector').hidden);
  await page.waitForTimeout(400);
  await picturesShown(page);
  await page.screenshot({ path: path.join(out, 'library-tags-and-inspector.png') });
  await context.close();

  ({ context, page } = await openLibrary(browser, stack.url, { width: 900, height: 600 }));
  await page.locator('#search-input').fill('dra');
  await page.locator('#search-assist .chip').first().waitFor();
  await picturesShown(page);
  await page.screenshot({ path: path.join(out, 'library-small-window-suggestions.png') });
  await context.close();
} finally {
  await browser.close();
  await stack.stop();
}
