// The boot screen: shown until the first results load; offers a retry when that load fails.

import { EVENTS } from './events.js';

export const BOOT_OPENING = 'Opening your studio library…';
export const BOOT_FAILED = 'The library could not load. Check the studio service, then retry.';

/**
 * @param {HTMLElement} root the boot screen
 * @param {object} deps
 * @param {import('./store.js').Store} deps.store
 * @param {() => void} deps.retry loads the results again
 */
export function mountBoot(root, { store, retry }) {
  const status = /** @type {HTMLElement} */ (root.querySelector('.boot-status'));
  const button = /** @type {HTMLButtonElement} */ (root.querySelector('.boot-retry'));
  const body = root.ownerDocument.body;
  status.textContent = BOOT_OPENING;
  body.classList.add('loading');

  const stopResults = store.on(EVENTS.results, () => {
    root.remove();
    body.classList.remove('loading');
    body.removeAttribute('aria-busy');
    stopResults();
    stopFailures();
  });
  const stopFailures = store.on(EVENTS.loadFailed, () => {
    if (!body.classList.contains('loading')) return;
    status.textContent = BOOT_FAILED;
    root.classList.add('failed');
    button.hidden = false;
    button.focus();
  });
  button.addEventListener('click', () => {
    button.hidden = true;
    root.classList.remove('failed');
    status.textContent = BOOT_OPENING;
    retry();
  });
}
