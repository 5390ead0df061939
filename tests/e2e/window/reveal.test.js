// "Show in Folder" on a desktop whose session bus has no file manager: the folder opens with the
// desktop's opener instead, and when that fails too the page hears why, in words.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { connectPage, lockPort1420, makeHome, startWindow, startXvfb, waitFor, windowEnv } from './harness.js';

const pageDir = path.join(import.meta.dirname, 'page');

/** A session bus of its own, on which no file manager is registered. */
async function startSessionBus() {
  const daemon = spawn('dbus-daemon', ['--session', '--nofork', '--nopidfile', '--print-address=1'], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const address = await new Promise((resolve, reject) => {
    let text = '';
    daemon.stdout.on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve(text.trim());
    });
    daemon.once('exit', () => reject(new Error('dbus-daemon ended')));
  });
  return { address, stop: () => daemon.kill() };
}

describe('revealing a file without a file manager on the bus', { timeout: 120000 }, () => {
  let lock, xvfb, bus, home, app, page;

  before(async () => {
    lock = await lockPort1420();
    xvfb = await startXvfb();
    bus = await startSessionBus();
    home = makeHome();
    app = startWindow(windowEnv(home, xvfb.display, {
      ZAVO_UI_DIR: pageDir, ZAVO_SERVER_URL: 'http://127.0.0.1:9', DBUS_SESSION_BUS_ADDRESS: bus.address,
    }));
    await waitFor('the listening line', () => app.stdout.includes('local proxy on'));
    page = await connectPage();
    await waitFor('the page', () => page.evaluate("document.readyState === 'complete' && !!window.zavoDesktop"));
  });

  after(() => {
    page?.close();
    if (app && app.child.exitCode === null) app.child.kill();
    bus?.stop();
    xvfb?.stop();
    home?.remove();
    lock?.release();
  });

  const reveal = () =>
    page.evaluate("zavoDesktop.invoke('reveal_file', { path: '/share/Art/Projects/hero.psd' }).then(value => ({ ok: true, value }), value => ({ ok: false, value }))");

  test('the folder opens with the desktop\'s opener; when that fails too, the answer says so', async () => {
    assert.deepEqual(await reveal(), { ok: true, value: null });
    assert.deepEqual(await waitFor('the opener', () => home.records().length === 1 && home.records()), [[`${home.mount}/Projects`]]);

    // The desktop has no opener for folders either ("no method available").
    fs.writeFileSync(path.join(home.dir, 'bin/xdg-open'), '#!/bin/sh\nexit 3\n', { mode: 0o755 });
    assert.deepEqual(await reveal(), {
      ok: false,
      value: `No file manager could show ${home.mount}/Projects: none answered on the desktop's bus, and xdg-open could not open the folder (exit status 3).`,
    });
  });
});
