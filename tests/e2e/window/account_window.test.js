// Who the window works as across a restart: the member chosen under "Signed in as" (a studio
// without sign-in, the development vault server) is the one the next start shows, never the
// default administrator.
import assert from 'node:assert/strict';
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
  pressKeys,
  repoRoot,
  startWindow,
  startXvfb,
  waitFor,
  windowEnv,
  within,
} from './harness.js';

const binary = fs.realpathSync(path.join(binDir, 'zavo-rader'));
const USER_LINE = "document.querySelector('#account .user-line')?.textContent || ''";

describe('the chosen member across a restart of the window', { timeout: 240000 }, () => {
  let lock, xvfb, vault, dataDir, home;

  before(async () => {
    lock = await lockPort1420();
    xvfb = await startXvfb();
    dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'zavo-window-vault-'));
    vault = await startProgram(path.join(binDir, 'zavo-vaultsim'), ['--listen', '127.0.0.1:0', '--data-dir', dataDir,
      '--small-images', '--lazy-images', '--records', '20', '--allow-origin', 'http://127.0.0.1:1420'], {}, /listening on (http:\/\/\S+)/);
    home = makeHome();
  });

  after(async () => {
    for (const pid of home ? findInstances(binary, home.dir) : []) {
      try {
        process.kill(pid);
      } catch {
        // already gone
      }
    }
    if (vault) {
      vault.child.stopping = true;
      vault.child.kill();
    }
    xvfb?.stop();
    home?.remove();
    if (dataDir) fs.rmSync(dataDir, { recursive: true, force: true });
    lock?.release();
  });

  /** Starts the window and waits for the library with the signed-in member's line. */
  const launch = async () => {
    const app = startWindow(windowEnv(home, xvfb.display, { ZAVO_UI_DIR: path.join(repoRoot, 'ui'), ZAVO_SERVER_URL: vault.url }));
    await waitFor('the listening line', () => app.stdout.includes('local proxy on'));
    const page = await connectPage();
    await waitFor('the library and its member', () => page.evaluate(`/ · \\w+$/.test(${USER_LINE})`), 60000);
    return { app, page };
  };

  test('a contributor chosen under "Signed in as" is still the member after the window restarts', async () => {
    const first = await launch();
    const me = await first.page.evaluate("fetch('/api/me').then((r) => r.json())");
    assert.equal(me.user.role, 'admin', 'a first start is the default administrator');
    const contributor = me.users.find((u) => u.role === 'contributor');
    await first.page.evaluate(`(() => {
      const picker = document.querySelector('#account .user-picker select');
      picker.value = ${JSON.stringify(contributor.name)};
      picker.dispatchEvent(new Event('change'));
    })()`);
    await waitFor('the page as the contributor', () =>
      first.page.evaluate(`${USER_LINE} === ${JSON.stringify(`${contributor.name} · contributor`)}`).catch(() => false), 60000);
    first.page.close();
    await pressKeys(xvfb.display, 'ctrl+q');
    assert.deepEqual(await within(first.app.exited, 'the window to end'), { code: 0, signal: null });

    const second = await launch();
    assert.equal(await second.page.evaluate(USER_LINE), `${contributor.name} · contributor`, 'not the default administrator');
    second.page.close();
    await pressKeys(xvfb.display, 'ctrl+q');
    assert.deepEqual(await within(second.app.exited, 'the window to end'), { code: 0, signal: null });
  });
});
