// The real zavo-rader window under Xvfb, driven over the DevTools protocol and with xdotool:
// start-up, the bridge from the page, permissions, menu shortcuts, relaunch, close and quit.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  binDir,
  connectPage,
  findInstances,
  findWindows,
  lockPort1420,
  makeHome,
  ownStderr,
  portIsFree,
  pressKeys,
  repoRoot,
  rightClick,
  visiblePopups,
  startFakeVault,
  startWindow,
  startXvfb,
  waitFor,
  within,
  windowEnv,
  windowScreenshot,
  xdotool,
} from './harness.js';

const pageDir = path.join(import.meta.dirname, 'page');
const binary = fs.realpathSync(path.join(binDir, 'zavo-rader'));

describe('desktop window', { timeout: 180000 }, () => {
  let lock, xvfb, vaultA, vaultB, home, app, page;
  const started = [];

  const launch = (extra = {}) => {
    const w = startWindow(windowEnv(home, xvfb.display, { ZAVO_UI_DIR: pageDir, ...extra }));
    started.push(w.child.pid);
    return w;
  };
  const invoke = (command, argsExpression = 'undefined') =>
    page.evaluate(
      `window.zavoDesktop.invoke(${JSON.stringify(command)}, ${argsExpression})` +
        `.then(value => ({ ok: true, value }), value => ({ ok: false, value }))`,
    );
  const pageReady = (p) =>
    waitFor('the page to load', () => p.evaluate("document.readyState === 'complete' && !!window.zavoDesktop"));

  before(async () => {
    lock = await lockPort1420();
    xvfb = await startXvfb();
    vaultA = await startFakeVault('vault-a');
    vaultB = await startFakeVault('vault-b');
    home = makeHome();
    fs.mkdirSync(path.dirname(home.configFile), { recursive: true });
    fs.writeFileSync(home.configFile, `${vaultA.url}\n`);
    app = launch();
    await waitFor('the listening line', () => app.stdout.includes('local proxy on'));
    page = await connectPage();
    await pageReady(page);
  });

  after(async () => {
    page?.close();
    for (const pid of [...started, ...(home ? findInstances(binary, home.dir) : [])]) {
      try {
        process.kill(pid);
      } catch {
        // already gone
      }
    }
    xvfb?.stop();
    vaultA?.close();
    vaultB?.close();
    home?.remove();
    lock?.release();
  });

  test('start-up writes its line before the proxy writes its own', () => {
    assert.equal(
      app.stdout,
      `Zavo Rader client \u2192 upstream ${vaultA.url}, ui ${pageDir}\n` +
        'Zavo Rader local proxy on http://127.0.0.1:1420\n',
    );
  });

  test('the bridge is in the page, the channel is not, and the console stays off standard error', async () => {
    assert.equal(await page.evaluate('typeof window.zavoDesktop.invoke'), 'function');
    assert.equal(await page.evaluate('typeof qt'), 'undefined');
    await page.evaluate("console.log('a line for the console only')");
    assert.equal(ownStderr(app.stderr), '');
  });

  test('every command answers the page', async () => {
    const got = await invoke('get_server_url');
    assert.deepEqual(Object.keys(got.value), ['config_path', 'default', 'effective', 'env', 'source', 'stored']);
    assert.deepEqual(got.value, {
      config_path: home.configFile,
      default: got.value.default,
      effective: vaultA.url,
      env: null,
      source: 'file',
      stored: vaultA.url,
    });

    const mount = home.mount;
    const missingKey = 'invalid args `url` for command `set_server_url`: command set_server_url missing required key url';
    const bytes = 'invalid args `url` for command `set_server_url`: command set_server_url expected a value for key url but the IPC call used a bytes payload';
    const rows = [
      ['set_server_url', `{ url: '  ${vaultB.url}///  ', other: 1 }`, { ok: true, value: vaultB.url }],
      ['set_server_url', "{ URL: 'http://x' }", { ok: false, value: missingKey }],
      ['set_server_url', 'undefined', { ok: false, value: missingKey }],
      ['set_server_url', 'new Uint8Array([104, 116])', { ok: false, value: bytes }],
      ['set_server_url', 'new ArrayBuffer(2)', { ok: false, value: bytes }],
      ['set_server_url', '{ url: null }', { ok: false, value: 'invalid args `url` for command `set_server_url`: invalid type: found JSON null, expected JSON string' }],
      ['set_server_url', "{ url: 'ftp://a b' }", { ok: false, value: 'Server URL must start with http:// or https:// .' }],
      ['Get_server_url', '{}', { ok: false, value: 'Command Get_server_url not found' }],
      ['open_file', "{ path: '/share/Art/Projects/hero.psd' }", { ok: true, value: null }],
      ['reveal_file', "{ path: '/share/Art/Projects/hero.psd' }", { ok: true, value: null }],
      ['open_file', "{ path: '/share/Art/Projects/gone.psd' }", { ok: false, value: `File not found on this machine: ${mount}/Projects/gone.psd. Check the SMB mount at ${mount}.` }],
      ['open_file', "['/share/Art/Projects/hero.psd']", { ok: false, value: 'invalid args `path` for command `open_file`: command open_file missing required key path' }],
      ['core:app|name', '{}', { ok: true, value: 'Zavo Rader' }],
      ['core:app|version', '{}', { ok: true, value: '0.1.0' }],
      ['core:window|title', '{}', { ok: true, value: 'Zavo Rader' }],
      ['core:window|inner_size', '{}', { ok: true, value: { width: 1400, height: 900 } }],
      ['core:window|close', '{}', { ok: false, value: 'Command core:window|close not allowed by ACL' }],
    ];
    for (const [command, args, expected] of rows) {
      assert.deepEqual(await invoke(command, args), expected, `${command} ${args}`);
    }
    assert.equal(fs.readFileSync(home.configFile, 'utf8'), vaultB.url);
    const records = await waitFor('two starts of xdg-open', () => home.records().length === 2 && home.records());
    assert.deepEqual(records.sort(), [[`${mount}/Projects`], [`${mount}/Projects/hero.psd`]]);

    const after = await invoke('get_server_url');
    assert.equal(after.value.stored, vaultB.url);
    assert.equal(after.value.effective, vaultB.url);
    // The running proxy keeps forwarding to the URL of its start.
    assert.equal(await page.evaluate("fetch('/healthz').then(r => r.text())"), 'vault-a');

    assert.deepEqual(await invoke('clear_server_url'), { ok: true, value: null });
    assert.deepEqual(await invoke('clear_server_url'), { ok: true, value: null });
    assert.equal(fs.existsSync(home.configFile), false);
    assert.equal((await invoke('get_server_url')).value.source, 'default');
  });

  test('a page on another port may not run commands', async () => {
    await page.send('Page.navigate', { url: `${vaultB.url}/elsewhere.html` });
    await waitFor('the other page', () => page.evaluate(`location.origin === '${vaultB.url}' && document.readyState === 'complete'`));
    assert.deepEqual(await invoke('get_server_url'), { ok: false, value: 'Command get_server_url not allowed by ACL' });
    assert.deepEqual(await invoke('open_file', "{ path: '/etc/hosts' }"), { ok: false, value: 'Command open_file not allowed by ACL' });
    assert.deepEqual(await invoke('no_such_command'), { ok: false, value: 'Command no_such_command not found' });
    await page.send('Page.navigate', { url: 'http://localhost:1420/' });
    await pageReady(page);
    assert.equal((await invoke('core:app|identifier')).value, 'com.zavo.vault');
  });

  test('menu shortcuts reload, force reload and toggle the developer tools', async () => {
    const display = xvfb.display;
    await page.send('Page.navigate', { url: 'http://127.0.0.1:1420/?a=1#frag' });
    await pageReady(page);
    const reloadedBy = async (keys) => {
      await page.evaluate('window.__mark = 1');
      await pressKeys(display, keys);
      await waitFor(`a reload by ${keys}`, () =>
        page.evaluate("window.__mark === undefined && document.readyState === 'complete' && !!window.zavoDesktop"),
      );
      return page.evaluate('({ href: location.href, history: history.length })');
    };

    const before = await page.evaluate('history.length');
    assert.deepEqual(await reloadedBy('ctrl+r'), { href: 'http://127.0.0.1:1420/?a=1#frag', history: before });
    const first = await reloadedBy('ctrl+shift+r');
    assert.match(first.href, /^http:\/\/127\.0\.0\.1:1420\/\?_=\d{13}$/);
    assert.equal(first.history, before);
    const second = await reloadedBy('ctrl+shift+r');
    assert.match(second.href, /^http:\/\/127\.0\.0\.1:1420\/\?_=\d{13}$/);
    assert.notEqual(second.href, first.href);
    assert.equal(second.history, before);

    await pressKeys(display, 'ctrl+alt+i');
    await waitFor('the developer tools window', async () => (await findWindows(display, 'Developer Tools')).length === 1);
    await pressKeys(display, 'ctrl+alt+i');
    await waitFor('the developer tools to close', async () => (await findWindows(display, 'Developer Tools')).length === 0);
  });

  test('edit items copy and paste in the focused text field', async () => {
    const display = xvfb.display;
    await page.evaluate("document.getElementById('source').select()");
    await pressKeys(display, 'ctrl+c');
    await page.evaluate("document.getElementById('target').focus()");
    await pressKeys(display, 'ctrl+v');
    await waitFor('the pasted text', () => page.evaluate("document.getElementById('target').value === 'copied text'"));
  });

  test('a right-click offers nothing the window does not carry out: no menu on the page, the editing entries in a text field', async () => {
    const display = xvfb.display;
    await page.evaluate("document.getElementById('source').select()");
    await pressKeys(display, 'ctrl+c');
    await page.evaluate("(() => { const t = document.getElementById('target'); t.value = ''; t.blur(); })()");
    // The page's background: the web engine would offer Back, Reload, Save page, Inspect…
    await rightClick(display, page, 'document.querySelector("h1")', { below: 60 });
    const deadline = Date.now() + 1500;
    while (Date.now() < deadline) {
      assert.deepEqual(await visiblePopups(display), [], 'no menu on the page');
      await new Promise((r) => setTimeout(r, 100));
    }
    // A text field: the window's own editing entries, which do what they say.
    await rightClick(display, page, "document.getElementById('target')");
    await waitFor('the menu of the text field', async () => (await visiblePopups(display)).length === 1);
    await xdotool(display, 'key', 'p');
    await waitFor('the pasted text', () => page.evaluate("document.getElementById('target').value === 'copied text'"));
    await waitFor('the menu to close', async () => (await visiblePopups(display)).length === 0);
  });

  test('a screenshot of the window', async () => {
    const png = await windowScreenshot(xvfb.display);
    const dir = path.join(repoRoot, 'tests/e2e/artifacts');
    fs.mkdirSync(dir, { recursive: true });
    fs.writeFileSync(path.join(dir, 'window.png'), png);
    assert.equal(png.subarray(1, 4).toString(), 'PNG');
  });

  test('relaunch ends this process with 0 and a new one serves the stored URL', async () => {
    assert.deepEqual(await invoke('set_server_url', `{ url: '${vaultB.url}' }`), { ok: true, value: vaultB.url });
    // Sent after this evaluation has answered: the process ends without replying.
    await page.evaluate("setTimeout(() => window.zavoDesktop.invoke('relaunch_app'), 50); 'sent'");
    assert.deepEqual(await within(app.exited, 'the old instance to end'), { code: 0, signal: null });
    page.close();
    // The new instance writes to the same output: first its upstream, then its listening line.
    const started = new RegExp(`upstream ${vaultB.url}, ui .*\\nZavo Rader local proxy on http://127.0.0.1:1420\\n$`);
    await waitFor('the new instance to listen', () => started.test(app.stdout));
    const [pid] = await waitFor('the new process', () => {
      const pids = findInstances(binary, home.dir);
      return pids.length === 1 && pids;
    });
    assert.notEqual(pid, app.child.pid);
    page = await connectPage();
    await pageReady(page);
    assert.equal(await page.evaluate("fetch('/healthz').then(r => r.text())"), 'vault-b');
    page.close();
    page = undefined;
    process.kill(pid);
    await waitFor('the relaunched instance to end', () => findInstances(binary, home.dir).length === 0);
    await waitFor('port 1420 to be free', () => portIsFree(1420));
  });

  test('with port 1420 taken the window still starts, shows what holds it, and has its menu', async () => {
    const other = http.createServer((_req, res) => {
      res.writeHead(200, { 'content-type': 'text/html' });
      res.end('<!doctype html><title>someone else</title><p>another server on 1420</p>');
    });
    await new Promise((resolve) => other.listen(1420, '127.0.0.1', resolve));
    // A home of its own, so that no cached copy of the test page stands in for the other server.
    const freshHome = makeHome();
    const w = startWindow(windowEnv(freshHome, xvfb.display, { ZAVO_UI_DIR: pageDir }));
    try {
      await waitFor('the proxy to give up', () => w.stderr.includes('local server exited: '));
      assert.match(w.stderr, /local server exited: Address already in use \(os error \d+\)/);
      assert.match(w.stdout, /^Zavo Rader client \u2192 upstream .*\n$/);
      const p = await connectPage();
      await waitFor("the other server's page", () => p.evaluate("document.title === 'someone else'"));
      p.close();
      await pressKeys(xvfb.display, 'ctrl+q');
      assert.deepEqual(await within(w.exited, 'the window to end'), { code: 0, signal: null });
    } finally {
      if (w.child.exitCode === null) w.child.kill();
      other.close();
      freshHome.remove();
    }
  });

  for (const [how, keys] of [
    ['Close Window', 'ctrl+w'],
    ['Quit', 'ctrl+q'],
  ]) {
    test(`${how} ends the process with status 0`, async () => {
      const w = launch();
      await waitFor('the listening line', () => w.stdout.includes('local proxy on'));
      const p = await connectPage();
      await pageReady(p);
      p.close();
      await pressKeys(xvfb.display, keys);
      assert.deepEqual(await within(w.exited, 'the window to end'), { code: 0, signal: null });
    });
  }
});
