// The real page with the development vault server in the window: "Inspect in a new window" opens a
// second app window that shows the asset in its inspector, with the desktop commands of our page,
// and the quick guide opens in one too; the large viewer's "Full screen" takes the screen (a small
// window manager runs, as X11 needs).
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { startProgram } from '../ui/harness.js';
import {
  binDir,
  connectPage,
  findInstances,
  lockPort1420,
  makeHome,
  repoRoot,
  startWindow,
  startXvfb,
  waitFor,
  windowEnv,
} from './harness.js';

const binary = fs.realpathSync(path.join(binDir, 'zavo-rader'));

describe('inspect in a new window', { timeout: 180000 }, () => {
  let lock, xvfb, wm, vault, dataDir, home, page;

  before(async () => {
    lock = await lockPort1420();
    xvfb = await startXvfb();
    wm = spawn('evilwm', ['-fn', 'fixed'], { env: { ...process.env, DISPLAY: xvfb.display }, stdio: 'ignore' });
    dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'zavo-window-vault-'));
    vault = await startProgram(path.join(binDir, 'zavo-vaultsim'), ['--listen', '127.0.0.1:0', '--data-dir', dataDir,
      '--small-images', '--lazy-images', '--records', '40', '--allow-origin', 'http://127.0.0.1:1420'], {}, /listening on (http:\/\/\S+)/);
    home = makeHome();
    const app = startWindow(windowEnv(home, xvfb.display, { ZAVO_UI_DIR: path.join(repoRoot, 'ui'), ZAVO_SERVER_URL: vault.url }));
    await waitFor('the listening line', () => app.stdout.includes('local proxy on'));
    page = await connectPage();
    await waitFor('the library', () => page.evaluate("document.readyState === 'complete' && !!window.zavoDesktop && document.querySelectorAll('[data-asset-id], .card').length > 0"), 60000);
  });

  after(async () => {
    page?.close();
    for (const pid of home ? findInstances(binary, home.dir) : []) process.kill(pid);
    if (vault) {
      vault.child.stopping = true;
      vault.child.kill();
    }
    wm?.kill();
    xvfb?.stop();
    home?.remove();
    if (dataDir) fs.rmSync(dataDir, { recursive: true, force: true });
    lock?.release();
  });

  /** Clicks the link `expression` gives, with a user's gesture as new windows need. */
  const clickAsThePerson = async (expression) => {
    const result = await page.send('Runtime.evaluate', {
      expression: `(() => { (${expression}).click(); return true; })()`,
      userGesture: true,
      returnByValue: true,
    });
    assert.equal(result.result?.value, true, JSON.stringify(result.exceptionDetails ?? result));
  };

  test('the link opens a second window with the asset in its inspector', async () => {
    const asset = await page.evaluate("fetch('/api/catalog?limit=2').then(r => r.json()).then(a => a.assets[1])");
    const href = `/?asset=${encodeURIComponent(asset.id)}`;
    // The near-duplicate review's link, as it draws it.
    await clickAsThePerson(`(() => {
      const a = Object.assign(document.createElement('a'), { href: ${JSON.stringify(href)}, target: '_blank', rel: 'noopener', textContent: 'Inspect in a new window' });
      document.body.append(a);
      return a;
    })()`);
    await page.evaluate("document.querySelector('body > a[target=_blank]').remove()");
    const other = await connectPage(`http://127.0.0.1:1420${href}`);
    await waitFor('the asset in the second window', () =>
      other.evaluate(`!document.getElementById('inspector').hidden && document.getElementById('inspector-title').textContent === ${JSON.stringify(asset.metadata?.title || asset.title)}`), 60000);
    assert.equal((await other.evaluate("window.zavoDesktop.invoke('core:app|name')")), 'Zavo Rader');
    // The first window stays where it was.
    assert.equal(await page.evaluate('location.pathname + location.search').then((s) => s.includes(asset.id)), false);
    other.close();
  });

  test("the account menu's Quick guide opens beside the library in a second window", async () => {
    await clickAsThePerson(`(() => {
      document.getElementById('account-button').click();
      return [...document.querySelectorAll('a[role="menuitem"]')].find((a) => a.textContent === 'Quick guide');
    })()`);
    const guide = await connectPage('http://127.0.0.1:1420/guide.html');
    await waitFor('the guide in the second window', () =>
      guide.evaluate("document.readyState === 'complete' && document.querySelector('main h1')?.textContent === 'Quick guide'"), 60000);
    // The library stays in the first window.
    assert.equal(await page.evaluate('location.pathname'), '/');
    guide.close();
  });

  test("the large viewer's Full screen takes the screen, says so, and gives it back", async () => {
    const withGesture = (expression) => page.send('Runtime.evaluate', { expression, userGesture: true, awaitPromise: true, returnByValue: true });
    const control = "[...document.querySelectorAll('.viewer-dialog button')].find((b) => /full screen/i.test(b.textContent))";
    const asset = await page.evaluate("fetch('/api/catalog?limit=1').then(r => r.json()).then(a => a.assets[0].id)");
    await page.send('Page.navigate', { url: `http://127.0.0.1:1420/?asset=${encodeURIComponent(asset)}` });
    await waitFor('the inspector', () => page.evaluate("!document.getElementById('inspector').hidden && !!document.querySelector('#inspector button.large-preview')"), 60000);
    await page.evaluate("document.querySelector('#inspector button.large-preview').click()");
    await waitFor('the large viewer', () => page.evaluate(`!!(${control})`));
    await withGesture(`${control}.click()`);
    await waitFor('full screen', () => page.evaluate(`!!document.fullscreenElement && document.fullscreenElement.closest('dialog') !== null && document.fullscreenElement.tagName !== 'DIALOG' && ${control}.textContent === 'Leave full screen'`));
    assert.deepEqual(await page.evaluate('[innerWidth, innerHeight]'), [1600, 1000]);
    // The control itself leaves it (Escape does too: features.test.js).
    await withGesture(`${control}.click()`);
    await waitFor('the viewer back in the window', () => page.evaluate(`document.fullscreenElement === null && ${control}.textContent === 'Full screen'`));
    assert.notDeepEqual(await page.evaluate('[innerWidth, innerHeight]'), [1600, 1000]);
    assert.equal(await page.evaluate("!!document.querySelector('.viewer-dialog[open]')"), true, 'the viewer stays open');
  });
});
