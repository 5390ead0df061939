// The desktop client's settings dialog: which vault server the client uses. Only offered inside
// the desktop window; a plain browser has no command interface and sees no entry. The window's
// menu item "Settings…" opens it too.

import { el } from '../core/dom.js';
import { errorText } from '../shell/file_action.js';
import { sourceDescription, savedStatus, relaunchQuestion, resetStatus } from './server_settings.js';

export const SETTINGS_TITLE = 'Zavo Rader settings';
export const SETTINGS_HINT = 'Point this desktop client at the Zavo Rader NAS server. Changes take effect on the next launch.';

/**
 * @typedef {import('../shell/file_action.js').Bridge} Bridge
 */

/** The event the window's menu sends the page; its detail names the item. */
export const MENU_EVENT = 'zavo-desktop:menu';

/**
 * @param {object} deps
 * @param {import('../core/dialogs.js').Dialogs} deps.dialogs
 * @param {() => Bridge | null} deps.bridge
 * @param {(question: string) => boolean} [deps.confirm]
 * @param {EventTarget} [deps.menu] where the window's menu events arrive
 * @returns {{available: boolean, openSettings: () => void}}
 */
export function mountSettingsDialog({ dialogs, bridge, confirm = (q) => globalThis.confirm(q), menu = globalThis }) {
  const available = !!bridge();
  dialogs.register('settings', {
    title: SETTINGS_TITLE,
    className: 'settings-dialog',
    render(shell) {
      const doc = shell.root.ownerDocument;
      const desktop = /** @type {Bridge} */ (bridge());
      const field = el(doc, 'input', { type: 'url', className: 'input', attrs: { id: 'settings-server-url',
        name: 'server-url', autocomplete: 'off', spellcheck: 'false' } });
      const status = el(doc, 'p', { className: 'settings-status', attrs: { role: 'status' } });
      const source = el(doc, 'p', { className: 'settings-source hint' });
      const reset = el(doc, 'button', { type: 'button', className: 'button subtle', text: 'Reset to default' });
      const close = el(doc, 'button', { type: 'button', className: 'button subtle', text: 'Close' });
      const save = el(doc, 'button', { type: 'submit', className: 'button primary', text: 'Save' });
      const form = el(doc, 'form', { className: 'settings-form', attrs: { novalidate: '' } },
        el(doc, 'p', { className: 'hint', text: SETTINGS_HINT }),
        el(doc, 'label', { className: 'field', attrs: { for: 'settings-server-url' }, text: 'NAS server URL' }),
        field, source, status,
        el(doc, 'div', { className: 'dialog-actions' }, reset, close, save));
      shell.body.replaceChildren(form);

      /**
       * @param {any} answer
       * @param {(answer: any) => string} [describe]
       */
      function showAnswer(answer, describe = sourceDescription) {
        field.value = String(answer?.effective ?? '');
        const forced = answer?.source === 'env';
        field.disabled = forced;
        save.disabled = forced;
        source.textContent = describe(answer || {});
      }

      async function load() {
        shell.showError('');
        status.textContent = 'Loading…';
        field.value = '';
        field.disabled = true;
        save.disabled = true;
        try {
          showAnswer(await desktop.invoke('get_server_url'));
          status.textContent = '';
        } catch (err) {
          status.textContent = '';
          shell.showError(`Could not read current setting: ${errorText(err)}`);
          // The setting could not be read, but a new address can still be typed and saved.
          field.disabled = false;
          save.disabled = false;
        }
        if (!field.disabled) {
          field.focus();
          field.select();
        }
      }

      reset.addEventListener('click', async () => {
        shell.showError('');
        status.textContent = 'Clearing…';
        try {
          await desktop.invoke('clear_server_url');
          showAnswer(await desktop.invoke('get_server_url'), resetStatus);
          status.textContent = '';
        } catch (err) {
          status.textContent = '';
          shell.showError(errorText(err));
        }
      });
      close.addEventListener('click', () => shell.close());
      form.addEventListener('submit', async (event) => {
        event.preventDefault();
        shell.showError('');
        const url = field.value.trim();
        if (!url) {
          shell.showError('Enter a URL first.');
          return;
        }
        save.disabled = true;
        let stored;
        try {
          stored = String(await desktop.invoke('set_server_url', { url }));
          status.textContent = savedStatus(stored);
        } catch (err) {
          shell.showError(errorText(err));
          return;
        } finally {
          // Enabled again before the relaunch is asked for: its request may never answer.
          save.disabled = false;
        }
        if (confirm(relaunchQuestion(stored))) {
          desktop.invoke('relaunch_app').catch((/** @type {unknown} */ err) => shell.showError(errorText(err)));
        }
      });
      load();
    },
  });
  const openSettings = () => { if (available && dialogs.active() !== 'settings') dialogs.open('settings'); };
  menu.addEventListener(MENU_EVENT, (event) => {
    if (/** @type {CustomEvent} */ (event).detail === 'settings') openSettings();
  });
  return { available, openSettings };
}
