// Background status for users who do not run the studio: the studio service's health every 30 s.

import { EVENTS } from '../core/events.js';

export const STATUS_INTERVAL_MS = 30000;

/**
 * The status line for an answer of "/api/status", or for a failure (null).
 * @param {{health: string, offline: boolean} | null} answer
 */
export function statusText(answer) {
  if (!answer) return 'Studio service unavailable · retry when connected';
  if (answer.offline) return 'Source folder offline · cached previews available';
  return typeof answer.health === 'string' && answer.health ? answer.health : 'Studio service connected';
}

/**
 * @param {HTMLElement} line the sidebar's status line
 * @param {HTMLElement} copy the same line in the "Windows" menu
 * @param {object} deps
 * @param {import('../core/store.js').Store} deps.store
 * @param {import('../vault/vault.js').Vault} deps.vault
 * @param {import('../core/roles.js').Can} deps.can
 * @param {Document} [deps.document]
 */
export function mountStatus(line, copy, { store, vault, can, document: doc = document }) {
  /** @type {ReturnType<typeof setInterval> | undefined} */
  let timer;
  let failed = false;
  const watched = () => !!store.state.user && !can('steward');

  /** @param {string} text */
  function show(text) {
    line.textContent = text;
    copy.textContent = text;
    copy.hidden = line.hidden;
  }

  async function check() {
    if (!watched() || doc.visibilityState !== 'visible') return;
    try {
      show(statusText(await vault.status()));
      // The service is back: pictures waiting to reconnect try again at once.
      if (failed) store.emit(EVENTS.serviceReady);
      failed = false;
    } catch {
      show(statusText(null));
      failed = true;
    }
  }

  store.on('change:user', () => {
    clearInterval(timer);
    line.hidden = !watched();
    copy.hidden = line.hidden || !line.textContent;
    if (!watched()) return;
    check();
    timer = setInterval(check, STATUS_INTERVAL_MS);
  });
}
