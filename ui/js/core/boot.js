// The boot screen: shown until the first results load. When that load fails it says which address
// was tried and what went wrong there, offers a retry and, in the desktop window, the server
// address settings.

import { desktopBridge } from './desktop.js';
import { el } from './dom.js';
import { EVENTS } from './events.js';
import { classifyLoadFailure, loadFailureSentence } from './load_failure.js';

export const BOOT_OPENING = 'Opening your studio library…';
export const BOOT_FAILED = 'The library could not load. Check the studio service, then retry.';
export const BOOT_SETTINGS = 'Server settings…';

/**
 * The address the desktop window would use: what its settings say is in force.
 * @returns {Promise<string>} '' in a plain browser, or when the window cannot say
 */
async function settingsAddress() {
  const bridge = desktopBridge();
  if (!bridge) return '';
  try {
    const answer = await bridge.invoke('get_server_url');
    return typeof answer?.effective === 'string' ? answer.effective : '';
  } catch {
    return '';
  }
}

/**
 * @param {HTMLElement} root the boot screen
 * @param {object} deps
 * @param {import('./store.js').Store} deps.store
 * @param {() => void} deps.retry loads the results again
 * @param {import('./commands.js').Commands} [deps.commands]
 * @param {(command: string) => boolean} [deps.owned] whether a command has an owner
 * @param {() => Promise<string>} [deps.address] the server address the window uses
 */
export function mountBoot(root, { store, retry, commands, owned = () => false, address = settingsAddress }) {
  const doc = root.ownerDocument;
  const status = /** @type {HTMLElement} */ (root.querySelector('.boot-status'));
  const button = /** @type {HTMLButtonElement} */ (root.querySelector('.boot-retry'));
  const detail = el(doc, 'p', { className: 'boot-detail', hidden: true });
  const settings = el(doc, 'button', { type: 'button', className: 'button subtle boot-settings', hidden: true, text: BOOT_SETTINGS });
  status.after(detail);
  button.after(settings);
  const body = doc.body;
  status.textContent = BOOT_OPENING;
  body.classList.add('loading');
  let failures = 0;

  const stopResults = store.on(EVENTS.results, () => {
    root.remove();
    body.classList.remove('loading');
    body.removeAttribute('aria-busy');
    stopResults();
    stopFailures();
  });
  const stopFailures = store.on(EVENTS.loadFailed, async (err) => {
    if (!body.classList.contains('loading')) return;
    const failure = classifyLoadFailure(err);
    const attempt = ++failures;
    status.textContent = BOOT_FAILED;
    root.classList.add('failed');
    button.hidden = false;
    settings.hidden = !owned('openSettings');
    button.focus();
    // The proxy names the address it tried; otherwise the window's settings say which one it uses.
    const tried = failure.tried || await address();
    if (attempt !== failures || !root.classList.contains('failed')) return;
    detail.textContent = loadFailureSentence(failure, tried);
    detail.hidden = false;
  });
  button.addEventListener('click', () => {
    button.hidden = true;
    settings.hidden = true;
    detail.hidden = true;
    root.classList.remove('failed');
    status.textContent = BOOT_OPENING;
    retry();
  });
  settings.addEventListener('click', () => commands?.openSettings());
}
