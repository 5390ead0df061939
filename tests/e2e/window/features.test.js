// What the window does for its page as a browser would — downloads, new windows, full screen and
// the clipboard — for our own page only, in the real window under Xvfb with a small window
// manager (full screen on X11 needs one).
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, describe, test } from 'node:test';
import {
  binDir,
  connectPage,
  findInstances,
  findWindows,
  getJsonList,
  lockPort1420,
  makeHome,
  pressKeys,
  startWindow,
  startXvfb,
  waitFor,
  windowEnv,
  windowPixels,
  within,
  xdotool,
} from './harness.js';

const run = promisify(execFile);
const pageDir = path.join(import.meta.dirname, 'page');
const binary = fs.realpathSync(path.join(binDir, 'zavo-rader'));
const delivery = crypto.randomBytes(3 * 1024 * 1024 + 17);
const NOT_OURS = 'Downloads are only available to Zavo Rader\'s own page.';

/** The stand-in vault server: deliveries (whole, refused, cut off) and a sign-in page. */
async function startVault() {
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://x');
    if (url.pathname === '/healthz') return res.end('vault');
    if (url.pathname === '/login') {
      res.writeHead(200, { 'content-type': 'text/html' });
      return res.end('<!doctype html><title>sign-in page</title><input id="target">');
    }
    if (url.pathname !== '/api/exports/download') {
      res.writeHead(404);
      return res.end();
    }
    const id = url.searchParams.get('id');
    if (id === 'gone') {
      res.writeHead(410, { 'content-type': 'application/json' });
      return res.end('{"error":"This delivery has expired."}');
    }
    res.writeHead(200, {
      'content-type': 'application/zip',
      'content-length': String(delivery.length),
      'content-disposition': `attachment; filename="delivery-${id}.zip"`,
    });
    // Half the file, then the connection drops.
    if (id === 'cut') return res.write(delivery.subarray(0, delivery.length >> 1), () => res.socket.destroy());
    res.end(delivery);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { url: `http://127.0.0.1:${server.address().port}`, close: () => server.close() };
}

describe('the window does for its own page what a browser does', { timeout: 240000 }, () => {
  let lock, xvfb, wm, vault, home, app, page, downloads, opened;

  /** Evaluates with a user gesture (popups and full screen need one), awaiting a promise. */
  const withGesture = async (p, expression) => {
    const result = await p.send('Runtime.evaluate', { expression, awaitPromise: true, returnByValue: true, userGesture: true });
    if (result.exceptionDetails) throw new Error(result.exceptionDetails.exception?.description ?? result.exceptionDetails.text);
    return result.result.value;
  };
  const settle = (expression) => `Promise.resolve().then(() => ${expression}).then(value => ({ ok: true, value }), value => ({ ok: false, value: String(value) }))`;
  const ourPage = async (p = page, url = 'http://127.0.0.1:1420/') => {
    await p.send('Page.navigate', { url });
    await waitFor('our page', () => p.evaluate(`location.href === ${JSON.stringify(url)} && document.readyState === 'complete' && !!window.zavoDesktop`));
  };
  const vaultPage = async () => {
    await page.send('Page.navigate', { url: 'http://127.0.0.1:1420/login' });
    await waitFor('the sign-in page', () => page.evaluate("document.title === 'sign-in page' && document.readyState === 'complete'"));
  };
  const saved = () => (fs.existsSync(downloads) ? fs.readdirSync(downloads).sort() : []);
  /** Window ids named "Zavo Rader" (the page windows). */
  const pageWindows = () => findWindows(xvfb.display, '^Zavo Rader$');

  before(async () => {
    lock = await lockPort1420();
    xvfb = await startXvfb();
    wm = spawn('evilwm', ['-fn', 'fixed'], { env: { ...process.env, DISPLAY: xvfb.display }, stdio: 'ignore' });
    home = makeHome();
    downloads = path.join(home.dir, 'Downloads');
    vault = await startVault();
    opened = path.join(home.dir, 'opened');
    fs.mkdirSync(opened);
    const opener = path.join(home.dir, 'bin/url-opener');
    fs.writeFileSync(opener, `#!/bin/sh\nprintf '%s\\n' "$@" > '${opened}/'$$\n`, { mode: 0o755 });
    app = startWindow(windowEnv(home, xvfb.display, { ZAVO_UI_DIR: pageDir, ZAVO_SERVER_URL: vault.url, ZAVO_URL_OPENER: opener }));
    await waitFor('the listening line', () => app.stdout.includes('local proxy on'));
    page = await connectPage();
    await waitFor('our page', () => page.evaluate("document.readyState === 'complete' && !!window.zavoDesktop"));
  });

  after(async () => {
    page?.close();
    for (const pid of home ? findInstances(binary, home.dir) : []) {
      try {
        process.kill(pid);
      } catch {
        // already gone
      }
    }
    wm?.kill();
    xvfb?.stop();
    vault?.close();
    home?.remove();
    lock?.release();
  });

  test('downloads land in Downloads whole, under a free name, and a failed one leaves nothing', async () => {
    const json = JSON.stringify({ returned: 2, assets: [{ id: 'ast-1' }, { id: 'ast-2' }] }, null, 2);
    const blob = `URL.createObjectURL(new Blob([${JSON.stringify(json)}], { type: 'application/json' }))`;
    const cases = [
      ['JSON the page built', `zavoDesktop.download(${blob}, 'zavo-vault-export-2026-01-02T03-04-05.json')`, 'zavo-vault-export-2026-01-02T03-04-05.json', Buffer.from(json)],
      ['a ready delivery', "zavoDesktop.download('/api/exports/download?id=7')", 'delivery-7.zip', delivery],
      ['the same delivery again', "zavoDesktop.download('/api/exports/download?id=7')", 'delivery-7 (1).zip', delivery],
      ['a delivery the server refuses', "zavoDesktop.download('/api/exports/download?id=gone')", null, /^The server did not send the file\.$/],
      ['a delivery cut off mid-way', "zavoDesktop.download('/api/exports/download?id=cut')", null, /^The connection was lost before the file was complete\.$/],
      ['a file of another origin', `zavoDesktop.download('${vault.url}/api/exports/download?id=7')`, null, new RegExp(`^${NOT_OURS}$`)],
    ];
    for (const [what, start, name, expected] of cases) {
      const got = await within(page.evaluate(settle(start)), what, 60000);
      if (!name) {
        assert.equal(got.ok, false, what);
        assert.match(got.value, expected, what);
        continue;
      }
      assert.deepEqual(got, { ok: true, value: path.join(downloads, name) }, what);
      assert.ok(fs.readFileSync(got.value).equals(expected), what);
    }
    // A link with a download attribute, as "Download ZIP" is, downloads through the window too.
    await page.evaluate(`(() => {
      const a = Object.assign(document.createElement('a'), { href: '/api/exports/download?id=8', download: '' });
      document.body.append(a);
      a.click();
      a.remove();
    })()`);
    await waitFor('the linked delivery', () => saved().includes('delivery-8.zip'));
    assert.ok(fs.readFileSync(path.join(downloads, 'delivery-8.zip')).equals(delivery));
    // Only the complete files: no partial file of the failed ones, nothing of theirs under any name.
    assert.deepEqual(saved(), ['delivery-7 (1).zip', 'delivery-7.zip', 'delivery-8.zip', 'zavo-vault-export-2026-01-02T03-04-05.json']);
  });

  test('a page that is not ours, and a frame inside ours, download nothing', async () => {
    const before = saved();
    await vaultPage();
    assert.deepEqual(await page.evaluate(settle("zavoDesktop.download('/api/exports/download?id=9')")), { ok: false, value: NOT_OURS });
    await page.evaluate(`(() => {
      const a = Object.assign(document.createElement('a'), { href: '/api/exports/download?id=10', download: '' });
      document.body.append(a);
      a.click();
    })()`);

    await ourPage();
    await page.send('Runtime.enable');
    await page.evaluate("(() => { const f = document.createElement('iframe'); document.body.append(f); return typeof f.contentWindow.Object; })()");
    const { frameTree } = await page.send('Page.getFrameTree');
    const frameId = frameTree.childFrames[0].frame.id;
    const frame = await waitFor('the frame to run scripts', () =>
      page.events.find((e) => e.method === 'Runtime.executionContextCreated' && e.params.context.auxData?.frameId === frameId && e.params.context.auxData?.isDefault)?.params.context.id);
    const inFrame = async (expression) => {
      const result = await page.send('Runtime.evaluate', { expression, contextId: frame, awaitPromise: true, returnByValue: true });
      return result.result.value;
    };
    assert.deepEqual(await inFrame(settle("parent.zavoDesktop.download('/api/exports/download?id=11')")), { ok: false, value: NOT_OURS });
    await inFrame(`(() => {
      const a = Object.assign(document.createElement('a'), { href: '/api/exports/download?id=12', download: '' });
      document.body.append(a);
      a.click();
      return true;
    })()`);
    // The page that holds the frame is refused as well; once reloaded without it, it may again.
    assert.deepEqual(await page.evaluate(settle("zavoDesktop.download('/api/exports/download?id=13')")), { ok: false, value: NOT_OURS });
    await ourPage(page, 'http://127.0.0.1:1420/?again');
    assert.equal((await page.evaluate(settle("zavoDesktop.download('/api/exports/download?id=14')"))).ok, true);
    assert.deepEqual(saved(), [...before, 'delivery-14.zip'].sort());
  });

  /** The pixel at (x, y) of the main window, as [r, g, b]; negative values count from the far edge. */
  const pixelAt = ({ width, height, rgb }, x, y) => {
    const o = ((y < 0 ? height + y : y) * width + (x < 0 ? width + x : x)) * 3;
    return [rgb[o], rgb[o + 1], rgb[o + 2]];
  };
  const brightness = ([r, g, b]) => (r + g + b) / 3;
  /** The buttons of the download strip's last line, right to left, as {left, right} columns. */
  const lastLineButtons = async () => {
    const pixels = await windowPixels(xvfb.display);
    const y = -19; // the middle of the last line, at the window's foot
    const background = pixelAt(pixels, -4, y);
    const differs = (x) => pixelAt(pixels, x, y).some((c, i) => Math.abs(c - background[i]) > 8);
    const buttons = [];
    let x = pixels.width - 5;
    while (x > pixels.width / 2 && buttons.length < 2) {
      while (x > 0 && !differs(x)) x--;
      const right = x;
      while (x > 0 && (differs(x) || differs(x - 1) || differs(x - 2))) x--;
      buttons.push({ left: x + 1, right });
    }
    return { buttons, height: pixels.height };
  };

  test("after a click in the download strip the keyboard is the page's again", async () => {
    await ourPage();
    assert.ok(saved().includes('delivery-14.zip'), 'the strip shows a saved file');
    await page.evaluate("window.__keys = []; addEventListener('keydown', (e) => __keys.push(e.key))");
    const [id] = await pageWindows();
    const { buttons: [, show], height } = await lastLineButtons();
    const reveals = home.records().length;
    await xdotool(xvfb.display, 'windowfocus', '--sync', id);
    await xdotool(xvfb.display, 'mousemove', '--window', id, String((show.left + show.right) >> 1), String(height - 19), 'click', '1');
    // "Show in folder" showed the file (here: opened its folder), and the page has the keyboard.
    await waitFor('the folder to open', () => home.records().length === reveals + 1);
    assert.ok(home.records().some(([folder]) => folder === fs.realpathSync(downloads)), JSON.stringify(home.records()));
    await waitFor('the page to have the keyboard', () => page.evaluate('document.hasFocus()'));
    await xdotool(xvfb.display, 'key', 'slash', 'Return', 'Escape');
    await waitFor('the keys in the page', () => page.evaluate("__keys.join(' ') === '/ Enter Escape'"));
    assert.equal(home.records().length, reveals + 1, 'Enter did not press "Show in folder" again');
  });

  test('the menu bar and the download strip take the theme of our page, and of no other page', async () => {
    await ourPage();
    const parts = async () => {
      const pixels = await windowPixels(xvfb.display);
      return { menuBar: brightness(pixelAt(pixels, -10, 5)), strip: brightness(pixelAt(pixels, -4, -19)) };
    };
    const themed = async (theme) => {
      assert.deepEqual(await page.evaluate(settle(`zavoDesktop.setTheme('${theme}')`)), { ok: true, value: null });
      return waitFor(`the ${theme} window`, async () => {
        const { menuBar, strip } = await parts();
        return theme === 'dark' ? menuBar < 60 && strip < 60 : menuBar > 180 && strip > 180;
      });
    };
    await themed('dark');
    await themed('light');
    await themed('dark');
    assert.deepEqual(await page.evaluate(settle("zavoDesktop.setTheme('purple')")), { ok: false, value: 'The theme is light or dark.' });
    await vaultPage();
    assert.deepEqual(await page.evaluate(settle("zavoDesktop.setTheme('light')")), {
      ok: false,
      value: "The theme is only taken from Zavo Rader's own page.",
    });
    const { menuBar } = await parts();
    assert.ok(menuBar < 60, 'still dark');
    await ourPage();
    await themed('light');
  });

  test('the clipboard takes text from our page and from nowhere else', async () => {
    const pasted = async () => {
      await page.evaluate("(() => { const t = document.getElementById('target'); t.value = ''; t.focus(); })()");
      await pressKeys(xvfb.display, 'ctrl+v');
      return waitFor('the pasted text', () => page.evaluate("document.getElementById('target').value"));
    };
    await ourPage();
    const link = 'https://studio.example/invite?code=ABCDE-FGHIJ';
    assert.deepEqual(await page.evaluate(settle(`zavoDesktop.copyText(${JSON.stringify(link)})`)), { ok: true, value: null });
    assert.equal(await pasted(), link);
    await vaultPage();
    assert.deepEqual(await page.evaluate(settle("zavoDesktop.copyText('from a vault page')")), {
      ok: false,
      value: "Clipboard access is only available to Zavo Rader's own page.",
    });
    // Nor through the web engine's own clipboard access, with a user's gesture or without.
    const webWrite = await withGesture(page, settle("navigator.clipboard.writeText('written by a vault page')"));
    assert.equal(webWrite.ok, false);
    assert.equal(await pasted(), link);
  });

  test('full screen: the window takes the screen for our page and Escape gives it back; a vault page may not', async () => {
    await ourPage();
    const [id] = await pageWindows();
    /** The window as X has it: its size and whether the window manager holds it full screen. */
    const state = async () => {
      const out = await xdotool(xvfb.display, 'getwindowgeometry', '--shell', id);
      const size = ['WIDTH', 'HEIGHT'].map((k) => Number(new RegExp(`${k}=(\\d+)`).exec(out)[1]));
      const { stdout } = await run('xprop', ['-id', id, '_NET_WM_STATE'], { env: { ...process.env, DISPLAY: xvfb.display } });
      return { size: size.join('x'), full: stdout.includes('_NET_WM_STATE_FULLSCREEN') };
    };
    const normal = await state();
    assert.equal(normal.full, false);
    assert.notEqual(normal.size, '1600x1000');
    assert.equal(await withGesture(page, 'document.documentElement.requestFullscreen().then(() => !!document.fullscreenElement)'), true);
    await waitFor('the window to fill the screen', async () => JSON.stringify(await state()) === JSON.stringify({ size: '1600x1000', full: true }));
    await pressKeys(xvfb.display, 'Escape');
    await waitFor('the page to leave full screen', () => page.evaluate('document.fullscreenElement === null'));
    await waitFor('the window to come back', async () => JSON.stringify(await state()) === JSON.stringify(normal));

    await vaultPage();
    const refused = await within(withGesture(page, settle('document.documentElement.requestFullscreen()')), 'the refusal');
    assert.equal(refused.ok, false);
    assert.deepEqual(await state(), normal);
  });

  test('new windows: our page in a second app window, external links in the system browser, nothing else', async () => {
    await ourPage();
    const click = (href) =>
      withGesture(page, `(() => {
        const a = Object.assign(document.createElement('a'), { href: ${JSON.stringify(href)}, target: '_blank', rel: 'noopener' });
        document.body.append(a);
        a.click();
        a.remove();
        return true;
      })()`);
    const records = () => fs.readdirSync(opened).map((f) => fs.readFileSync(path.join(opened, f), 'utf8').trim());

    await click('file:///etc/hosts');
    await click('zavo-custom://run');
    await click('http://127.0.0.1:1420/api/exports/download?id=15');
    await click('http://vault.studio.example:4317/downloads');
    await waitFor('the system browser', () => records().length > 0);
    const [first] = await pageWindows();
    await click('/?asset=ast-7');
    const second = await waitFor('the second window', async () => (await pageWindows()).find((w) => w !== first));
    assert.deepEqual(records(), ['http://vault.studio.example:4317/downloads']);
    assert.deepEqual(saved().filter((f) => f.includes('-15')), []);

    // The second window shows our page with the same trust: its commands answer.
    const other = await connectPage('http://127.0.0.1:1420/?asset=ast-7');
    await waitFor('the second page', () => other.evaluate("document.readyState === 'complete' && !!window.zavoDesktop"));
    assert.equal((await other.evaluate(settle("zavoDesktop.invoke('get_server_url')"))).value.effective, vault.url);

    // Closing it leaves the first window as it was.
    await xdotool(xvfb.display, 'windowfocus', '--sync', second);
    await xdotool(xvfb.display, 'key', '--clearmodifiers', 'ctrl+w');
    await waitFor('the second window to close', async () => (await pageWindows()).length === 1);
    other.close();
    assert.equal(app.child.exitCode, null);
    assert.equal((await page.evaluate(settle("zavoDesktop.invoke('core:app|name')"))).value, 'Zavo Rader');

    // A relaunch asked for from a second window starts the application once.
    await click('/?asset=ast-8');
    const again = await connectPage('http://127.0.0.1:1420/?asset=ast-8');
    await waitFor('the second page', () => again.evaluate("document.readyState === 'complete' && !!window.zavoDesktop"));
    await again.evaluate("setTimeout(() => window.zavoDesktop.invoke('relaunch_app'), 50); 'sent'");
    assert.deepEqual(await within(app.exited, 'the old instance to end'), { code: 0, signal: null });
    again.close();
    page.close();
    page = undefined;
    await waitFor('the new instance to listen', () => app.stdout.split('local proxy on').length === 3, 30000);
    const [pid] = await waitFor('one new instance', () => {
      const pids = findInstances(binary, home.dir);
      return pids.length === 1 && pids;
    });
    await waitFor('its one window', async () => (await pageWindows()).length === 1);
    assert.equal((await getJsonList()).filter((t) => t.type === 'page').length, 1);
    process.kill(pid);
    await waitFor('the relaunched instance to end', () => findInstances(binary, home.dir).length === 0);
  });
});
