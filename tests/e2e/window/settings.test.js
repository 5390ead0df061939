// The library page in the real window: the settings dialog over the command bridge, and file
// actions that start exactly one opener per press. The page talks to a development vault server.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { connectPage, lockPort1420, makeHome, repoRoot, startWindow, startXvfb, waitFor, windowEnv } from './harness.js';
import { startStack } from '../ui/harness.js';

const uiDir = path.join(repoRoot, 'ui');

describe('settings and file actions in the window', { timeout: 180000 }, () => {
  let lock, xvfb, stack, home, app, page;

  /** Starts the window on the library page and connects to it. */
  async function launch(extra = {}) {
    app = startWindow(windowEnv(home, xvfb.display, { ZAVO_UI_DIR: uiDir, ...extra }));
    await waitFor('the listening line', () => app.stdout.includes('local proxy on'));
    page = await connectPage();
    await waitFor('the first results', () => page.evaluate("!!document.querySelector('body:not(.loading) #results .card')"), 30000);
    // The relaunch question is answered "no" so that the window stays.
    await page.evaluate('window.confirm = () => false');
  }
  async function stop() {
    page?.close();
    if (app && app.child.exitCode === null) {
      app.child.kill();
      await app.exited;
    }
  }
  /** Opens the settings dialog and waits until it has read the current setting. */
  async function openSettings() {
    await page.evaluate("document.querySelector('#settings-button').click()");
    await waitFor('the settings dialog', () => page.evaluate(
      "!!document.querySelector('dialog[data-dialog=settings] .settings-source')?.textContent"));
  }
  const dialogText = (selector) => page.evaluate(`document.querySelector('dialog[data-dialog=settings] ${selector}')?.textContent ?? null`);
  /** Types a URL and presses Save; gives the status or the error once one shows. */
  async function save(url) {
    await page.evaluate(`(() => {
      const d = document.querySelector('dialog[data-dialog=settings]');
      d.querySelector('input[type=url]').value = ${JSON.stringify(url)};
      d.querySelector('button[type=submit]').click();
    })()`);
    return waitFor('the save to answer', () => page.evaluate(`(() => {
      const d = document.querySelector('dialog[data-dialog=settings]');
      const error = d.querySelector('.dialog-error');
      return !error.hidden ? 'error: ' + error.textContent : d.querySelector('.settings-status').textContent;
    })()`));
  }

  before(async () => {
    lock = await lockPort1420();
    xvfb = await startXvfb();
    stack = await startStack({ records: 24 });
    home = makeHome();
    fs.mkdirSync(path.dirname(home.configFile), { recursive: true });
    fs.writeFileSync(home.configFile, `${stack.vaultUrl}\n`);
  });

  after(async () => {
    await stop();
    xvfb?.stop();
    await stack?.stop();
    home?.remove();
    lock?.release();
  });

  test('saving keeps the URL without its trailing slash; another scheme is refused; Open twice starts one command', async () => {
    await launch();
    assert.equal(await page.evaluate("document.querySelector('#settings-button').hidden"), false);
    await openSettings();
    assert.equal(await dialogText('.settings-source'), `Saved in ${home.configFile}. Default is http://127.0.0.1:4317.`);
    assert.equal(await page.evaluate("document.querySelector('dialog[data-dialog=settings] input[type=url]').value"), stack.vaultUrl);

    assert.equal(await save('  http://10.20.30.40:4317/  '), 'Saved: http://10.20.30.40:4317. Relaunch to apply.');
    assert.equal(fs.readFileSync(home.configFile, 'utf8'), 'http://10.20.30.40:4317');
    assert.equal(await save('ftp://files.example'), 'error: Server URL must start with http:// or https:// .');
    assert.equal(fs.readFileSync(home.configFile, 'utf8'), 'http://10.20.30.40:4317');
    fs.writeFileSync(home.configFile, stack.vaultUrl);

    // Open pressed twice quickly: one opener starts. The asset's file is put where the mount maps it.
    const card = await page.evaluate("document.querySelector('#results .card').dataset.id");
    const asset = await (await fetch(`${stack.vaultUrl}/api/assets/${card}`)).json();
    const file = asset.files.find((f) => f.path && !f.quarantinePath) || asset.files[0];
    const local = path.join(home.mount, file.path.slice('/share/Art'.length));
    fs.mkdirSync(path.dirname(local), { recursive: true });
    fs.writeFileSync(local, 'art');
    await page.evaluate("document.querySelector('#results .card .card-open').click()");
    await waitFor('the overlay', () => page.evaluate("!!document.querySelector('#inspector [data-file-action=open]')"));
    const labels = await page.evaluate(`(() => {
      const open = document.querySelector('#inspector [data-file-action=open]');
      open.click();
      const working = open.textContent;
      open.click();
      return working;
    })()`);
    assert.equal(labels, 'Opening…');
    await waitFor('the opener', () => home.records().length === 1);
    await waitFor('the label back', () => page.evaluate("document.querySelector('#inspector [data-file-action=open]').textContent === 'Open'"));
    await new Promise((r) => setTimeout(r, 500));
    assert.deepEqual(home.records(), [[local]]);
    await stop();
  });

  test('with ZAVO_SERVER_URL set the dialog shows the forced value with the field and Save disabled', async () => {
    await launch({ ZAVO_SERVER_URL: stack.vaultUrl });
    await openSettings();
    assert.equal(await dialogText('.settings-source'),
      `Currently forced by the ZAVO_SERVER_URL environment variable (${stack.vaultUrl}). Clear that variable to use this setting.`);
    assert.deepEqual(await page.evaluate(`(() => {
      const d = document.querySelector('dialog[data-dialog=settings]');
      return [d.querySelector('input[type=url]').value, d.querySelector('input[type=url]').disabled,
        d.querySelector('button[type=submit]').disabled];
    })()`), [stack.vaultUrl, true, true]);
    await stop();
  });
});
