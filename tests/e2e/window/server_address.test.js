// A wrong or unreachable server address does not lock anyone out: the library page's failure
// screen says which address was tried and what went wrong, and the server address settings are
// reached from it and from the menu's "Settings…" at any time. The real page, with no vault
// server behind it.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import path from 'node:path';
import { after, afterEach, before, describe, test } from 'node:test';
import {
  binDir,
  connectPage,
  findInstances,
  findWindows,
  lockPort1420,
  makeHome,
  portIsFree,
  pressKeys,
  repoRoot,
  startWindow,
  startXvfb,
  waitFor,
  windowEnv,
  windowPixels,
  within,
  xdotool,
} from './harness.js';

const uiDir = path.join(repoRoot, 'ui');
const binary = fs.realpathSync(path.join(binDir, 'zavo-rader'));

/** A port on which nothing listens (taken, then let go). */
async function closedPort() {
  const server = net.createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

/** A web server that is not a vault: a page for everything, and "not found" under /api. */
async function startNasPage() {
  const server = http.createServer((req, res) => {
    if (req.url.startsWith('/api/')) {
      res.writeHead(404, { 'content-type': 'text/html' });
      return res.end('<h1>Not Found</h1>');
    }
    res.writeHead(200, { 'content-type': 'text/html' });
    res.end('<!doctype html><title>NAS admin</title><p>NAS admin</p>');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { url: `http://127.0.0.1:${server.address().port}`, close: () => server.close() };
}

describe('a wrong server address does not lock people out', { timeout: 300000 }, () => {
  let lock, xvfb, nas, home, app, page;

  async function launch(extra = {}) {
    app = startWindow(windowEnv(home, xvfb.display, { ZAVO_UI_DIR: uiDir, ...extra }));
    await waitFor('the listening line', () => app.stdout.includes('local proxy on'));
    page = await connectPage();
    return failureScreen();
  }
  /** The boot screen's words once the first load has failed: [status, detail]. */
  const failureScreen = () =>
    waitFor('the failure screen', () => page.evaluate(`(() => {
      const detail = document.querySelector('#boot.failed .boot-detail');
      return detail && !detail.hidden && detail.textContent
        ? [document.querySelector('#boot .boot-status').textContent, detail.textContent] : null;
    })()`), 30000);
  const settingsSource = () =>
    waitFor('the settings dialog', () => page.evaluate(
      "document.querySelector('dialog[data-dialog=settings][open] .settings-source')?.textContent || null"));
  const closeSettings = () =>
    page.evaluate("[...document.querySelectorAll('dialog[data-dialog=settings] button')].find((b) => b.textContent === 'Close').click()");
  async function stopAll() {
    page?.close();
    page = undefined;
    for (const pid of home ? findInstances(binary, home.dir) : []) {
      try {
        process.kill(pid);
      } catch {
        // already gone
      }
    }
    await waitFor('every instance to end', () => findInstances(binary, home.dir).length === 0);
    await waitFor('port 1420 to be free', () => portIsFree(1420));
  }

  before(async () => {
    lock = await lockPort1420();
    xvfb = await startXvfb();
    nas = await startNasPage();
    home = makeHome();
    fs.mkdirSync(path.dirname(home.configFile), { recursive: true });
  });

  afterEach(stopAll);

  after(() => {
    xvfb?.stop();
    nas?.close();
    home?.remove();
    lock?.release();
  });

  test('the failure screen names the address and what failed, and leads to the settings; Settings… in the menu too', async () => {
    const refused = `http://127.0.0.1:${await closedPort()}`;
    fs.writeFileSync(home.configFile, refused);
    assert.deepEqual(await launch(), [
      'The library could not load. Check the studio service, then retry.',
      `Tried ${refused}: the connection was refused, or no server was found at that name.`,
    ]);

    // From the failure screen to the settings, which show the address in force.
    await page.evaluate("[...document.querySelectorAll('#boot button')].find((b) => b.textContent === 'Server settings…').click()");
    assert.equal(await settingsSource(), `Saved in ${home.configFile}. Default is http://127.0.0.1:4317.`);
    assert.equal(await page.evaluate("document.querySelector('dialog[data-dialog=settings] input[type=url]').value"), refused);
    await closeSettings();

    // The menu's Settings… (Ctrl+, here) reaches them at any time.
    await pressKeys(xvfb.display, 'ctrl+comma');
    await settingsSource();

    // A new address is saved and the relaunch asked for in the window's own question, titled with
    // the application's name.
    const [main] = await findWindows(xvfb.display, '^Zavo Rader$');
    await page.evaluate(`(() => {
      const d = document.querySelector('dialog[data-dialog=settings]');
      d.querySelector('input[type=url]').value = ${JSON.stringify(nas.url)};
      d.querySelector('button[type=submit]').click();
    })()`);
    const question = await waitFor('the relaunch question', async () => (await findWindows(xvfb.display, '^Zavo Rader$')).find((w) => w !== main));
    assert.deepEqual(await findWindows(xvfb.display, 'Javascript|Confirm|127\\.0\\.0\\.1'), []);
    assert.equal(fs.readFileSync(home.configFile, 'utf8'), nas.url);
    await xdotool(xvfb.display, 'windowfocus', '--sync', question);
    await xdotool(xvfb.display, 'key', 'Return');
    assert.deepEqual(await within(app.exited, 'the old instance to end'), { code: 0, signal: null });
    page.close();

    // The relaunched instance reaches a server that is not a vault server, and says so.
    page = await connectPage();
    assert.deepEqual(await failureScreen(), [
      'The library could not load. Check the studio service, then retry.',
      `Tried ${nas.url}: a server answered, but it is not a vault server.`,
    ]);
  });

  test('with the address forced by ZAVO_SERVER_URL, Reset to default does not ask for a relaunch that changes nothing', async () => {
    const refused = `http://127.0.0.1:${await closedPort()}`;
    fs.writeFileSync(home.configFile, nas.url);
    await launch({ ZAVO_SERVER_URL: refused });
    await pressKeys(xvfb.display, 'ctrl+comma');
    const forced = `Currently forced by the ZAVO_SERVER_URL environment variable (${refused}). Clear that variable to use this setting.`;
    assert.equal(await settingsSource(), forced);
    await page.evaluate("[...document.querySelectorAll('dialog[data-dialog=settings] button')].find((b) => b.textContent === 'Reset to default').click()");
    await waitFor('the stored address to go', () => !fs.existsSync(home.configFile));
    await waitFor('the reset to answer', () => page.evaluate(
      "document.querySelector('dialog[data-dialog=settings] .settings-status').textContent === ''"));
    assert.equal(await settingsSource(), forced);
  });

  test('the theme the page shows reaches the menu bar', async () => {
    fs.writeFileSync(home.configFile, `http://127.0.0.1:${await closedPort()}`);
    await launch();
    /** The menu bar's brightness, right of its titles. */
    const menuBar = async () => {
      const { width, rgb } = await windowPixels(xvfb.display);
      const o = (5 * width + width - 10) * 3;
      return (rgb[o] + rgb[o + 1] + rgb[o + 2]) / 3;
    };
    for (const [theme, shown] of [['dark', (b) => b < 60], ['light', (b) => b > 180], ['dark', (b) => b < 60]]) {
      // Each theme differs from the one before, so the reloaded page is the one that answers.
      await page.evaluate(`localStorage.setItem('zavo-theme', '${theme}'); location.reload()`);
      await waitFor(`the page in ${theme}`, () => page.evaluate(`document.documentElement.dataset.theme === '${theme}'`));
      await waitFor(`a ${theme} menu bar`, async () => shown(await menuBar()));
    }
  });
});
