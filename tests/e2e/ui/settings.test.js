import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { useStack, openLibrary } from './harness.js';

/**
 * Init script: a stand-in for the desktop client's command bridge. It records each command;
 * `get_server_url` fails while `window.readFails` is set, and `relaunch_app` never answers, as
 * when the window goes away before it can.
 */
const bridge = () => {
  window.invoked = [];
  window.readFails = false;
  const answer = { config_path: '/home/artist/.config/com.zavo.vault/server.url', default: 'http://127.0.0.1:4317',
    effective: 'http://127.0.0.1:4317', env: null, source: 'default', stored: null };
  window.zavoDesktop = {
    invoke: async (command, args) => {
      window.invoked.push({ command, args });
      if (command === 'get_server_url') {
        if (window.readFails) throw 'Permission denied (os error 13)';
        return answer;
      }
      if (command === 'set_server_url') return String(args.url).replace(/\/$/, '');
      if (command === 'relaunch_app') return new Promise(() => {});
      return null;
    },
  };
};

describe('desktop settings dialog', () => {
  const { stack, browser } = useStack({ records: 20 });

  /** Opens the page inside the stand-in window and its settings dialog. */
  async function openSettings({ readFails = false } = {}) {
    const opened = await openLibrary(browser, stack.url);
    await opened.page.addInitScript(bridge);
    await opened.page.reload();
    await opened.page.waitForSelector('body:not(.loading) #results .card');
    await opened.page.evaluate((fails) => { window.readFails = fails; }, readFails);
    await opened.page.getByRole('button', { name: 'Settings', exact: true }).click();
    const dialog = opened.page.locator('dialog[data-dialog="settings"]');
    await dialog.waitFor();
    return { ...opened, dialog };
  }

  test('after a failed read the address can still be typed and saved', { timeout: 45000 }, async () => {
    const { context, page, dialog, errors } = await openSettings({ readFails: true });
    await dialog.getByText('Could not read current setting: Permission denied (os error 13)').waitFor();
    const field = dialog.getByLabel('NAS server URL');
    assert.equal(await field.isEnabled(), true);
    await field.fill('http://vault.studio.lan:4317/');
    await dialog.getByRole('button', { name: 'Save', exact: true }).click();
    await dialog.getByText('Saved: http://vault.studio.lan:4317. Relaunch to apply.').waitFor();
    const commands = await page.evaluate(() => window.invoked.map((c) => c.command));
    assert.deepEqual(commands, ['get_server_url', 'set_server_url']);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('"Save" is enabled again after yes to the relaunch, whose request never answers', { timeout: 45000 }, async () => {
    const { context, page, dialog, errors } = await openSettings();
    const questions = [];
    page.on('dialog', (question) => { questions.push(question.message()); question.accept(); });
    const field = dialog.getByLabel('NAS server URL');
    await page.waitForFunction(() => document.querySelector('#settings-server-url')?.value === 'http://127.0.0.1:4317');
    await field.fill('http://vault.studio.lan:4317');
    const save = dialog.getByRole('button', { name: 'Save', exact: true });
    await save.click();
    await page.waitForFunction(() => window.invoked.some((c) => c.command === 'relaunch_app'));
    assert.deepEqual(questions, ['Saved NAS server URL: http://vault.studio.lan:4317\n\nRelaunch Zavo Rader now to apply?']);
    await page.waitForFunction(() => !document.querySelector('dialog[data-dialog="settings"] button[type="submit"]').disabled);
    assert.equal(await save.isEnabled(), true);
    assert.deepEqual(errors, []);
    await context.close();
  });
});
