// Background status for users who do not run the studio: the studio service's health every 30 s.

export const STATUS_INTERVAL_MS = 30000;

/**
 * The status line for an answer of "/api/status", or for a failure (null).
 * @param {any} answer
 */
export function statusText(answer) {
  if (!answer) return 'Studio service unavailable · retry when connected';
  if (answer.offline) return 'Source folder offline · cached previews available';
  return typeof answer.health === 'string' && answer.health ? answer.health : 'Studio service connected';
}

/**
 * @param {HTMLElement} line the sidebar's status line
 * @param {object} deps
 * @param {import('./store.js').Store} deps.store
 * @param {import('./api.js').Api} deps.api
 * @param {Document} [deps.document]
 */
export function mountStatus(line, { store, api, document: doc = document }) {
  /** @type {ReturnType<typeof setInterval> | undefined} */
  let timer;
  const watched = () => !!store.state.user && !store.hasRole('admin', 'librarian');

  async function check() {
    if (!watched() || doc.visibilityState !== 'visible') return;
    try {
      line.textContent = statusText(await api('/api/status'));
    } catch {
      line.textContent = statusText(null);
    }
  }

  store.on('change:user', () => {
    clearInterval(timer);
    line.hidden = !watched();
    if (!watched()) return;
    check();
    timer = setInterval(check, STATUS_INTERVAL_MS);
  });
}
